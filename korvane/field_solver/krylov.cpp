#include "korvane/field_solver/krylov.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

using RowVectorXcd = Eigen::RowVectorXcd;

// <a_k, b_k> = a_k^H b_k for every column k.
RowVectorXcd columnDots(const MatrixXcd& a, const MatrixXcd& b) {
    return a.cwiseProduct(b.conjugate()).colwise().sum().conjugate();
}

void zeroWhereNotFinite(RowVectorXcd& steps) {
    for (Index k = 0; k < steps.size(); ++k) {
        if (!std::isfinite(std::abs(steps(k)))) {
            steps(k) = 0.0;
        }
    }
}

// Below this cosine between the shadow residual and the residual the recurrence has lost its
// footing; the column starts afresh from its current residual.
constexpr double kBreakdown = 1e-12;

// The state of the columns that still run, held side by side; column k belongs to column
// index[k] of the system.
struct Runs {
    std::vector<Index> index;
    MatrixXcd x, r, shadow, p, v;
    RowVectorXcd rho;
    RowVectorXd bNorm;

    Index size() const { return static_cast<Index>(index.size()); }

    void restart(Index k) {
        shadow.col(k) = r.col(k);
        p.col(k) = r.col(k);
        v.col(k).setZero();
        rho(k) = r.col(k).squaredNorm();
    }

    // Keeps the columns k with keep[k], in order.
    void keepOnly(const std::vector<bool>& keep) {
        std::vector<Index> kept;
        std::vector<Index> keptIndex;
        for (Index k = 0; k < size(); ++k) {
            if (keep[static_cast<std::size_t>(k)]) {
                kept.push_back(k);
                keptIndex.push_back(index[static_cast<std::size_t>(k)]);
            }
        }
        index = std::move(keptIndex);
        x = x(Eigen::all, kept).eval();
        r = r(Eigen::all, kept).eval();
        shadow = shadow(Eigen::all, kept).eval();
        p = p(Eigen::all, kept).eval();
        v = v(Eigen::all, kept).eval();
        rho = rho(kept).eval();
        bNorm = bNorm(kept).eval();
    }
};

}  // namespace

