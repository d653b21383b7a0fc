#include "korvane/regularisation/blocked_cholesky.h"

#include <Eigen/Cholesky>
#include <algorithm>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

Index blocksOfRows(Index n) {
    return (n + kCholeskyBlock - 1) / kCholeskyBlock;
}

}  // namespace

void blockedCholesky(MatrixXd& lower) {
    const Index n = lower.rows();
    for (Index k = 0; k < n; k += kCholeskyBlock) {
        const Index width = std::min(kCholeskyBlock, n - k), t = k + width, rest = n - t;
        auto diagonal = lower.block(k, k, width, width);
        const Eigen::LLT<Eigen::Ref<MatrixXd>, Eigen::Lower> factor(diagonal);
        if (factor.info() != Eigen::Success || rest == 0) {
            return;
        }
        auto below = lower.block(t, k, rest, width);
        const auto l11t = diagonal.triangularView<Eigen::Lower>().transpose();
        parallelFor(blocksOfRows(rest), [&](Index b) {
            const Index first = b * kCholeskyBlock, rows = std::min(kCholeskyBlock, rest - first);
            auto part = below.middleRows(first, rows);
            l11t.solveInPlace<Eigen::OnTheRight>(part);
        });
        parallelForInTurn(blocksOfRows(rest), [&](Index b) {
            const Index first = b * kCholeskyBlock, cols = std::min(kCholeskyBlock, rest - first);
            lower.block(t + first, t + first, rest - first, cols).noalias() -=
                below.bottomRows(rest - first) * below.middleRows(first, cols).transpose();
        });
    }
}

VectorXd choleskySolve(const MatrixXd& factor, const VectorXd& b) {
    const auto l = factor.triangularView<Eigen::Lower>();
    return l.transpose().solve(l.solve(b));
}

}  // namespace korvane
