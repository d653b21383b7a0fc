#include "korvane/physical_model/te_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

// Incidences per solve and FFT batch (two fields each), as in TM.
constexpr Index kBatch = 4;
// The incident fields' solves take one incidence a batch: the laboratory's 8 transmitters in
// batches of four kept 2 of 15 cores busy through every trial map's solve.
constexpr Index kFieldBatch = 1;

// w = chi E, the contrast multiplying both components of every column of e (2N x K).
MatrixXcd contrastSources(const VectorXcd& chi, const MatrixXcd& e) {
    const Index cells = chi.size();
    MatrixXcd w(e.rows(), e.cols());
    w.topRows(cells) = chi.asDiagonal() * e.topRows(cells);
    w.bottomRows(cells) = chi.asDiagonal() * e.bottomRows(cells);
    return w;
}

// The cells' centres, as the points of both components.
PlanePoints cellCentres(const PhysicalScene& scene) {
    return {scene.xn, scene.yn};
}

// The centres of the x-faces (the cells' left faces and the last column's right ones, row by
// row) and of the y-faces (their top faces and the last row's bottom ones).
PlanePoints xFaces(const PhysicalScene& scene) {
    const Index n = scene.n;
    PlanePoints p{VectorXd(n * (n + 1)), VectorXd(n * (n + 1))};
    for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j <= n; ++j) {
            p.x(i * (n + 1) + j) = scene.xn(0) + (static_cast<double>(j) - 0.5) * scene.d;
            p.y(i * (n + 1) + j) = scene.yn(i * n);
        }
    }
    return p;
}

PlanePoints yFaces(const PhysicalScene& scene) {
    const Index n = scene.n;
    PlanePoints p{VectorXd(n * (n + 1)), VectorXd(n * (n + 1))};
    for (Index i = 0; i <= n; ++i) {
        for (Index j = 0; j < n; ++j) {
            p.x(i * n + j) = scene.xn(j);
            p.y(i * n + j) = scene.yn(0) - (static_cast<double>(i) - 0.5) * scene.d;
        }
    }
    return p;
}

// The incident E of every transmitter, its x components at xs and its y components at ys.
MatrixXcd incidentAt(const PhysicalScene& scene, const PlanePoints& xs, const PlanePoints& ys) {
    const Index count = xs.x.size();
    MatrixXcd incident(2 * count, scene.transmitters());
    parallelFor(scene.transmitters(), [&](Index v) {
        const Transmitter& t = scene.layout.transmitters[static_cast<std::size_t>(v)];
        for (Index c = 0; c < count; ++c) {
            incident(c, v) = teIncidentField(t, scene.k0, xs.x(c), xs.y(c))(0);
            incident(count + c, v) = teIncidentField(t, scene.k0, ys.x(c), ys.y(c))(1);
        }
    });
    return incident;
}

// M x 2P, the receivers' kernel to E_theta of sources whose rows at (x, y) rowAt gives.
template <class RowAt>
MatrixXcd receiversOf(const PhysicalScene& scene, Index sources, const RowAt& rowAt) {
    MatrixXcd receivers(scene.receivers(), 2 * sources);
    parallelFor(scene.receivers(), [&](Index m) {
        const double x = scene.xr(m), y = scene.yr(m);
        receivers.row(m) = alongCircle(x, y).cast<cdouble>().transpose() * rowAt(x, y);
    });
    return receivers;
}

MatrixXcd cellReceivers(const PhysicalScene& scene, const CellCoupling& coupling) {
    const PlanePoints cells = cellCentres(scene);
    return receiversOf(scene, scene.cells(), [&](double x, double y) {
        return teCouplingAt(coupling, scene.k0, x, y, cells);
    });
}

