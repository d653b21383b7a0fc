#include "korvane/physical_model/te_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

// Incidences per solve and FFT batch (two fields each), as in TM.
constexpr Index kBatch = 4;

}  // namespace

Eigen::Vector2cd teIncidentField(const Transmitter& t, double k0, double x, double y) {
    if (t.kind == Source::planeWave) {
        const cdouble h = incidentField(t, k0, x, y);
        return {-std::sin(t.angle) * h, std::cos(t.angle) * h};
    }
    const double rx = x - t.x, ry = y - t.y;
    const double r = std::hypot(rx, ry);
    const cdouble e = hankel2(1, k0 * r) / 4.0;
    return {e * ry / r, -e * rx / r};
}

Eigen::Vector2d alongCircle(double x, double y) {
    const double theta = std::atan2(y, x);
    return {-std::sin(theta), std::cos(theta)};
}

TeModel::TeModel(PhysicalScene scene, const KrylovOptions& krylov)
    : scene_(std::move(scene)), krylov_(krylov), coupling_(scene_.k0, scene_.a) {
    const Index cells = scene_.cells();
    g_ = std::make_unique<TeOperator>(scene_.n, scene_.d, coupling_, scene_.k0, 2 * kBatch);
    incident_.resize(2 * cells, scene_.transmitters());
    receivers_.resize(scene_.receivers(), 2 * cells);
    parallelFor(scene_.transmitters(), [&](Index v) {
        const Transmitter& t = scene_.layout.transmitters[static_cast<std::size_t>(v)];
        for (Index c = 0; c < cells; ++c) {
            const Eigen::Vector2cd e = teIncidentField(t, scene_.k0, scene_.xn(c), scene_.yn(c));
            incident_(c, v) = e(0);
            incident_(cells + c, v) = e(1);
        }
    });
    parallelFor(scene_.receivers(), [&](Index m) {
        const double x = scene_.xr(m), y = scene_.yr(m);
        receivers_.row(m) = alongCircle(x, y).cast<cdouble>().transpose() *
                            teCouplingAt(coupling_, scene_.k0, x, y, scene_.xn, scene_.yn);
    });
}

VectorXcd TeModel::contrast(const VectorXcd& eps) const {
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

void TeModel::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                      MatrixXcd& out) const {
    const Index cells = scene_.cells();
    MatrixXcd w(x.rows(), x.cols());
    w.topRows(cells) = chi.asDiagonal() * x.topRows(cells);
    w.bottomRows(cells) = chi.asDiagonal() * x.bottomRows(cells);
    g_->apply(w, out);
    out = x - out;
}

// Each core solves its batches of columns from start to end, the batches the same whatever the
// number of cores.
KrylovReport TeModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const {
    if (x.rows() != b.rows() || x.cols() != b.cols()) {
        x = MatrixXcd::Zero(b.rows(), b.cols());
    }
    const Index parts = std::max<Index>((b.cols() + kBatch - 1) / kBatch, 1);
    std::vector<KrylovReport> reports(static_cast<std::size_t>(parts));
    const LinearOperator a = [&](const MatrixXcd& in, MatrixXcd& out) {
        applyScatteringOperator(chi, in, out);
    };
    parallelFor(
        parts,
        [&](Index part) {
            const Index first = std::min(part * kBatch, b.cols());
            const Index count = std::min(kBatch, b.cols() - first);
            MatrixXcd xs = x.middleCols(first, count);
            reports[static_cast<std::size_t>(part)] =
                bicgstab(a, b.middleCols(first, count), xs, krylov_);
            x.middleCols(first, count) = xs;
        },
        static_cast<int>(parts));
    KrylovReport all;
    for (const KrylovReport& r : reports) {
        all.iterations = std::max(all.iterations, r.iterations);
        all.products += r.products;
        all.residual = std::max(all.residual, r.residual);
    }
    return all;
}

Scattering TeModel::scatter(const VectorXcd& eps) const {
    const VectorXcd chi = contrast(eps);
    const Index cells = scene_.cells();
    Scattering s;
    s.solve = solve(chi, incident_, s.internal);
    MatrixXcd w(2 * cells, s.internal.cols());
    w.topRows(cells) = chi.asDiagonal() * s.internal.topRows(cells);
    w.bottomRows(cells) = chi.asDiagonal() * s.internal.bottomRows(cells);
    s.measured = receivers_ * w;
    return s;
}

MatrixXcd TeModel::field(const VectorXcd& eps) const {
    Scattering s = scatter(eps);
    const std::lock_guard lock(keptMutex_);
    keptEps_ = eps;
    keptInternal_ = std::move(s.internal);
    return s.measured;
}

MatrixXcd TeModel::internalFields(const VectorXcd& eps) const {
    {
        const std::lock_guard lock(keptMutex_);
        if (keptEps_.size() == eps.size() && keptEps_ == eps) {
            return keptInternal_;
        }
    }
    return scatter(eps).internal;
}

MatrixXcd TeModel::receiverRows(const VectorXcd& chi) const {
    MatrixXcd w;
    solve(chi, receivers_.transpose(), w);
    return w;
}

// Column n of J_v: w_m(n) E_x,v(n) + w_m(N + n) E_y,v(n) over the receivers m.
void TeModel::jacobian(const VectorXcd& eps, MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd w = receiverRows(chi);
    const Index m = receivers(), cells = scene_.cells();
    j.resize(m * incidences(), cells);
    parallelFor(cells, [&](Index n) {
        for (Index v = 0; v < incidences(); ++v) {
            j.col(n).segment(v * m, m) = w.row(n).transpose() * internal(n, v) +
                                         w.row(cells + n).transpose() * internal(cells + n, v);
        }
    });
}

void TeModel::jacobian(const VectorXcd& eps, const std::vector<Index>& rows, MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd w = receiverRows(chi);
    const Index m = receivers(), cells = scene_.cells();
    j.resize(static_cast<Index>(rows.size()), cells);
    parallelFor(cells, [&](Index n) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Index r = rows[k] % m, v = rows[k] / m;
            j(static_cast<Index>(k), n) =
                w(n, r) * internal(n, v) + w(cells + n, r) * internal(cells + n, v);
        }
    });
}

}  // namespace korvane
