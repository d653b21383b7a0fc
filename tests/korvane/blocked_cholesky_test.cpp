// The blocked Cholesky factor: L L^T = A with L lower triangular, its solves, and the same factor
// on one thread and on two.
#include <gtest/gtest.h>

#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/blocked_cholesky.h"

namespace korvane {
namespace {

MatrixXd positiveDefinite(Index n) {
    const MatrixXd b = MatrixXd::Random(n, n);
    return b * b.transpose() + static_cast<double>(n) * MatrixXd::Identity(n, n);
}

// Within one block, at its edge, past it and over several, with the upper triangle spoilt to show
// that it is never read.
TEST(BlockedCholesky, FactorsAndSolvesAcrossItsBlocks) {
    for (const Index n :
         {Index{1}, Index{5}, kCholeskyBlock, kCholeskyBlock + 1, 3 * kCholeskyBlock + 17}) {
        const MatrixXd a = positiveDefinite(n);
        MatrixXd factor = a;
        factor.triangularView<Eigen::StrictlyUpper>().setConstant(1e9);
        blockedCholesky(factor);
        const MatrixXd l = factor.triangularView<Eigen::Lower>();
        EXPECT_LT((l * l.transpose() - a).norm(), 1e-13 * a.norm()) << n;
        const VectorXd b = VectorXd::Random(n);
        EXPECT_LT((a * choleskySolve(factor, b) - b).norm(), 1e-12 * b.norm()) << n;
    }
}

TEST(BlockedCholesky, IsTheSameOnOneThreadAndOnTwo) {
    const MatrixXd a = positiveDefinite(3 * kCholeskyBlock + 17);
    MatrixXd one = a, two = a;
    setThreadCount(1);
    blockedCholesky(one);
    setThreadCount(2);
    blockedCholesky(two);
    setThreadCount(0);
    EXPECT_EQ(MatrixXd(one.triangularView<Eigen::Lower>()),
              MatrixXd(two.triangularView<Eigen::Lower>()));
}

}  // namespace
}  // namespace korvane
