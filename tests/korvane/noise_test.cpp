// Measurement noise: its power against the signal-to-noise ratio, its draws from the library's
// stream.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "korvane/field_solver/noise.h"

namespace korvane::test {
namespace {

class Noise : public Started, public ::testing::WithParamInterface<double> {};

// A field of mean power 4: every element has modulus 2.
MatrixXcd field(Index m, Index v) {
    MatrixXcd f(m, v);
    for (Index k = 0; k < f.size(); ++k) {
        f.data()[k] = std::polar(2.0, 0.37 * static_cast<double>(k));
    }
    return f;
}

TEST_P(Noise, HasThePowerThatTheSignalToNoiseRatioAsks) {
    const double snrDb = GetParam();
    const MatrixXcd clean = field(200, 100);
    const MatrixXcd noise = addNoise(clean, snrDb) - clean;
    const double expected = 4.0 / std::pow(10.0, snrDb / 10.0);
    // 20000 complex samples: the relative spread of the measured power is about 0.7 %.
    EXPECT_NEAR(noise.cwiseAbs2().mean() / expected, 1.0, 0.03);
    EXPECT_NEAR(noise.real().array().square().mean() / (expected / 2), 1.0, 0.04);
    EXPECT_NEAR(noise.imag().array().square().mean() / (expected / 2), 1.0, 0.04);
    EXPECT_NEAR(std::abs(noise.mean()) / std::sqrt(expected), 0.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Ratios, Noise, ::testing::Values(-10.0, 0.0, 20.0, 40.0));

TEST_F(Started, NoiseDrawsTwoNumbersPerElementFromTheLibrarysStream) {
    InjectedStream stream({0.5, 0.25});
    const MatrixXcd clean = field(3, 2);
    const MatrixXcd noisy = addNoise(clean, 0.0);
    EXPECT_EQ(stream.draws(), 12u);
    // Box-Muller of (0.5, 0.25): radius sqrt(2 ln 2), angle pi/2; sigma = sqrt(4 / 2).
    const cdouble expected(0.0, std::sqrt(2.0) * std::sqrt(2.0 * std::log(2.0)));
    EXPECT_NEAR(std::abs(noisy(1, 1) - clean(1, 1) - expected), 0.0, 1e-12);
}

TEST_F(Started, NoiseIsTheSameForTheSameSeed) {
    korvaneSetSeed(7);
    const MatrixXcd first = addNoise(field(5, 5), 10.0);
    korvaneSetSeed(7);
    EXPECT_EQ(addNoise(field(5, 5), 10.0), first);
}

TEST_F(Started, NoiseRejectsARatioThatIsNotFinite) {
    EXPECT_THROW(addNoise(field(2, 2), std::nan("")), Error);
    EXPECT_THROW(addNoise(field(2, 2), INFINITY), Error);
}

}  // namespace
}  // namespace korvane::test
