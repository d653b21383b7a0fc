// The Householder reduction G = Q T Q^T, checked by what it must give back: G itself from Q, T
// and Q^T, Q orthogonal, and T's eigenvalues those of G (Eigen's own solver on both).
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cstdlib>

#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/tridiagonal_reduction.h"

namespace korvane {
namespace {

MatrixXd tridiagonal(const TridiagonalReduction& r) {
    const Index n = r.diagonal().size();
    MatrixXd t = r.diagonal().asDiagonal();
    for (Index i = 0; i + 1 < n; ++i) {
        t(i + 1, i) = t(i, i + 1) = r.subDiagonal()(i);
    }
    return t;
}

// Sizes below, at and beyond one task's columns; a matrix of rank 3 (many zero reflections).
TEST(TridiagonalReduction, GivesBackTheMatrixWithAnOrthogonalQ) {
    std::srand(11);
    for (const Index n : {1, 2, 3, 17, 40, 90}) {
        const MatrixXd b = MatrixXd::Random(n, n);
        const MatrixXd low = MatrixXd::Random(n, std::min<Index>(n, 3));
        for (const MatrixXd& g : {MatrixXd(b + b.transpose()), MatrixXd(low * low.transpose())}) {
            const TridiagonalReduction r(g.triangularView<Eigen::Lower>());
            MatrixXd q(n, n), qtq(n, n);
            for (Index c = 0; c < n; ++c) {
                q.col(c) = r.applyQ(VectorXd::Unit(n, c));
                qtq.col(c) = r.applyQTranspose(q.col(c));
            }
            const double scale = g.norm() + 1;
            EXPECT_LT((q * tridiagonal(r) * q.transpose() - g).norm(), 1e-13 * scale) << n;
            EXPECT_LT((qtq - MatrixXd::Identity(n, n)).norm(), 1e-13 * n) << n;
            const VectorXd expected = Eigen::SelfAdjointEigenSolver<MatrixXd>(g).eigenvalues();
            const VectorXd got =
                Eigen::SelfAdjointEigenSolver<MatrixXd>(tridiagonal(r)).eigenvalues();
            EXPECT_LT((got - expected).cwiseAbs().maxCoeff(), 1e-12 * scale) << n;
        }
    }
}

TEST(TridiagonalReduction, IsTheSameOnAnyNumberOfThreads) {
    const MatrixXd b = MatrixXd::Random(150, 150);
    const MatrixXd g = b * b.transpose();
    setThreadCount(1);
    const TridiagonalReduction one(g);
    setThreadCount(3);
    const TridiagonalReduction three(g);
    setThreadCount(0);
    EXPECT_EQ(one.diagonal(), three.diagonal());
    EXPECT_EQ(one.subDiagonal(), three.subDiagonal());
    const VectorXd y = VectorXd::LinSpaced(150, -1, 1);
    EXPECT_EQ(one.applyQ(y), three.applyQ(y));
}

}  // namespace
}  // namespace korvane
