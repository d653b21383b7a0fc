// The physical model against the analytic solution for a homogeneous dielectric cylinder under a
// TM plane wave (time dependence exp(j omega t)), on maps whose cells hold the disc's area
// fraction: the error falls as the mesh is refined and stays within the bounds the model is held
// to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cylinder_series.h"

namespace korvane {
namespace {

using namespace cylinder;

TEST(DiscArea, MatchesTheWholeDiscAQuarterAndAnEmptyCell) {
    EXPECT_NEAR(discArea(0.3, -1, 1, -1, 1), pi * 0.09, 1e-14);
    EXPECT_NEAR(discArea(0.3, 0, 1, 0, 1), pi * 0.09 / 4, 1e-14);
    EXPECT_NEAR(discArea(0.3, 0.1, 0.2, 0.0, 0.1), 0.01, 1e-15);  // wholly inside
    EXPECT_EQ(discArea(0.3, 0.3, 0.4, 0.0, 0.1), 0.0);
    // The cap above y = 0.2: r^2 acos(h / r) - h sqrt(r^2 - h^2).
    const double cap = 0.09 * std::acos(0.2 / 0.3) - 0.2 * std::sqrt(0.09 - 0.04);
    EXPECT_NEAR(discArea(0.3, -1, 1, 0.2, 1), cap, 1e-14);
}

struct CylinderCase {
    const char* name;
    Cylinder cylinder;
    Index incidences;
};

class CylinderSeries : public ::testing::TestWithParam<CylinderCase> {};

// At 16, 32 and 48 cells a side: the error falls with each refinement, and is within 1.5 % at
// 32 x 32 and 0.7 % at 48 x 48.
TEST_P(CylinderSeries, ErrorFallsWithTheMeshWithinTheBounds) {
    const CylinderCase& c = GetParam();
    const double coarse = seriesError(c.cylinder, 16, c.incidences);
    const double middle = seriesError(c.cylinder, 32, c.incidences);
    const double fine = seriesError(c.cylinder, 48, c.incidences);
    RecordProperty("error16", std::to_string(coarse));
    RecordProperty("error32", std::to_string(middle));
    RecordProperty("error48", std::to_string(fine));
    EXPECT_LT(middle, coarse);
    EXPECT_LT(fine, middle);
    EXPECT_LE(middle, 0.015);
    EXPECT_LE(fine, 0.007);
}

INSTANTIATE_TEST_SUITE_P(DielectricCylinders, CylinderSeries,
                         ::testing::Values(CylinderCase{"LowContrastWide", {1.5, 0.5, 0.0, 0.0}, 4},
                                           CylinderCase{"MiddleContrast", {3.0, 0.4, 0.0, 0.0}, 4},
                                           CylinderCase{
                                               "HighContrastNarrow", {4.0, 0.25, 0.0, 0.0}, 4},
                                           CylinderCase{"OffCentre", {3.0, 0.25, 0.1, -0.15}, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test's own series against what it rests on: the complex Bessel series against the library's
// real one, and Graf's theorem against the field it expands.
TEST(SeriesHelpers, ComplexBesselMatchesTheRealOneOnTheRealAxis) {
    for (const int n : {0, 1, 5, 12}) {
        for (const double x : {0.3, 2.0, 6.5}) {
            EXPECT_NEAR(besselJ(n, cdouble(x)).real(), besselJ(n, x), 1e-13) << n << " " << x;
            EXPECT_EQ(besselJ(n, cdouble(x)).imag(), 0.0);
        }
    }
    // J_1(z) for z = 1 - j: the series' first terms, z/2 - z^3/16 + z^5/384 - z^7/18432 + ...
    const cdouble z(1.0, -1.0);
    cdouble sum = 0, term = z / 2.0;
    for (int k = 0; k < 30; ++k) {
        sum += term;
        term *= -z * z / (4.0 * (k + 1) * (k + 2));
    }
    EXPECT_LE(std::abs(besselJ(1, z) - sum), 1e-15);
}

TEST(SeriesHelpers, GrafsTheoremExpandsAFieldAboutAnotherCentre) {
    const double k0 = 2 * pi;
    const Cylinder from{2.0, 0.2, -0.4, 0.1}, to{2.0, 0.2, 0.35, -0.2};
    const double x = 0.45, y = -0.1;  // near `to`
    const double rhoQ = std::hypot(x - to.cx, y - to.cy);
    const double thetaQ = std::atan2(y - to.cy, x - to.cx);
    for (const int n : {0, 3, -2}) {
        const cdouble direct = hankel(n, k0 * std::hypot(x - from.cx, y - from.cy)) *
                               std::polar(1.0, n * std::atan2(y - from.cy, x - from.cx));
        cdouble expanded = 0;
        for (int m = -30; m <= 30; ++m) {
            expanded += translation(n, m, k0, from, to) * besselJ(m, k0 * rhoQ) *
                        std::polar(1.0, m * thetaQ);
        }
        EXPECT_LE(std::abs(expanded - direct), 1e-10 * std::abs(direct)) << "order " << n;
    }
}

// Scenes beyond the one plane-wave cylinder: line sources, loss, and two cylinders that scatter
// onto each other, all at 48 x 48 against the series within the bound of the plane-wave cylinder
// above (0.17-0.42 % when written).
struct SceneCase {
    const char* name;
    std::vector<Cylinder> cylinders;
    bool lineSources;
    double side;
};

class SceneSeries : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneSeries, ModelMatchesTheSeriesAt48Cells) {
    const SceneCase& c = GetParam();
    PhysicalSettings settings = cylinderSettings(8, 32);
    settings.side = c.side;
    if (c.lineSources) {
        settings.sourceRadius = 2.0;
    }
    const double error = seriesError(c.cylinders, 48, settings);
    RecordProperty("error48", std::to_string(error));
    EXPECT_LE(error, 0.007);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneSeries,
    ::testing::Values(SceneCase{"LossyPlaneWave", {{{3.0, -0.8}, 0.25, 0.05, 0.1}}, false, 1.0},
                      SceneCase{"LosslessLineSource", {{{2.5, 0.0}, 0.3, -0.1, 0.0}}, true, 1.2},
                      SceneCase{"LossyLineSource", {{{2.0, -0.5}, 0.2, 0.2, -0.15}}, true, 1.0},
                      SceneCase{"TwoLosslessPlaneWave",
                                {{{2.0, 0.0}, 0.15, -0.3, 0.25}, {{3.5, 0.0}, 0.15, 0.3, -0.2}},
                                false,
                                1.2},
                      SceneCase{"TwoLossyLineSource",
                                {{{2.5, -0.6}, 0.18, -0.25, -0.25}, {{1.8, -0.3}, 0.2, 0.25, 0.2}},
                                true,
                                1.2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
