// Gauss-Newton on a measurement from outside: the complex factor that the calibration leaves on a
// frequency's data is fitted to the map and taken away, so that the map is the one of the data
// without it.
#include "korvane/runs/measurement_inversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "korvane/platform/thread_pool.h"
#include "tests/korvane/cylinder_series.h"

namespace korvane {
namespace {

using std::numbers::pi;

// A cylinder of 2.5, radius 15 mm at (10, -5) mm, in the series, at 3 and 5 GHz: 12 line sources
// on a circle of 0.72 m, 36 receivers on one of 0.76 m, those from 60 to 300 degrees away from the
// source measuring, with white noise of 3 % of each frequency's field.
Measurement laboratoryCylinder() {
    Measurement m =
        cylinder::laboratoryMeasurement({{2.5, 0.015, 0.01, -0.005}}, 12, 36, {3e9, 5e9});
    std::mt19937_64 random(11);
    std::normal_distribution<double> normal;
    for (std::size_t f = 0; f < m.fields.size(); ++f) {
        MatrixXcd noise = MatrixXcd::Zero(36, 12);
        for (Index t = 0; t < 12; ++t) {
            for (Index r = 0; r < 36; ++r) {
                if (m.measured[f](r, t)) {
                    noise(r, t) = {normal(random), normal(random)};
                }
            }
        }
        m.fields[f] += 0.03 * m.fields[f].norm() / noise.norm() * noise;
    }
    return m;
}

MeasurementRun laboratoryRun() {
    return {.n = 16, .side = 0.1, .noiseLevel = 0.03, .iterations = 5};
}

// The mean of eps' over the cells whose centres lie inside the cylinder.
double meanInside(const VectorXd& eps, Index n, double side) {
    double sum = 0;
    int count = 0;
    for (Index row = 0; row < n; ++row) {
        for (Index col = 0; col < n; ++col) {
            const double x = (col + 0.5) * side / n - side / 2;
            const double y = side / 2 - (row + 0.5) * side / n;
            if (std::hypot(x - 0.01, y + 0.005) < 0.015) {
                sum += eps(col + row * n);
                ++count;
            }
        }
    }
    return sum / count;
}

// The first frequency starts from a constant map, which the factor's magnitude and the contrast
// trade against each other; the next starts from a map that pins the contrast, and its factor
// comes back to a few per cent. The map ends as the one of the data without the factors.
TEST(MeasurementInversion, FitsTheFactorLeftOnEachFrequencyAndTakesItAway) {
    const Measurement clean = laboratoryCylinder();
    const std::vector<cdouble> left{std::polar(0.85, -12 * pi / 180),
                                    std::polar(1.1, 6 * pi / 180)};
    Measurement scaled = clean;
    for (std::size_t f = 0; f < left.size(); ++f) {
        scaled.fields[f] *= left[f];
    }
    const MeasurementResult plain = invertMeasurement(clean, laboratoryRun());
    const MeasurementResult fitted = invertMeasurement(scaled, laboratoryRun());
    ASSERT_EQ(fitted.factors.size(), 2u);
    // What the plain run's map leaves, about 1, is the model's own error: the factor is fitted on
    // top of it.
    const cdouble expected = left[1] * plain.factors[1];
    EXPECT_LT(std::abs(fitted.factors[1] - expected), 0.05 * std::abs(left[1]));
    EXPECT_NEAR(fitted.misfits[1], plain.misfits[1], 0.01);
    const double inside = meanInside(plain.eps, 16, 0.1);
    EXPECT_NEAR(inside, 2.5, 0.25);
    EXPECT_NEAR(meanInside(fitted.eps, 16, 0.1), inside, 0.05 * inside);
}

// The factor is fitted to a map that the threads computed together: the run gives the same map
// to the last bit on any number of them.
TEST(MeasurementInversion, GivesTheSameMapBitForBitOnAnyNumberOfThreads) {
    Measurement scaled = laboratoryCylinder();
    scaled.fields[1] *= std::polar(0.9, 0.2);
    std::vector<VectorXd> maps;
    for (const int threads : {1, 2, 5}) {
        setThreadCount(threads);
        maps.push_back(invertMeasurement(scaled, laboratoryRun()).eps);
    }
    setThreadCount(0);
    EXPECT_EQ(maps[1], maps[0]);
    EXPECT_EQ(maps[2], maps[0]);
}

// Without a noise level there is nothing to tell a factor from, and none is fitted.
TEST(MeasurementInversion, FitsNoFactorWithAFixedWeight) {
    Measurement scaled = laboratoryCylinder();
    scaled.fields[0] *= 0.8;
    MeasurementRun run = laboratoryRun();
    run.noiseLevel = std::nullopt;
    run.lambda = 1e-4;
    const MeasurementResult result = invertMeasurement(scaled, run);
    EXPECT_EQ(result.factors, std::vector<cdouble>(2, 1.0));
}

// About a domain of 0.12 m (circle 84.9 mm) each transmitter's 24 receivers outnumber the
// 2 (ceil(5.33) + 3) + 1 = 19 waves of 3 GHz but not the 2 (ceil(8.89) + 3) + 1 = 25 of 5 GHz:
// 5 GHz takes 3 GHz's level, which the noise of 3 % shows, instead of none.
TEST(MeasurementInversion, TakesTheLevelBelowWhereTheReceiversCannotTellTheNoise) {
    MeasurementRun run{.n = 8, .side = 0.12, .iterations = 2};
    const MeasurementResult result = invertMeasurement(laboratoryCylinder(), run);
    ASSERT_EQ(result.estimatedNoise.size(), 2u);
    ASSERT_TRUE(result.estimatedNoise[0]);
    EXPECT_NEAR(*result.estimatedNoise[0], 0.03, 0.01);
    EXPECT_EQ(result.estimatedNoise[1], result.estimatedNoise[0]);
    EXPECT_EQ(result.noiseFrom, (std::vector<std::size_t>{0, 0}));
}

}  // namespace
}  // namespace korvane
