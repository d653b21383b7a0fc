#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "korvane/routines/move.h"

namespace korvane::test {
namespace {

using Move = Started;

MatrixXd bounds(Index n, double lower, double upper) {
    MatrixXd f(2, n);
    f.row(0).setConstant(lower);
    f.row(1).setConstant(upper);
    return f;
}

TEST_F(Move, TwoCandidatesGiveTheFormulaToTheLastBitInTheOrderOfDraws) {
    // r = 2: ck = 1000^(1/1) = 1000 exactly, scales 1 and 1/1000. Draws: variable 1's two
    // candidates, then variable 2's.
    InjectedStream stream({0.25, 0.75, 0.5, 0.125});
    Handle centre = makeArray(1, 2, {2.5, 3.0}), r = scalar(2), field = makeArray(bounds(2, 1, 4));
    Handle y(mlfMove(centre.get(), r.get(), field.get(), nullptr));
    const double p = 1.5;
    MatrixXd expected(2, 2);
    expected << 2.5 + (1 - 2 * 0.25) * p * 1.0, 3.0 + (1 - 2 * 0.5) * p * 1.0,
        2.5 + (1 - 2 * 0.75) * p * (1.0 / 1000), 3.0 + (1 - 2 * 0.125) * p * (1.0 / 1000);
    EXPECT_EQ(realOf(y.get()), expected);
    EXPECT_EQ(stream.draws(), 4u);
}

TEST_F(Move, TenScalesFallFromOneToAThousandthByThirdsOfADecade) {
    // u near 0 gives k1 near 1: y(i) = centre + P * h(i), centre 0, with h(i) = 10^(-(i - 1) / 3).
    InjectedStream stream({0x1.0p-60});
    const MatrixXd y = move(MatrixXd::Constant(1, 1, 0.0), 10, bounds(1, -1e9, 1e9));
    const double p = 1e9;
    for (Index i = 0; i < 10; ++i) {
        EXPECT_NEAR(y(i, 0) / p, std::pow(10.0, -static_cast<double>(i) / 3.0), 1e-9)
            << "candidate " << i + 1;
    }
}

TEST_F(Move, HalfwayDrawsGiveCopiesOfTheCentre) {
    InjectedStream stream({0.5});
    const MatrixXd y = move(MatrixXd{{1.5, 2.0, 3.75}}, 10, bounds(3, 1, 4));
    for (Index i = 0; i < 10; ++i) {
        EXPECT_EQ(y.row(i), (RowVectorXd(3) << 1.5, 2.0, 3.75).finished());
    }
}

TEST_F(Move, OneCandidateHasScaleOne) {
    InjectedStream stream({0.0625});
    const MatrixXd y = move(MatrixXd{{2.0}}, 1, bounds(1, 1, 4));
    EXPECT_EQ(y(0, 0), 2.0 + (1 - 2 * 0.0625) * 1.5);
}

TEST_F(Move, ClipsToTheUpperBoundBeforeTheLowerOne) {
    struct Case {
        double centre, lower, upper, u, result;
    };
    // The centre lies outside the bounds; with lower > upper the lower bound wins.
    for (const Case& c :
         {Case{9.0, 1, 4, 0.5, 4}, Case{-3.0, 1, 4, 0.5, 1}, Case{3.5, 1, 4, 0.01, 4},
          Case{1.5, 1, 4, 0.99, 1}, Case{2.0, 3, 2, 0.5, 3}, Case{9.0, 3, 2, 0.5, 3}}) {
        InjectedStream stream({c.u});
        EXPECT_EQ(move(MatrixXd{{c.centre}}, 1, bounds(1, c.lower, c.upper))(0, 0), c.result)
            << c.centre << " in [" << c.lower << ", " << c.upper << "]";
    }
}

TEST_F(Move, IgnoresTheFourthInput) {
    Handle centre = makeArray(1, 2, {2, 3}), r = scalar(3), field = makeArray(bounds(2, 1, 4));
    Handle a, b;
    {
        InjectedStream stream({0.3, 0.8, 0.1});
        Handle fourth = scalar(1e6);
        a.reset(mlfMove(centre.get(), r.get(), field.get(), fourth.get()));
    }
    {
        InjectedStream stream({0.3, 0.8, 0.1});
        b.reset(mlfMove(centre.get(), r.get(), field.get(), nullptr));
    }
    EXPECT_EQ(realOf(a.get()), realOf(b.get()));
}

TEST_F(Move, AMissingBoundRaisesTheUndefinedErrorForFieldDR) {
    Handle centre = makeArray(1, 2, {2, 3}), r = scalar(3);
    mxArray* prhs[] = {centre.get(), r.get()};
    mxArray* plhs[1] = {nullptr};
    try {
        mlxMove(1, plhs, 2, prhs);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"FieldDR\" is undefined"), std::string::npos);
    }
}

}  // namespace
}  // namespace korvane::test
