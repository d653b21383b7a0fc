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

// The cells about a face: rows x cols of them, 3 x 4 about an x-face and 4 x 3 about a y-face,
// the two cells it parts in the middle (first, second), a place outside the mesh holding the
// background's eps 1 (cell -1). sobel holds the weights of the two cells' Sobel gradients of eps
// summed (x across the columns, y up the rows).
struct FaceBlock {
    static constexpr int kCells = 12;
    std::array<Index, kCells> cell;
    std::array<cdouble, kCells> eps;
    std::array<Eigen::Vector2d, kCells> sobel;
    int first, second;
};

FaceBlock blockAbout(const VectorXcd& eps, Index n, Index top, Index left, int cols, int first,
                     int second) {
    FaceBlock b{};
    for (int k = 0; k < FaceBlock::kCells; ++k) {
        const Index row = top + k / cols, col = left + k % cols;
        const bool inside = row >= 0 && row < n && col >= 0 && col < n;
        b.cell[k] = inside ? row * n + col : -1;
        b.eps[k] = inside ? eps(row * n + col) : cdouble(1.0);
        b.sobel[k].setZero();
    }
    for (const int centre : {first, second}) {
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
                Eigen::Vector2d& w = b.sobel[centre + dr * cols + dc];
                w.x() += dc * (2 - std::abs(dr));
                w.y() -= dr * (2 - std::abs(dc));
            }
        }
    }
    b.first = first;
    b.second = second;
    return b;
}

// A face's contrast K = I - eps_eff^-1 read from the map as the mixture of two materials, the
// block's extremes eps_hi and eps_lo (by their real parts), that gives the mean eps of the two
// cells over the face's square, their interface normal to the Sobel gradient g:
//   eps_eff^-1 = <1/eps> P + <eps>^-1 (I - P),  P = g g^T / g^T g,
//   <eps> = (eps_a + eps_b) / 2,  <1/eps> = (eps_hi + eps_lo - <eps>) / (eps_hi eps_lo),
// so K = (1 - 1 / <eps>) I - delta P, delta = (eps_hi - <eps>)(<eps> - eps_lo) / (<eps> eps_hi
// eps_lo): the harmonic mean across the interface, the arithmetic along it. A face between cells
// of one value, or between the block's two values along a straight edge of cells, keeps the
// mean of the two cells' 1 - 1 / eps. Holds K along the face's own axis and K_xy, with their
// slopes in the block's cells.
struct FaceTerms {
    cdouble normal, xy;
    std::array<cdouble, FaceBlock::kCells> dNormal, dXy;
};

FaceTerms faceTerms(const FaceBlock& b, int axis) {
    int hi = 0, lo = 0;
    for (int k = 1; k < FaceBlock::kCells; ++k) {
        hi = b.eps[k].real() > b.eps[hi].real() ? k : hi;
        lo = b.eps[k].real() < b.eps[lo].real() ? k : lo;
    }
    const cdouble eh = b.eps[hi], el = b.eps[lo];
    const cdouble mean = (b.eps[b.first] + b.eps[b.second]) / 2.0;
    if (mean == cdouble(0)) {
        throw Error("the permittivity map holds two neighbouring cells whose values sum to zero");
    }
    const cdouble inverse = 1.0 / mean;
    const cdouble delta = (eh - mean) * (mean - el) / (mean * eh * el);
    Eigen::Vector2cd g = Eigen::Vector2cd::Zero();
    for (int k = 0; k < FaceBlock::kCells; ++k) {
        g += b.sobel[k] * b.eps[k];
    }
    const cdouble s = g(0) * g(0) + g(1) * g(1);
    // Where g vanishes the interface is taken along the face, as the mean of 1 / eps takes it.
    const bool flat = std::abs(s) <= 1e-6 * g.squaredNorm();
    const auto projector = [&](int r, int c) -> cdouble {
        return flat ? cdouble(r == axis && c == axis ? 1.0 : 0.0) : g(r) * g(c) / s;
    };
    const cdouble pn = projector(axis, axis), pxy = projector(0, 1);
    FaceTerms t{1.0 - inverse - delta * pn, -delta * pxy, {}, {}};
    for (int k = 0; k < FaceBlock::kCells; ++k) {
        const double dMean = (k == b.first ? 0.5 : 0.0) + (k == b.second ? 0.5 : 0.0);
        const cdouble dInverse = -inverse * inverse * dMean;
        const cdouble dDelta = (k == hi ? (mean - el) / (eh * eh * el) : 0.0) +
                               (k == lo ? (mean - eh) / (eh * el * el) : 0.0) +
                               (inverse * inverse - 1.0 / (eh * el)) * dMean;
        cdouble dPn = 0, dPxy = 0;
        if (!flat) {
            const Eigen::Vector2d& dg = b.sobel[k];
            const cdouble gdg = g(0) * dg(0) + g(1) * dg(1);
            dPn = (2.0 * dg(axis) * g(axis) - 2.0 * pn * gdg) / s;
            dPxy = (dg(0) * g(1) + g(0) * dg(1) - 2.0 * pxy * gdg) / s;
        }
        t.dNormal[k] = -dInverse - dDelta * pn - delta * dPn;
        t.dXy[k] = -dDelta * pxy - delta * dPxy;
    }
    return t;
}