KrylovReport bicgstab(const LinearOperator& a, const MatrixXcd& b, MatrixXcd& x,
                      const KrylovOptions& options) {
    if (x.rows() != b.rows() || x.cols() != b.cols()) {
        x = MatrixXcd::Zero(b.rows(), b.cols());
    }
    KrylovReport report;
    MatrixXcd ax;
    const auto product = [&](const MatrixXcd& in, MatrixXcd& out) {
        a(in, out);
        ++report.products;
    };

    // b - A x for the columns of the system listed in index, from their solutions in xs.
    const auto trueResidual = [&](const std::vector<Index>& index, const MatrixXcd& xs) {
        product(xs, ax);
        return MatrixXcd(b(Eigen::all, index) - ax);
    };

    Runs runs;
    for (Index k = 0; k < b.cols(); ++k) {
        if (b.col(k).squaredNorm() > 0.0) {
            runs.index.push_back(k);
        } else {
            x.col(k).setZero();
        }
    }
    if (runs.index.empty()) {
        return report;
    }
    runs.x = x(Eigen::all, runs.index);
    runs.bNorm = b(Eigen::all, runs.index).colwise().norm();
    runs.r = runs.x.squaredNorm() > 0.0 ? trueResidual(runs.index, runs.x)
                                        : MatrixXcd(b(Eigen::all, runs.index));
    runs.shadow.resize(b.rows(), runs.size());
    runs.p.resize(b.rows(), runs.size());
    runs.v.resize(b.rows(), runs.size());
    runs.rho.resize(runs.size());
    for (Index k = 0; k < runs.size(); ++k) {
        runs.restart(k);
    }

    const auto finish = [&](Index k, double residual) {
        x.col(runs.index[static_cast<std::size_t>(k)]) = runs.x.col(k);
        report.residual = std::max(report.residual, residual);
    };

    MatrixXcd s, t;
    for (Index iteration = 1; runs.size() > 0; ++iteration) {
        if (iteration > options.maxIterations) {
            const RowVectorXd left = runs.r.colwise().norm().cwiseQuotient(runs.bNorm);
            std::ostringstream message;
            message << "BiCGSTAB did not reach a relative residual of " << options.tolerance
                    << " in " << options.maxIterations << " iterations (" << left.maxCoeff()
                    << " left)";
            throw Error(message.str());
        }
        report.iterations = iteration;

        // alpha = rho / <shadow, A p>, s = r - alpha A p
        product(runs.p, runs.v);
        // A step that is not a number (a column already solved, or a breakdown) is not taken.
        RowVectorXcd alpha = runs.rho.cwiseQuotient(columnDots(runs.shadow, runs.v));
        zeroWhereNotFinite(alpha);
        s = runs.r - runs.v * alpha.asDiagonal();
        // omega = <A s, s> / <A s, A s>, x += alpha p + omega s, r = s - omega A s
        product(s, t);
        RowVectorXcd omega = columnDots(t, s).cwiseQuotient(t.colwise().squaredNorm());
        zeroWhereNotFinite(omega);
        runs.x += runs.p * alpha.asDiagonal() + s * omega.asDiagonal();
        runs.r = s - t * omega.asDiagonal();

        // Columns whose recurrence says they are done are checked by their true residual.
        const RowVectorXd residual = runs.r.colwise().norm().cwiseQuotient(runs.bNorm);
        std::vector<Index> claimed;
        for (Index k = 0; k < runs.size(); ++k) {
            if (residual(k) <= options.tolerance) {
                claimed.push_back(k);
            }
        }
        std::vector<bool> keep(static_cast<std::size_t>(runs.size()), true);
        std::vector<bool> restarted(static_cast<std::size_t>(runs.size()), false);
        if (!claimed.empty()) {
            std::vector<Index> index;
            for (const Index k : claimed) {
                index.push_back(runs.index[static_cast<std::size_t>(k)]);
            }
            const MatrixXcd r = trueResidual(index, runs.x(Eigen::all, claimed));
            for (std::size_t c = 0; c < claimed.size(); ++c) {
                const Index k = claimed[c];
                const auto col = static_cast<Index>(c);
                const double trueRelative = r.col(col).norm() / runs.bNorm(k);
                if (trueRelative <= options.tolerance) {
                    finish(k, trueRelative);
                    keep[static_cast<std::size_t>(k)] = false;
                } else {
                    runs.r.col(k) = r.col(col);
                    runs.restart(k);
                    restarted[static_cast<std::size_t>(k)] = true;
                }
            }
        }

        // beta = (rho' / rho) (alpha / omega), p = r + beta (p - omega v)
        const RowVectorXcd rho = columnDots(runs.shadow, runs.r);
        for (Index k = 0; k < runs.size(); ++k) {
            if (!keep[static_cast<std::size_t>(k)] || restarted[static_cast<std::size_t>(k)]) {
                continue;
            }
            const double scale = runs.shadow.col(k).norm() * runs.r.col(k).norm();
            if (omega(k) == 0.0 || std::abs(rho(k)) <= kBreakdown * scale) {
                runs.restart(k);
                continue;
            }
            const cdouble beta = (rho(k) / runs.rho(k)) * (alpha(k) / omega(k));
            runs.p.col(k) = runs.r.col(k) + beta * (runs.p.col(k) - omega(k) * runs.v.col(k));
            runs.rho(k) = rho(k);
        }
        if (std::find(keep.begin(), keep.end(), false) != keep.end()) {
            runs.keepOnly(keep);
        }
    }
    return report;
}

KrylovReport bicgstabInBatches(const LinearOperator& a, const MatrixXcd& b, MatrixXcd& x,
                               Index batch, const KrylovOptions& options) {
    if (x.rows() != b.rows() || x.cols() != b.cols()) {
        x = MatrixXcd::Zero(b.rows(), b.cols());
    }
    const Index parts = std::max<Index>((b.cols() + batch - 1) / batch, 1);
    std::vector<KrylovReport> reports(static_cast<std::size_t>(parts));
    // In turn: the batches cost alike, and the last one may be short.
    parallelForInTurn(parts, [&](Index part) {
        const Index first = std::min(part * batch, b.cols());
        const Index count = std::min(batch, b.cols() - first);
        MatrixXcd xs = x.middleCols(first, count);
        reports[static_cast<std::size_t>(part)] =
            bicgstab(a, b.middleCols(first, count), xs, options);
        x.middleCols(first, count) = xs;
    });
    return combinedReport(reports);
}

KrylovReport combinedReport(const std::vector<KrylovReport>& parts) {
    KrylovReport all;
    for (const KrylovReport& r : parts) {
        all.iterations = std::max(all.iterations, r.iterations);
        all.products += r.products;
        all.residual = std::max(all.residual, r.residual);
    }
    return all;
}

}  // namespace korvane
