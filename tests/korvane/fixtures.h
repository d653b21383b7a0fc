// Shared helpers of the library's tests: a started library, handles freed at scope exit,
// and an injected stream of uniform numbers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/frame/array.h"
#include "korvane/korvane.h"

namespace korvane::test {

struct HandleDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Handle = std::unique_ptr<mxArray, HandleDeleter>;

// A real m x n handle from values given in column-major order.
inline Handle makeArray(std::size_t m, std::size_t n, std::initializer_list<double> values = {}) {
    Handle h(mclCreateDoubleMatrix(m, n, mxREAL));
    std::size_t k = 0;
    for (double v : values) {
        mclGetPr(h.get())[k++] = v;
    }
    return h;
}

inline Handle makeArray(const MatrixXd& m) {
    Handle h(mclCreateDoubleMatrix(m.rows(), m.cols(), mxREAL));
    std::copy(m.data(), m.data() + m.size(), mclGetPr(h.get()));
    return h;
}

inline Handle scalar(double v) {
    return Handle(mlfScalar(v));
}

inline MatrixXd realOf(const mxArray* a) {
    return Eigen::Map<const MatrixXd>(mclGetPr(a), mxGetM(a), mxGetN(a));
}

// Replays a fixed list of uniform numbers, cycling when it runs out, and counts the draws.
class InjectedStream {
  public:
    explicit InjectedStream(std::vector<double> values) : values_(std::move(values)) {
        korvaneSetUniformSource(&InjectedStream::next, this);
    }
    ~InjectedStream() { korvaneSetUniformSource(nullptr, nullptr); }
    InjectedStream(const InjectedStream&) = delete;
    InjectedStream& operator=(const InjectedStream&) = delete;

    std::size_t draws() const { return draws_; }

  private:
    static double next(void* self) {
        auto* s = static_cast<InjectedStream*>(self);
        return s->values_[s->draws_++ % s->values_.size()];
    }
    std::vector<double> values_;
    std::size_t draws_ = 0;
};

// Every test of the library runs with the library started.
class Started : public ::testing::Test {
  protected:
    void SetUp() override { korvaneInitialize(); }
    void TearDown() override { korvaneTerminate(); }
};

// A runtime directory of the test's own while it lives (XDG_RUNTIME_DIR), so that the progress
// file it finds is its runs' alone, whatever runs beside it.
class PrivateRuntime {
  public:
    explicit PrivateRuntime(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        old_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;
    ~PrivateRuntime() {
        old_ ? ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(path_);
    }

  private:
    std::filesystem::path path_;
    std::optional<std::string> old_;
};

// An n x n map of background 1 with a centred block of 2.5, half the side wide.
inline MatrixXd blockMap(Index n) {
    MatrixXd m = MatrixXd::Ones(n, n);
    m.block(n / 4, n / 4, n / 2, n / 2).setConstant(2.5);
    return m;
}

}  // namespace korvane::test