// The blocks of the x-faces (the left faces of the cells and the last column's right ones, row
// by row), then of the y-faces (the top faces and the last row's bottom ones).
std::vector<FaceBlock> faceBlocks(const VectorXcd& eps, Index n) {
    std::vector<FaceBlock> blocks;
    blocks.reserve(static_cast<std::size_t>(2 * n * (n + 1)));
    for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j <= n; ++j) {
            blocks.push_back(blockAbout(eps, n, i - 1, j - 2, 4, 5, 6));
        }
    }
    for (Index i = 0; i <= n; ++i) {
        for (Index j = 0; j < n; ++j) {
            blocks.push_back(blockAbout(eps, n, i - 2, j - 1, 3, 4, 7));
        }
    }
    return blocks;
}

std::vector<FaceTerms> faceTermsOf(const std::vector<FaceBlock>& blocks, Index n) {
    const Index xFaces = n * (n + 1);
    std::vector<FaceTerms> terms(blocks.size());
    parallelFor(static_cast<Index>(blocks.size()), [&](Index f) {
        terms[static_cast<std::size_t>(f)] =
            faceTerms(blocks[static_cast<std::size_t>(f)], f < xFaces ? 0 : 1);
    });
    return terms;
}

// The pairs of faces that K couples: every face with itself, then cell by cell its left and right
// x-faces with its top and bottom y-faces, the coupling of D_y's mean about an x-face into w_x and
// of D_x's about a y-face into w_y.
Eigen::Matrix<Index, Eigen::Dynamic, 2> facePairs(Index n) {
    const Index faces = n * (n + 1);
    Eigen::Matrix<Index, Eigen::Dynamic, 2> pairs(2 * faces + 4 * n * n, 2);
    for (Index f = 0; f < 2 * faces; ++f) {
        pairs.row(f) << f, f;
    }
    Index k = 2 * faces;
    for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j < n; ++j) {
            const Index left = i * (n + 1) + j, top = faces + i * n + j;
            for (const Index x : {left, left + 1}) {
                for (const Index y : {top, top + n}) {
                    pairs.row(k++) << x, y;
                }
            }
        }
    }
    return pairs;
}

// K(f, f) = K_nn(f); K(f, g) = K(g, f) = (K_xy(f) + K_xy(g)) / 8 between an x-face and a y-face,
// w_x = K_xx D_x + K_xy mean(D_y) about it made symmetric.
FaceContrast contrastMatrix(const std::vector<FaceTerms>& terms,
                            const Eigen::Matrix<Index, Eigen::Dynamic, 2>& pairs) {
    std::vector<Eigen::Triplet<cdouble>> entries;
    entries.reserve(static_cast<std::size_t>(2 * pairs.rows()));
    for (Index k = 0; k < pairs.rows(); ++k) {
        const Index f = pairs(k, 0), g = pairs(k, 1);
        const cdouble value =
            f == g
                ? terms[static_cast<std::size_t>(f)].normal
                : (terms[static_cast<std::size_t>(f)].xy + terms[static_cast<std::size_t>(g)].xy) /
                      8.0;
        if (value == cdouble(0)) {  // the background's faces, and the couplings of uniform cells
            continue;
        }
        entries.emplace_back(f, g, value);
        if (g != f) {
            entries.emplace_back(g, f, value);
        }
    }
    const auto size = static_cast<Index>(terms.size());
    FaceContrast k(size, size);
    k.setFromTriplets(entries.begin(), entries.end());
    return k;
}

