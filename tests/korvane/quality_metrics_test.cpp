// Quality metrics of a reconstruction, against hand cases.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "korvane/runs/quality_metrics.h"

namespace korvane::test {
namespace {

class Metrics : public Started {};

// 2 x 2 map in the cell order (0, 0), (1, 0), (0, 1), (1, 1): one object cell of 2.
MatrixXd oneObjectCell() {
    MatrixXd m(2, 2);
    m << 1, 1, 1, 2;
    return m;
}

TEST_F(Metrics, AReconstructionEqualToTheTrueMapHasNoErrorAnywhere) {
    const MatrixXd t = oneObjectCell();
    const QualityMetrics q = assessReconstruction(2, 0.25, 25, t, t.reshaped().transpose());
    EXPECT_EQ(q.dataMisfit, 0);
    EXPECT_EQ(q.errorPercent, 0);
    EXPECT_EQ(q.objectErrorPercent, 0);
    EXPECT_EQ(q.backgroundErrorPercent, 0);
}

TEST_F(Metrics, RelativeErrorsAreAveragedPerClassOfCells) {
    RowVectorXd ret(4);
    ret << 1.1, 1.0, 1.0, 3.0;  // 10 % on a background cell, 50 % on the object cell
    const QualityMetrics q = assessReconstruction(2, 0.25, 25, oneObjectCell(), ret);
    EXPECT_NEAR(q.errorPercent, 15.0, 1e-12);
    EXPECT_NEAR(q.objectErrorPercent, 50.0, 1e-12);
    EXPECT_NEAR(q.backgroundErrorPercent, 10.0 / 3.0, 1e-12);
}

TEST_F(Metrics, AMapThatScattersNothingMissesAllOfTheData) {
    // Every cell weights its field by its own value, so a map of zeros scatters no field.
    const QualityMetrics q =
        assessReconstruction(2, 0.25, 25, oneObjectCell(), RowVectorXd::Zero(4));
    EXPECT_NEAR(q.dataMisfit, 1.0, 1e-15);
    EXPECT_NEAR(q.errorPercent, 100.0, 1e-12);
}

TEST_F(Metrics, AClassWithoutCellsIsNotANumber) {
    const MatrixXd background = MatrixXd::Ones(2, 2);
    const QualityMetrics q =
        assessReconstruction(2, 0.25, 25, background, RowVectorXd::Constant(4, 1.5));
    EXPECT_TRUE(std::isnan(q.objectErrorPercent));
    EXPECT_NEAR(q.backgroundErrorPercent, 50.0, 1e-12);
    EXPECT_EQ(q.format().find("object n/a"), q.format().find("object "));
}

TEST_F(Metrics, TheLineNamesEveryMetricInPercent) {
    QualityMetrics q;
    q.dataMisfit = 0.0125;
    q.errorPercent = 3.25;
    q.objectErrorPercent = 12.5;
    q.backgroundErrorPercent = std::nan("");
    EXPECT_EQ(q.format(),
              "data misfit 1.25 %, permittivity error 3.25 % (object 12.5 %, background n/a)");
}

TEST_F(Metrics, ThePublicEntryReadsBothMapsInTheCellOrder) {
    const double trueMap[] = {1, 1, 1, 2};
    const double result[] = {1.1, 1, 1, 3};
    const QualityMetrics q = assessReconstruction(2, 0.25, 25, trueMap, result);
    EXPECT_NEAR(q.objectErrorPercent, 50.0, 1e-12);
    EXPECT_NEAR(q.backgroundErrorPercent, 10.0 / 3.0, 1e-12);
}

TEST_F(Metrics, ThePermittivityErrorsAloneNeedNoSceneAndHaveNoDataMisfit) {
    const double trueMap[] = {1, 1, 1, 2};
    const double result[] = {1.1, 1, 1, 3};
    const QualityMetrics q = assessPermittivity(2, trueMap, result);
    EXPECT_NEAR(q.errorPercent, 15.0, 1e-12);
    EXPECT_NEAR(q.objectErrorPercent, 50.0, 1e-12);
    EXPECT_NEAR(q.backgroundErrorPercent, 10.0 / 3.0, 1e-12);
    EXPECT_TRUE(std::isnan(q.dataMisfit));
    const double zero[] = {0, 1, 1, 2};
    EXPECT_THROW(assessPermittivity(2, zero, result), Error);
    const double notFinite[] = {1, NAN, 1, 2};
    EXPECT_THROW(assessPermittivity(2, trueMap, notFinite), Error);
    EXPECT_THROW(assessPermittivity(0, trueMap, result), Error);
}

TEST_F(Metrics, RejectsATrueMapThatCannotDivide) {
    MatrixXd t = oneObjectCell();
    t(0, 0) = 0;
    EXPECT_THROW(assessReconstruction(2, 0.25, 25, t, RowVectorXd::Ones(4)), Error);
    t(0, 0) = INFINITY;
    EXPECT_THROW(assessReconstruction(2, 0.25, 25, t, RowVectorXd::Ones(4)), Error);
    EXPECT_THROW(assessReconstruction(2, 0.25, 25, oneObjectCell(), RowVectorXd::Ones(3)), Error);
}

// A 6 x 6 mesh over a side of 3 (cells of 0.5): maps with 2 x 2 blocks of 3 at (column, row).
VectorXd blockAt(Index column, Index row, double value = 3.0) {
    VectorXd map = VectorXd::Ones(36);
    for (Index dy = 0; dy < 2; ++dy) {
        for (Index dx = 0; dx < 2; ++dx) {
            map(column + dx + (row + dy) * 6) = value;
        }
    }
    return map;
}

TEST(ObjectMetrics, CentroidDistanceAndDifferingCellsOfHandCases) {
    struct Case {
        const char* name;
        VectorXd ret;
        double position, shapePercent;
    };
    VectorXd faint = blockAt(1, 1, 1.2);  // the same block, weaker: the same object
    faint(0) = 1.05;                      // below the middle of its range
    const Case cases[] = {
        {"the same block", blockAt(1, 1), 0.0, 0.0},
        {"a weaker block with a faint cell", faint, 0.0, 0.0},
        // One cell to the right: 0.5 apart, two cells in one object only and two in the other.
        {"one cell to the right", blockAt(2, 1), 0.5, 400.0 / 36},
        // Two blocks in opposite corners: their centroid at (1.5, 1.5) against (1, 1), and no
        // cell in common, so all 4 + 8 cells differ.
        {"two blocks far away", blockAt(4, 0) + blockAt(0, 4) - VectorXd::Ones(36),
         std::hypot(0.5, 0.5), 1200.0 / 36},
    };
    for (const Case& c : cases) {
        const ObjectMetrics m = objectMetrics(blockAt(1, 1), c.ret, 6, 3.0);
        EXPECT_NEAR(m.positionError, c.position, 1e-12) << c.name;
        EXPECT_NEAR(m.shapeErrorPercent, c.shapePercent, 1e-12) << c.name;
    }
}

TEST(ObjectMetrics, AUniformReconstructionHasNoObject) {
    const ObjectMetrics m = objectMetrics(blockAt(1, 1), VectorXd::Ones(36), 6, 3.0);
    EXPECT_TRUE(std::isnan(m.positionError));
    EXPECT_NEAR(m.shapeErrorPercent, 400.0 / 36, 1e-12);
    EXPECT_THROW(objectMetrics(blockAt(1, 1), VectorXd::Ones(35), 6, 3.0), Error);
    VectorXd bad = blockAt(1, 1);
    bad(3) = NAN;
    EXPECT_THROW(objectMetrics(blockAt(1, 1), bad, 6, 3.0), Error);
}

}  // namespace
}  // namespace korvane::test