MatrixXcd faceReceivers(const PhysicalScene& scene, const CellCoupling& coupling) {
    const PlanePoints xs = xFaces(scene), ys = yFaces(scene);
    return receiversOf(scene, xs.x.size(), [&](double x, double y) {
        return teCouplingAt(coupling, scene.k0, x, y, xs, ys);
    });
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

TeContrastForm::TeContrastForm(const PhysicalScene& scene, const CellCoupling& coupling,
                               KrylovOptions krylov)
    : n_(scene.n),
      krylov_(krylov),
      g_(std::make_unique<TeOperator>(scene.n, scene.d, coupling, scene.k0, 2 * kBatch)),
      incident_(incidentAt(scene, cellCentres(scene), cellCentres(scene))),
      receivers_(cellReceivers(scene, coupling)) {}

void TeContrastForm::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                             MatrixXcd& out) const {
    g_->apply(contrastSources(chi, x), out);
    out = x - out;
}

MatrixXcd TeContrastForm::internalFields(const VectorXcd& eps) const {
    const VectorXcd chi = contrastOf(eps, n_);
    MatrixXcd e;
    bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(chi, in, out); },
        incident_, e, kBatch, krylov_);
    return e;
}

TeModel::TeModel(PhysicalScene scene, const KrylovOptions& krylov)
    : scene_(std::move(scene)),
      krylov_(krylov),
      coupling_(scene_.k0, scene_.a),
      g_(std::make_unique<TeFaceOperator>(scene_.n, scene_.d, coupling_, scene_.k0, 2 * kBatch)),
      single_(std::make_unique<TeFaceOperator>(scene_.n, scene_.d, coupling_, scene_.k0,
                                               2 * kFieldBatch)),
      incident_(incidentAt(scene_, xFaces(scene_), yFaces(scene_))),
      receivers_(faceReceivers(scene_, coupling_)) {}

const TeContrastForm& TeModel::contrastForm() const {
    std::call_once(contrastFormOnce_, [&] {
        contrastForm_ = std::make_unique<TeContrastForm>(scene_, coupling_, krylov_);
    });
    return *contrastForm_;
}

// kappa_f = (kappa_a + kappa_b) / 2 of the cells a and b on either side of face f.
VectorXcd TeModel::faceContrast(const VectorXcd& eps) const {
    contrastOf(eps, scene_.n);
    if ((eps.array() == cdouble(0)).any()) {
        throw Error("the permittivity map holds a zero");
    }
    const Index n = scene_.n, faces = this->faces();
    const VectorXcd kappa = 1.0 - eps.array().inverse();
    VectorXcd face = VectorXcd::Zero(2 * faces);
    for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j < n; ++j) {
            const cdouble half = kappa(i * n + j) / 2.0;
            face(i * (n + 1) + j) += half;
            face(i * (n + 1) + j + 1) += half;
            face(faces + i * n + j) += half;
            face(faces + (i + 1) * n + j) += half;
        }
    }
    return face;
}

void TeModel::applyScatteringOperator(const VectorXcd& kappa, const MatrixXcd& x,
                                      MatrixXcd& out) const {
    const MatrixXcd w = kappa.asDiagonal() * x;
    (x.cols() <= kFieldBatch ? *single_ : *g_).apply(w, out);
    out = x - w - out;
}

KrylovReport TeModel::solve(const VectorXcd& kappa, const MatrixXcd& b, MatrixXcd& x) const {
    return solve(kappa, b, x, kBatch, krylov_);
}

KrylovReport TeModel::solve(const VectorXcd& kappa, const MatrixXcd& b, MatrixXcd& x, Index batch,
                            const KrylovOptions& krylov) const {
    return bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(kappa, in, out); }, b, x,
        batch, krylov);
}

Scattering TeModel::scatter(const VectorXcd& eps) const {
    return scatterFrom(eps, MatrixXcd());
}

Scattering TeModel::scatterFrom(const VectorXcd& eps, MatrixXcd start) const {
    const VectorXcd kappa = faceContrast(eps);
    Scattering s{std::move(start), {}, {}};
    s.solve = solve(kappa, incident_, s.internal, kFieldBatch, krylov_);
    s.measured = receivers_ * (kappa.asDiagonal() * s.internal);
    return s;
}

MatrixXcd TeModel::field(const VectorXcd& eps) const {
    return solveAndKeep(eps, MatrixXcd());
}

// The kept map's own fields start where they end: the solve only checks them.
MatrixXcd TeModel::fieldNearLast(const VectorXcd& eps) const {
    return solveAndKeep(eps, kept_.last());
}