// slopes(k, n) = d K(f, g) / d eps_n of pair k = (f, g), from the slopes of the two faces' terms
// in the cells of their blocks.
SparseMatrixXcd contrastSlopes(const std::vector<FaceBlock>& blocks,
                               const std::vector<FaceTerms>& terms,
                               const Eigen::Matrix<Index, Eigen::Dynamic, 2>& pairs, Index cells) {
    std::vector<Eigen::Triplet<cdouble>> entries;
    const auto add = [&](Index k, Index face, double share, bool diagonal) {
        const FaceBlock& b = blocks[static_cast<std::size_t>(face)];
        const FaceTerms& t = terms[static_cast<std::size_t>(face)];
        for (int c = 0; c < FaceBlock::kCells; ++c) {
            const cdouble slope = share * (diagonal ? t.dNormal[c] : t.dXy[c]);
            if (b.cell[c] >= 0 && slope != cdouble(0)) {
                entries.emplace_back(k, b.cell[c], slope);
            }
        }
    };
    for (Index k = 0; k < pairs.rows(); ++k) {
        const Index f = pairs(k, 0), g = pairs(k, 1);
        if (f == g) {
            add(k, f, 1.0, true);
        } else {
            add(k, f, 0.125, false);
            add(k, g, 0.125, false);
        }
    }
    SparseMatrixXcd slopes(pairs.rows(), cells);
    slopes.setFromTriplets(entries.begin(), entries.end());
    return slopes;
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

FaceContrast TeModel::faceContrast(const VectorXcd& eps) const {
    checkMap(eps);
    return contrastMatrix(faceTermsOf(faceBlocks(eps, scene_.n), scene_.n), facePairs(scene_.n));
}

void TeModel::checkMap(const VectorXcd& eps) const {
    contrastOf(eps, scene_.n);
    if ((eps.array() == cdouble(0)).any()) {
        throw Error("the permittivity map holds a zero");
    }
}

void TeModel::applyScatteringOperator(const FaceContrast& kappa, const MatrixXcd& x,
                                      MatrixXcd& out) const {
    const MatrixXcd w = kappa * x;
    (x.cols() <= kFieldBatch ? *single_ : *g_).apply(w, out);
    out = x - w - out;
}

KrylovReport TeModel::solve(const FaceContrast& kappa, const MatrixXcd& b, MatrixXcd& x) const {
    return solve(kappa, b, x, kBatch, krylov_);
}

KrylovReport TeModel::solve(const FaceContrast& kappa, const MatrixXcd& b, MatrixXcd& x,
                            Index batch, const KrylovOptions& krylov) const {
    return bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(kappa, in, out); }, b, x,
        batch, krylov);
}

Scattering TeModel::scatter(const VectorXcd& eps) const {
    return scatterFrom(eps, MatrixXcd());
}

Scattering TeModel::scatterFrom(const VectorXcd& eps, MatrixXcd start) const {
    const FaceContrast kappa = faceContrast(eps);
    Scattering s{std::move(start), {}, {}};
    s.solve = solve(kappa, incident_, s.internal, kFieldBatch, krylov_);
    s.measured = receivers_ * (kappa * s.internal);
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

MatrixXcd TeModel::receiverRows(const FaceContrast& kappa) const {
    MatrixXcd u;
    solve(kappa, receivers_.transpose(), u);
    return u;
}

MatrixXcd TeModel::steeringRows(const FaceContrast& kappa) const {
    KrylovOptions steering = krylov_;
    steering.tolerance = std::max(krylov_.tolerance, kSteeringTolerance);
    MatrixXcd u = kept_.lastAdjoint();
    solve(kappa, receivers_.transpose(), u, kBatch, steering);
    kept_.keepAdjoint(u);
    return u;
}

// Column n of J_v: u^T dK_n D_v, u the receivers' u_m by column.
void TeModel::jacobian(const VectorXcd& eps, MatrixXcd& j) const {
    const FieldDerivative d = exactDerivative(eps);
    j.resize(receivers() * incidences(), scene_.cells());
    parallelFor(scene_.cells(), [&](Index cell) {
        const MatrixXcd column = d.faceColumn(cell);
        j.col(cell) = Eigen::Map<const VectorXcd>(column.data(), column.size());
    });
}

TeModel::FaceReading TeModel::readFaces(const VectorXcd& eps) const {
    const std::vector<FaceBlock> blocks = faceBlocks(eps, scene_.n);
    const std::vector<FaceTerms> terms = faceTermsOf(blocks, scene_.n);
    FaceMap map{facePairs(scene_.n), {}};
    map.slopes = contrastSlopes(blocks, terms, map.pairs, scene_.cells());
    FaceContrast kappa = contrastMatrix(terms, map.pairs);
    return {std::move(kappa), std::move(map)};
}

FieldDerivative TeModel::derivative(const VectorXcd& eps) const {
    MatrixXcd d = internalFields(eps);
    FaceReading faces = readFaces(eps);
    return {steeringRows(faces.kappa).transpose(), std::move(d), std::move(faces.map)};
}

FieldDerivative TeModel::exactDerivative(const VectorXcd& eps) const {
    MatrixXcd d = internalFields(eps);
    FaceReading faces = readFaces(eps);
    return {receiverRows(faces.kappa).transpose(), std::move(d), std::move(faces.map)};
}

void TeModel::jacobian(const VectorXcd& eps, const std::vector<Index>& rows, MatrixXcd& j) const {
    const FieldDerivative d = exactDerivative(eps);
    const Index m = receivers();
    j.resize(static_cast<Index>(rows.size()), scene_.cells());
    parallelFor(scene_.cells(), [&](Index cell) {
        const MatrixXcd column = d.faceColumn(cell);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            j(static_cast<Index>(k), cell) = column(rows[k] % m, rows[k] / m);
        }
    });
}

}  // namespace korvane
