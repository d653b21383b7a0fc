// Shared helpers of the library's tests: a started library, handles freed at scope exit,
// and an injected stream of uniform numbers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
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

// An n x n map of background 1 with a centred block of 2.5, half the side wide.
inline MatrixXd blockMap(Index n) {
    MatrixXd m = MatrixXd::Ones(n, n);
    m.block(n / 4, n / 4, n / 2, n / 2).setConstant(2.5);
    return m;
}

}  // namespace korvane::test
