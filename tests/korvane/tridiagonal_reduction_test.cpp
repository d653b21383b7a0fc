// The blocked tridiagonal reduction: G = Q T Q^T with Q orthogonal, T of G's eigenvalues (from
// a full eigen-solve of G), and the same T and Q on one thread and on two.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/tridiagonal_reduction.h"

namespace korvane {
namespace {

MatrixXd tridiagonal(const TridiagonalReduction& r) {
    MatrixXd t = r.diagonal().asDiagonal();
    t.diagonal(-1) = r.subDiagonal();
    t.diagonal(1) = r.subDiagonal();
    return t;
}

MatrixXd q(const TridiagonalReduction& r) {
    const Index n = r.diagonal().size();
    MatrixXd q(n, n);
    for (Index c = 0; c < n; ++c) {
        q.col(c) = r.qTimes(VectorXd::Unit(n, c));
    }
    return q;
}

// Sizes below a panel, of a few panels, and across several blocks of columns, with the upper
// triangle spoilt to show that it is never read.
TEST(TridiagonalReduction, RebuildsTheMatrixWithAnOrthogonalQAndItsEigenvalues) {
    for (const Index n : {1, 2, 3, 31, 33, 100, 300}) {
        const MatrixXd b = MatrixXd::Random(n, n + 5);
        const MatrixXd g = b * b.transpose();
        MatrixXd lower = g;
        lower.triangularView<Eigen::StrictlyUpper>().setConstant(1e9);
        const TridiagonalReduction r(lower);
        const MatrixXd qn = q(r);
        const double scale = g.norm();
        EXPECT_LT((qn.transpose() * qn - MatrixXd::Identity(n, n)).norm(), 1e-12 * n) << n;
        EXPECT_LT((qn * tridiagonal(r) * qn.transpose() - g).norm(), 1e-13 * n * scale) << n;
        const VectorXd x = VectorXd::Random(n);
        EXPECT_LT((r.qTransposeTimes(x) - qn.transpose() * x).norm(), 1e-13 * n) << n;
        const VectorXd expected = Eigen::SelfAdjointEigenSolver<MatrixXd>(g).eigenvalues();
        const VectorXd found =
            Eigen::SelfAdjointEigenSolver<MatrixXd>(tridiagonal(r)).eigenvalues();
        EXPECT_LT((found - expected).norm(), 1e-13 * n * scale) << n;
    }
}

// Large enough for the products to go to the threads.
TEST(TridiagonalReduction, IsTheSameOnOneThreadAndOnTwo) {
    const Index n = TridiagonalReduction::kThreadedFrom + 100;
    const MatrixXd b = MatrixXd::Random(n, n + 20);
    const MatrixXd g = b * b.transpose();
    const VectorXd x = VectorXd::Random(n);
    setThreadCount(1);
    const TridiagonalReduction one(g);
    setThreadCount(2);
    const TridiagonalReduction two(g);
    setThreadCount(0);
    EXPECT_EQ(one.diagonal(), two.diagonal());
    EXPECT_EQ(one.subDiagonal(), two.subDiagonal());
    EXPECT_EQ(one.qTimes(x), two.qTimes(x));
}

}  // namespace
}  // namespace korvane
