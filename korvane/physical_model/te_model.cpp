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

// w = chi E, the contrast multiplying both components of every column of e (2N x K).
MatrixXcd contrastSources(const VectorXcd& chi, const MatrixXcd& e) {
    const Index cells = chi.size();
    MatrixXcd w(e.rows(), e.cols());
    w.topRows(cells) = chi.asDiagonal() * e.topRows(cells);
    w.bottomRows(cells) = chi.asDiagonal() * e.bottomRows(cells);
    return w;
}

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
    return contrastOf(eps, scene_.n);
}

void TeModel::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                      MatrixXcd& out) const {
    g_->apply(contrastSources(chi, x), out);
    out = x - out;
}

KrylovReport TeModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const {
    return bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(chi, in, out); }, b, x,
        kBatch, krylov_);
}

Scattering TeModel::scatter(const VectorXcd& eps) const {
    const VectorXcd chi = contrast(eps);
    Scattering s;
    s.solve = solve(chi, incident_, s.internal);
    s.measured = receivers_ * contrastSources(chi, s.internal);
    return s;
}

MatrixXcd TeModel::field(const VectorXcd& eps) const {
    Scattering s = scatter(eps);
    kept_.keep(eps, std::move(s.internal));
    return s.measured;
}

MatrixXcd TeModel::internalFields(const VectorXcd& eps) const {
    std::optional<MatrixXcd> kept = kept_.of(eps);
    return kept ? std::move(*kept) : scatter(eps).internal;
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
