/*
 * Computes the field that a permittivity map scatters to the receivers, and its derivative with
 * respect to the cells. The constructor builds the cell-to-cell operator g_ and the
 * cell-to-receiver matrix gs_ from the scene, and the const methods reuse them for one map after
 * another. scatter subtracts 1 from the map to get the contrast chi, solves for the field inside
 * the domain, then radiates chi times that field through gs_. jacobian starts from the same
 * solution and adds a second solve with the receivers as sources.
 */
#include "korvane/model/physical_model.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace korvane {

namespace {

// Fields per FFT batch: sixteen incidences make four batches, two for each core.
constexpr Index kBatch = 4;

}  // namespace

// coupling_ reads scene_ because the parameter has been moved from; scene_ must therefore stay
// declared before coupling_ in the class.
PhysicalModel::PhysicalModel(PhysicalScene scene, const KrylovOptions& krylov)
    : scene_(std::move(scene)), krylov_(krylov), coupling_(scene_.k0, scene_.a) {
    const double d = scene_.d;
    g_ = makeGridConvolution(scene_.n, kBatch, [&](Index di, Index dj) {
        // A cell's offset to itself has distance 0, so it takes the self term; other offsets
        // depend on distance alone, such as 5 d for (3, 4), which makes G symmetric.
        if (di == 0 && dj == 0) {
            return coupling_.self();
        }
        return coupling_.between(d * std::hypot(static_cast<double>(di), static_cast<double>(dj)));
    });
    gs_ = receiverCoupling(coupling_, scene_.xr, scene_.yr, scene_.xn, scene_.yn);
}

VectorXd PhysicalModel::contrast(const VectorXd& eps) const {
    if (eps.size() != scene_.cells()) {
        throw Error("the permittivity map must have " + std::to_string(scene_.cells()) +
                    " cells (" + std::to_string(scene_.n) + " x " + std::to_string(scene_.n) +
                    "), not " + std::to_string(eps.size()));
    }
    if (!eps.allFinite()) {
        throw Error("the permittivity map holds a value that is not a number");
    }
    return eps.array() - 1.0;
}

void PhysicalModel::applyScatteringOperator(const VectorXd& chi, const MatrixXcd& x,
                                            MatrixXcd& out) const {
    out.resize(x.rows(), x.cols());
    // Rounds up, so 18 fields make five batches, the last with two. Batches write disjoint columns
    // of out, which is sized before the threads start.
    const Index batches = (x.cols() + kBatch - 1) / kBatch;
#pragma omp parallel for schedule(static)
    for (Index batch = 0; batch < batches; ++batch) {
        const Index first = batch * kBatch;
        const Index count = std::min(kBatch, x.cols() - first);
        // The calling thread's fields, kept from one product to the next.
        thread_local MatrixXcd weighted, scattered;
        weighted = chi.asDiagonal() * x.middleCols(first, count);
        g_->apply(weighted, scattered);
        out.middleCols(first, count) = x.middleCols(first, count) - scattered;
    }
}

KrylovReport PhysicalModel::solve(const VectorXd& chi, const MatrixXcd& b, MatrixXcd& x) const {
    return bicgstab(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(chi, in, out); }, b, x,
        krylov_);
}

Scattering PhysicalModel::scatter(const VectorXd& eps) const {
    const VectorXd chi = contrast(eps);
    Scattering s;
    s.solve = solve(chi, scene_.incident, s.internal);
    s.measured = gs_ * (chi.asDiagonal() * s.internal);
    return s;
}

MatrixXcd PhysicalModel::field(const VectorXd& eps) const {
    return scatter(eps).measured;
}

MatrixXcd PhysicalModel::jacobian(const VectorXd& eps) const {
    const Scattering s = scatter(eps);
    const VectorXd chi = eps.array() - 1.0;
    MatrixXcd w;  // N x M, column m the transposed row m of G_S (I - diag(chi) G)^-1
    // G is symmetric, so the transposed system has the same operator I - G diag(chi) as the
    // forward one, and one solve per receiver replaces one per cell.
    solve(chi, gs_.transpose(), w);
    const Index m = receivers();
    MatrixXcd j(m * incidences(), scene_.cells());
    for (Index v = 0; v < incidences(); ++v) {
        // Rows follow the column-major order of the measured field: with 32 receivers, zero-based
        // receiver 5 of incidence 2 is row 69.
        j.middleRows(v * m, m) = w.transpose() * s.internal.col(v).asDiagonal();
    }
    return j;
}

}  // namespace korvane
