#include "korvane/regularisation/tridiagonal_reduction.h"

#include <algorithm>
#include <cmath>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

// Columns of the trailing matrix a thread takes at a time.
constexpr Index kColumns = 16;

struct Reflection {
    double tau;
    double beta;  // H x = beta e_1
};

// H x = beta e_1 for x = a.col(k) below the diagonal, v stored in its place (v_0 = 1).
Reflection reflect(Eigen::Ref<VectorXd> x) {
    const double alpha = x(0);
    const double tail = x.size() > 1 ? x.tail(x.size() - 1).squaredNorm() : 0.0;
    if (tail == 0) {
        x(0) = 1;
        return {0, alpha};
    }
    const double beta =
        alpha >= 0 ? -std::sqrt(alpha * alpha + tail) : std::sqrt(alpha * alpha + tail);
    x.tail(x.size() - 1) /= alpha - beta;
    x(0) = 1;
    return {(beta - alpha) / beta, beta};
}

}  // namespace

// With the trailing matrix A of step k (rows and columns k + 1 .. n - 1),
//   p = tau A v,  w = p - (tau / 2) (p^T v) v,  A <- A - v w^T - w v^T,
// the update left pending until the next step's pass, which makes it column by column and takes
// each column's product with the next v at once.
TridiagonalReduction::TridiagonalReduction(const MatrixXd& lowerGram) {
    const Index n = lowerGram.rows();
    reflections_ = lowerGram.selfadjointView<Eigen::Lower>();
    MatrixXd& a = reflections_;
    diagonal_.resize(n);
    subDiagonal_.resize(std::max<Index>(n - 1, 0));
    tau_.resize(std::max<Index>(n - 1, 0));
    VectorXd p(n), w = VectorXd::Zero(n);
    // The pending update of rows and columns k .. n - 1 on column j, rows from `row` on.
    const auto update = [&](Index k, Index j, Index row) {
        if (k == 0) {
            return;
        }
        const auto v = a.col(k - 1).tail(n - row);
        const auto wv = w.tail(n - row);
        a.col(j).tail(n - row) -= v * w(j) + wv * a(j, k - 1);
    };
    for (Index k = 0; k + 1 < n; ++k) {
        const Index first = k + 1, m = n - first;
        update(k, k, k);
        diagonal_(k) = a(k, k);
        const Reflection h = reflect(a.col(k).tail(m));
        tau_(k) = h.tau;
        subDiagonal_(k) = h.beta;
        const auto v = a.col(k).tail(m);
        const Index tasks = (m + kColumns - 1) / kColumns;
        parallelFor(tasks, [&](Index task) {
            const Index from = first + task * kColumns, to = std::min(n, from + kColumns);
            for (Index j = from; j < to; ++j) {
                update(k, j, first);
                p(j) = a.col(j).tail(m).dot(v);
            }
        });
        auto pv = p.tail(m);
        pv *= h.tau;
        w.tail(m) = pv - (h.tau / 2 * pv.dot(v)) * v;
    }
    if (n > 0) {
        update(n - 1, n - 1, n - 1);
        diagonal_(n - 1) = a(n - 1, n - 1);
    }
}

// Q y = H_0 (H_1 (... H_{n-2} y)).
VectorXd TridiagonalReduction::applyQ(const VectorXd& y) const {
    VectorXd x = y;
    const Index n = x.size();
    for (Index k = n - 2; k >= 0; --k) {
        const auto v = reflections_.col(k).tail(n - k - 1);
        auto part = x.tail(n - k - 1);
        part -= (tau_(k) * v.dot(part)) * v;
    }
    return x;
}

// Q^T y = H_{n-2} (... (H_0 y)).
VectorXd TridiagonalReduction::applyQTranspose(const VectorXd& y) const {
    VectorXd x = y;
    const Index n = x.size();
    for (Index k = 0; k + 1 < n; ++k) {
        const auto v = reflections_.col(k).tail(n - k - 1);
        auto part = x.tail(n - k - 1);
        part -= (tau_(k) * v.dot(part)) * v;
    }
    return x;
}

}  // namespace korvane
