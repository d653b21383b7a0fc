#include "korvane/platform/random.h"
#include "korvane/korvane.h"

#include <random>

namespace korvane {

namespace {

constexpr std::uint64_t kDefaultSeed = 20260101;

struct Source {
    std::mt19937_64 engine{kDefaultSeed};
    double (*next)(void*) = nullptr;
    void* user = nullptr;
};

Source& source() {
    static Source s;
    return s;
}

// 53 random bits k give (k + 1/2) / 2^53: never 0, never 1.
double fromEngine(std::mt19937_64& engine) {
    const std::uint64_t k = engine() >> 11;
    return (static_cast<double>(k) + 0.5) * 0x1.0p-53;
}

}  // namespace

double uniform() {
    Source& s = source();
    return s.next != nullptr ? s.next(s.user) : fromEngine(s.engine);
}

MatrixXd uniform(Index m, Index n) {
    MatrixXd u(m, n);
    fillUniform(u.data(), u.size());
    return u;
}

void fillUniform(double* first, Index count) {
    Source& s = source();
    for (Index k = 0; k < count; ++k) {
        first[k] = s.next != nullptr ? s.next(s.user) : fromEngine(s.engine);
    }
}

void resetRandomEngine() {
    source().engine.seed(kDefaultSeed);
}

}  // namespace korvane

extern "C" {

void korvaneSetSeed(std::uint64_t seed) {
    korvane::source().engine.seed(seed);
}

void korvaneSetUniformSource(double (*next)(void* user), void* user) {
    korvane::source().next = next;
    korvane::source().user = user;
}

}  // extern "C"
