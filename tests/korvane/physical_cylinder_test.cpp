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

}  // namespace
}  // namespace korvane