MatrixXcd TeModel::solveAndKeep(const VectorXcd& eps, MatrixXcd start) const {
    Scattering s = scatterFrom(eps, std::move(start));
    kept_.keep(eps, std::move(s.internal));
    return s.measured;
}

MatrixXcd TeModel::internalFields(const VectorXcd& eps) const {
    std::optional<MatrixXcd> kept = kept_.of(eps);
    return kept ? std::move(*kept) : scatter(eps).internal;
}

MatrixXcd TeModel::receiverRows(const VectorXcd& kappa) const {
    MatrixXcd u;
    solve(kappa, receivers_.transpose(), u);
    return u;
}

MatrixXcd TeModel::steeringRows(const VectorXcd& kappa) const {
    KrylovOptions steering = krylov_;
    steering.tolerance = std::max(krylov_.tolerance, kSteeringTolerance);
    MatrixXcd u = kept_.lastAdjoint();
    solve(kappa, receivers_.transpose(), u, kBatch, steering);
    kept_.keepAdjoint(u);
    return u;
}

// The faces of cell (i, j): its left and right x-faces, its top and bottom y-faces.
std::array<Index, 4> TeModel::facesOf(Index i, Index j) const {
    const Index n = scene_.n, left = i * (n + 1) + j, top = faces() + i * n + j;
    return {left, left + 1, top, top + n};
}

// Column n of J_v: sum over the faces f of cell n of u_f D_v(f) / (2 eps_n^2), u_f the receivers'
// u_m(f) (the column f of u^T).
void TeModel::jacobian(const VectorXcd& eps, MatrixXcd& j) const {
    const MatrixXcd d = internalFields(eps);
    const MatrixXcd ut = receiverRows(faceContrast(eps)).transpose();
    const Index m = receivers(), n = scene_.n;
    j.resize(m * incidences(), scene_.cells());
    parallelFor(scene_.cells(), [&](Index cell) {
        const std::array<Index, 4> f = facesOf(cell / n, cell % n);
        const cdouble e = eps(cell), scale = 1.0 / (2.0 * e * e);
        for (Index v = 0; v < incidences(); ++v) {
            j.col(cell).segment(v * m, m) =
                scale * (ut.col(f[0]) * d(f[0], v) + ut.col(f[1]) * d(f[1], v) +
                         ut.col(f[2]) * d(f[2], v) + ut.col(f[3]) * d(f[3], v));
        }
    });
}

FieldDerivative TeModel::derivative(const VectorXcd& eps) const {
    MatrixXcd d = internalFields(eps);
    FaceMap map{Eigen::Matrix<Index, Eigen::Dynamic, 4>(scene_.cells(), 4),
                (2.0 * eps.array().square()).inverse()};
    for (Index cell = 0; cell < scene_.cells(); ++cell) {
        const std::array<Index, 4> f = facesOf(cell / scene_.n, cell % scene_.n);
        map.faces.row(cell) << f[0], f[1], f[2], f[3];
    }
    return {steeringRows(faceContrast(eps)).transpose(), std::move(d), std::move(map)};
}

void TeModel::jacobian(const VectorXcd& eps, const std::vector<Index>& rows, MatrixXcd& j) const {
    const MatrixXcd d = internalFields(eps);
    const MatrixXcd ut = receiverRows(faceContrast(eps)).transpose();
    const Index m = receivers(), n = scene_.n;
    j.resize(static_cast<Index>(rows.size()), scene_.cells());
    parallelFor(scene_.cells(), [&](Index cell) {
        const std::array<Index, 4> f = facesOf(cell / n, cell % n);
        const cdouble e = eps(cell), scale = 1.0 / (2.0 * e * e);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Index r = rows[k] % m, v = rows[k] / m;
            j(static_cast<Index>(k), cell) =
                scale * (ut(r, f[0]) * d(f[0], v) + ut(r, f[1]) * d(f[1], v) +
                         ut(r, f[2]) * d(f[2], v) + ut(r, f[3]) * d(f[3], v));
        }
    });
}

}  // namespace korvane
