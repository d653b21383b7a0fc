// rep and inti_pop: tiling by index arithmetic and the initial population.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "korvane/routines/inti_pop.h"
#include "korvane/routines/rep.h"

namespace korvane::test {
namespace {

using Population = Started;

const MatrixXd kA = (MatrixXd(2, 3) << 1, 2, 3, 4, 5, 6).finished();

TEST_F(Population, RepTilesEveryBlockAsACopy) {
    struct Case {
        double down, across;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 3}, Case{3, 1}, Case{1, 2}}) {
        Handle in = makeArray(kA), repn = makeArray(1, 2, {c.down, c.across});
        Handle out(mlfRep(in.get(), repn.get()));
        const MatrixXd m = realOf(out.get());
        ASSERT_EQ(m.rows(), 2 * c.down);
        ASSERT_EQ(m.cols(), 3 * c.across);
        for (Index p = 0; p < c.down; ++p) {
            for (Index q = 0; q < c.across; ++q) {
                EXPECT_EQ(m.block(2 * p, 3 * q, 2, 3), kA) << "block " << p << ", " << q;
            }
        }
    }
}

TEST_F(Population, RepWithNoCopiesDownwardsHasNoRowsAndAllColumns) {
    const MatrixXd m = rep(kA, MatrixXd{{0, 1}});
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 3);
}

TEST_F(Population, RepNeedsTwoCounts) {
    EXPECT_THROW(rep(kA, MatrixXd{{2}}), Error);
}

TEST_F(Population, IntiPopDrawsOnceColumnMajorBetweenTheBounds) {
    // Bounds: [1, 4], [0, 2], [5, 5].
    const MatrixXd field = (MatrixXd(2, 3) << 1, 0, 5, 4, 2, 5).finished();
    InjectedStream stream({0.5, 0.25, 0.75, 0.125, 0.5, 0.875});
    Handle nind = scalar(2), bounds = makeArray(field);
    Handle chrom(mlfInti_pop(nind.get(), bounds.get()));
    // Chrom(a, b) = lower(b) + U(a, b) * (upper(b) - lower(b)), U(1,1), U(2,1), U(1,2), ...
    const MatrixXd expected =
        (MatrixXd(2, 3) << 1 + 0.5 * 3, 0 + 0.75 * 2, 5, 1 + 0.25 * 3, 0 + 0.125 * 2, 5).finished();
    EXPECT_EQ(realOf(chrom.get()), expected);
    EXPECT_EQ(stream.draws(), 6u);
}

TEST_F(Population, IntiPopWithTheDriversBoundsStaysStrictlyInside) {
    korvaneSetSeed(3);
    MatrixXd field(2, 64);
    field.row(0).setConstant(1);
    field.row(1).setConstant(4);
    const MatrixXd chrom = inti_pop(10, field);
    EXPECT_EQ(chrom.rows(), 10);
    EXPECT_EQ(chrom.cols(), 64);
    EXPECT_GT(chrom.minCoeff(), 1.0);
    EXPECT_LT(chrom.maxCoeff(), 4.0);
}

TEST_F(Population, IntiPopNeedsBothBoundRows) {
    Handle nind = scalar(2), bounds = makeArray(1, 3, {1, 1, 1});
    EXPECT_THROW(Handle(mlfInti_pop(nind.get(), bounds.get())), Error);
}

}  // namespace
}  // namespace korvane::test
