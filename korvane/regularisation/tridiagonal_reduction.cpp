#include "korvane/regularisation/tridiagonal_reduction.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

constexpr Index kBlock = TridiagonalReduction::kColumnBlock;
constexpr Index kRowChunk = 256;

int threadsFor(Index p) {
    return p < TridiagonalReduction::kThreadedFrom ? 1 : 0;
}

Index columnBlocks(Index n) {
    return (n + kBlock - 1) / kBlock;
}

// S v for the symmetric S = a(s.., s..) given by its lower triangle. Block k of columns c, over
// the diagonal block D and the rows R below it, gives the part
//   [D v_c + R^T v_below; R v_c]  of rows c.. on,
// R taken kRowChunk rows at a time for both its products while it is in the cache, and the parts
// are added in the blocks' order.
VectorXd symmetricTimes(const MatrixXd& a, Index s, const VectorXd& v) {
    const Index p = a.rows() - s, blocks = columnBlocks(p);
    std::vector<VectorXd> parts(static_cast<std::size_t>(blocks));
    parallelForInTurn(
        blocks,
        [&](Index k) {
            const Index c = k * kBlock, width = std::min(kBlock, p - c);
            VectorXd& part = parts[static_cast<std::size_t>(k)];
            part.resize(p - c);
            const auto vc = v.segment(c, width);
            part.head(width).noalias() =
                a.block(s + c, s + c, width, width).selfadjointView<Eigen::Lower>() * vc;
            for (Index r = c + width; r < p; r += kRowChunk) {
                const Index rows = std::min(kRowChunk, p - r);
                const auto chunk = a.block(s + r, s + c, rows, width);
                part.head(width).noalias() += chunk.transpose() * v.segment(r, rows);
                part.segment(r - c, rows).noalias() = chunk * vc;
            }
        },
        threadsFor(p));
    VectorXd y = std::move(parts.front());
    for (Index k = 1; k < blocks; ++k) {
        y.tail(p - k * kBlock) += parts[static_cast<std::size_t>(k)];
    }
    return y;
}

}  // namespace

TridiagonalReduction::TridiagonalReduction(MatrixXd lower)
    : a_(std::move(lower)),
      tau_(VectorXd::Zero(std::max<Index>(a_.rows() - 1, 0))),
      d_(a_.rows()),
      e_(tau_.size()) {
    const Index n = a_.rows();
    for (Index first = 0; first < n - 1; first += kPanel) {
        const Index width = std::min(kPanel, n - 1 - first);
        MatrixXd w = MatrixXd::Zero(n - first, width);
        reducePanel(first, width, w);
        updateTrailing(first, width, w);
    }
    if (n > 0) {
        d_(n - 1) = a_(n - 1, n - 1);
    }
}

// Column g = first + i takes the panel's reflections so far, gives its diagonal, and makes the
// reflection H_g that zeroes it below row g + 1, with w_g its row of W (rows first.. of W).
void TridiagonalReduction::reducePanel(Index first, Index width, MatrixXd& w) {
    const Index n = a_.rows();
    for (Index i = 0; i < width; ++i) {
        const Index g = first + i, below = n - g - 1;
        const auto v = a_.block(g, first, n - g, i);
        a_.col(g).tail(n - g).noalias() -= v * w.row(i).head(i).transpose();
        a_.col(g).tail(n - g).noalias() -= w.block(i, 0, n - g, i) * v.row(0).transpose();
        d_(g) = a_(g, g);
        // beta = -sign(alpha) ||(alpha, x)||, tau = (beta - alpha) / beta, v = (1, x / (alpha -
        // beta))
        const double alpha = a_(g + 1, g);
        auto x = a_.col(g).tail(below - 1);
        const double xNorm = x.norm();
        double beta = alpha;
        if (xNorm > 0) {
            beta = -std::copysign(std::hypot(alpha, xNorm), alpha);
            tau_(g) = (beta - alpha) / beta;
            x /= alpha - beta;
        }
        e_(g) = beta;
        a_(g + 1, g) = 1;
        const auto vg = a_.col(g).tail(below);
        VectorXd wg = symmetricTimes(a_, g + 1, vg);
        if (i > 0) {
            const auto vBelow = a_.block(g + 1, first, below, i);
            const auto wBelow = w.block(i + 1, 0, below, i);
            wg.noalias() -= vBelow * (wBelow.transpose() * vg);
            wg.noalias() -= wBelow * (vBelow.transpose() * vg);
        }
        wg *= tau_(g);
        wg -= (0.5 * tau_(g) * wg.dot(vg)) * vg;
        w.col(i).tail(below) = wg;
    }
}

// G(t.., t..) -= V W^T + W V^T, t = first + width, a block of columns a thread, its lower part.
void TridiagonalReduction::updateTrailing(Index first, Index width, const MatrixXd& w) {
    const Index n = a_.rows(), t = first + width, p = n - t;
    const auto v = a_.block(t, first, p, width);
    const auto wt = w.bottomRows(p);
    parallelForInTurn(
        columnBlocks(p),
        [&](Index k) {
            const Index c = k * kBlock, cols = std::min(kBlock, p - c), rows = p - c;
            auto target = a_.block(t + c, t + c, rows, cols);
            target.noalias() -= v.bottomRows(rows) * wt.middleRows(c, cols).transpose();
            target.noalias() -= wt.bottomRows(rows) * v.middleRows(c, cols).transpose();
        },
        threadsFor(p));
}

void TridiagonalReduction::reflect(Index g, VectorXd& r) const {
    const Index below = a_.rows() - g - 1;
    const auto v = a_.col(g).tail(below);
    r.tail(below) -= (tau_(g) * v.dot(r.tail(below))) * v;
}

VectorXd TridiagonalReduction::qTransposeTimes(VectorXd r) const {
    for (Index g = 0; g < tau_.size(); ++g) {
        reflect(g, r);
    }
    return r;
}

VectorXd TridiagonalReduction::qTimes(VectorXd y) const {
    for (Index g = tau_.size() - 1; g >= 0; --g) {
        reflect(g, y);
    }
    return y;
}

}  // namespace korvane
