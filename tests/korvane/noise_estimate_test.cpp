#include "korvane/physical_model/noise_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/korvane/cylinder_series.h"

namespace korvane {
namespace {

using std::numbers::pi;

// A laboratory-like measurement at 3 GHz: 16 line sources on a circle of 0.72 m, 64 receivers on
// one of 0.76 m, those from 60 to 300 degrees away from the source measuring, and the scattered
// field of the series of two cylinders in the 0.15 m domain about (0.01, -0.02).
Measurement twoCylinders() {
    return cylinder::laboratoryMeasurement({{2.5, 0.015, 0.04, 0.02}, {3.0, 0.01, -0.03, -0.06}},
                                           16, 64, {3e9});
}

// The measurement with complex white Gaussian noise on its measured values, scaled so that
// ||noise|| / ||d|| is exactly level, d the noisy field.
Measurement withNoise(Measurement m, double level) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    MatrixXcd noise = MatrixXcd::Zero(m.fields[0].rows(), m.fields[0].cols());
    for (Index v = 0; v < noise.cols(); ++v) {
        for (Index r = 0; r < noise.rows(); ++r) {
            if (m.measured[0](r, v)) {
                noise(r, v) = {normal(random), normal(random)};
            }
        }
    }
    // ||d + s n|| = ||n|| s / level fixes s from the quadratic |d|^2 + 2 s Re<d, n> + s^2 |n|^2.
    const double a = noise.squaredNorm() * (1 - 1 / (level * level));
    const double b = 2 * (m.fields[0].conjugate().cwiseProduct(noise)).sum().real();
    const double c = m.fields[0].squaredNorm();
    const double s = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    m.fields[0] += s * noise;
    return m;
}

TEST(EstimatedNoiseLevel, FindsTheNoiseThatWasAdded) {
    const Measurement clean = twoCylinders();
    for (const double level : {0.01, 0.0316, 0.1}) {
        const std::optional<double> estimate =
            estimatedNoiseLevel(withNoise(clean, level), 0, 0.15, 0.01, -0.02);
        ASSERT_TRUE(estimate) << level;
        EXPECT_NEAR(*estimate, level, 0.08 * level);
    }
}

TEST(EstimatedNoiseLevel, IsNoneForTheSeriesAloneAndForNoiseBelowItsFloor) {
    EXPECT_FALSE(estimatedNoiseLevel(twoCylinders(), 0, 0.15, 0.01, -0.02));
    EXPECT_FALSE(estimatedNoiseLevel(withNoise(twoCylinders(), 5e-4), 0, 0.15, 0.01, -0.02));
    EXPECT_TRUE(estimatedNoiseLevel(withNoise(twoCylinders(), 2e-3), 0, 0.15, 0.01, -0.02));
}

TEST(EstimatedNoiseLevel, IsUnknownWhereTheWavesCannotBeTold) {
    const Measurement m = withNoise(twoCylinders(), 0.03);
    // At 3 GHz a domain of 0.4 m (circle 0.283 m, k a 17.8) has 2 (18 + 3) + 1 = 43 waves, as many
    // as every source's receivers; one of 0.36 m 41.
    EXPECT_FALSE(estimatedNoiseLevel(m, 0, 0.4, 0, 0));
    EXPECT_TRUE(estimatedNoiseLevel(m, 0, 0.36, 0, 0));
    EXPECT_TRUE(tooFewReceivers(m, 0, 0.4));
    EXPECT_FALSE(tooFewReceivers(m, 0, 0.36));
    // Taken at 0.5 GHz (k a 4.4, 17 waves), a domain of 0.6 m has its circle (0.424 m) beyond
    // half the receivers' 0.76 m; one of 0.5 m (0.354 m) does not.
    Measurement low = m;
    low.frequencies = {0.5e9};
    EXPECT_FALSE(estimatedNoiseLevel(low, 0, 0.6, 0, 0));
    EXPECT_TRUE(estimatedNoiseLevel(low, 0, 0.5, 0, 0));
    EXPECT_FALSE(tooFewReceivers(low, 0, 0.6));
}

}  // namespace
}  // namespace korvane
