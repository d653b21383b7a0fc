// Tikhonov-regularised least squares within bounds: checked by the optimality conditions, which
// the solver itself never evaluates in this form, and on problems solved by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "korvane/regularisation/bounded_tikhonov.h"

namespace korvane {
namespace {

// With A = I the problem splits into one per unknown: x_i = clamp(b_i / (1 + alpha)).
TEST(BoundedTikhonov, IdentityProblemIsTheClampedScaledData) {
    const VectorXd b = (VectorXd(5) << -1.0, 0.3, 1.0, 4.4, 9.0).finished();
    const VectorXd lower = VectorXd::Zero(5), upper = VectorXd::Constant(5, 2.0);
    const double alpha = 0.1;
    const VectorXd expected = (VectorXd(5) << 0.0, 0.3 / 1.1, 1.0 / 1.1, 2.0, 2.0).finished();
    for (const VectorXd& start :
         {VectorXd(VectorXd::Zero(5)), VectorXd(VectorXd::Constant(5, 7.0)), VectorXd(b)}) {
        const VectorXd x = boundedTikhonov(normalEquations(MatrixXd::Identity(5, 5), b), alpha,
                                           lower, upper, start);
        EXPECT_LT((x - expected).cwiseAbs().maxCoeff(), 1e-14) << start.transpose();
    }
}

// Two coupled unknowns, x >= 0, A = [1 1; 0 1], b = (1, -1), alpha = 1:
//   H = [2 1; 1 3], f = (1, 0). Unbounded, x = H^-1 f = (0.6, -0.2); cutting x_2 back to 0 gives
//   (0.6, 0), but with x_2 held at 0 the first unknown solves 2 x_1 = 1: x = (0.5, 0), where
//   lambda_2 = f_2 - (H x)_2 = -0.5 <= 0 confirms the bound.
TEST(BoundedTikhonov, HeldUnknownMovesTheFreeOnes) {
    const MatrixXd a = (MatrixXd(2, 2) << 1, 1, 0, 1).finished();
    const VectorXd b = (VectorXd(2) << 1, -1).finished();
    const VectorXd x = boundedTikhonov(normalEquations(a, b), 1.0, VectorXd::Zero(2),
                                       VectorXd::Constant(2, 10.0), VectorXd::Zero(2));
    EXPECT_NEAR(x(0), 0.5, 1e-14);
    EXPECT_NEAR(x(1), 0.0, 1e-14);
}

// A wide problem by hand, from its normal equations and from its rows: A = [1 2], b = 3, alpha = 1,
// 0 <= x_1 <= 0.1, 0 <= x_2 <= 10. Unbounded x = A^T (A A^T + alpha)^-1 b = (0.5, 1); with x_1
// held at 0.1 the data left are r = 2.9, and (4 + 1) x_2 = 2 r gives x_2 = 1.16, where
// lambda_1 = (b - A x)_1 - alpha x_1 = 0.58 - 0.1 >= 0 confirms the upper bound.
TEST(BoundedTikhonov, WideProblemByHandFromItsNormalEquationsAndItsRows) {
    const MatrixXd a = (MatrixXd(1, 2) << 1, 2).finished();
    const VectorXd b = VectorXd::Constant(1, 3.0);
    const VectorXd lower = VectorXd::Zero(2), upper = (VectorXd(2) << 0.1, 10).finished();
    for (const VectorXd& x :
         {boundedTikhonov(normalEquations(a, b), 1.0, lower, upper, VectorXd::Zero(2)),
          boundedTikhonov(a, b, 1.0, lower, upper, VectorXd::Zero(2))}) {
        EXPECT_NEAR(x(0), 0.1, 1e-14);
        EXPECT_NEAR(x(1), 1.16, 1e-14);
    }
}

// Random problems, tall and wide, with bounds that hold many unknowns, from the normal equations
// and (the wide ones) from the rows: every unknown meets its condition, free within its bounds
// with no gradient, held with the gradient pushing outward. The widest leave more free unknowns
// than rows, whose blocks the rows' form solves in the data's space.
TEST(BoundedTikhonov, MeetsTheOptimalityConditions) {
    std::srand(7);
    for (const auto& [rows, cols, alpha, bound] :
         {std::tuple<Index, Index, double, double>{40, 25, 1e-2, 0.3},
          {25, 40, 1e-3, 0.3},
          {60, 60, 1e-4, 0.3},
          {30, 200, 1e-3, 0.3},
          {20, 300, 1e-4, 0.05}}) {
        const MatrixXd a = MatrixXd::Random(rows, cols);
        const VectorXd b = VectorXd::Random(rows) * 3;
        const VectorXd lower = VectorXd::Constant(cols, -0.2),
                       upper = VectorXd::Constant(cols, bound);
        std::vector<VectorXd> solutions{
            boundedTikhonov(normalEquations(a, b), alpha, lower, upper, VectorXd::Zero(cols))};
        if (rows < cols) {
            solutions.push_back(boundedTikhonov(a, b, alpha, lower, upper, VectorXd::Zero(cols)));
        }
        for (const VectorXd& x : solutions) {
            const VectorXd gradient = a.transpose() * (a * x - b) + alpha * x;
            int held = 0;
            for (Index i = 0; i < cols; ++i) {
                ASSERT_GE(x(i), lower(i));
                ASSERT_LE(x(i), upper(i));
                if (x(i) == lower(i)) {
                    EXPECT_GE(gradient(i), -1e-9) << i;
                    ++held;
                } else if (x(i) == upper(i)) {
                    EXPECT_LE(gradient(i), 1e-9) << i;
                    ++held;
                } else {
                    EXPECT_NEAR(gradient(i), 0.0, 1e-9) << i;
                }
            }
            EXPECT_GT(held, 0) << rows << "x" << cols;
            EXPECT_LT(held, cols) << rows << "x" << cols;
        }
    }
}

}  // namespace
}  // namespace korvane
