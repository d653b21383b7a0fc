#include "korvane/physical_model/physical_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

// Fields per FFT batch: sixteen incidences make four batches, two for each core.
constexpr Index kBatch = 4;
// The tolerance of the receivers' adjoint fields of a derivative, which only steers Gauss-Newton's
// steps (each trial's field is solved to the model's own): on a laboratory-size file 1e-7 in place
// of 1e-10 cut a tenth of the run and left the map the same to three digits.
constexpr double kSteeringTolerance = 1e-8;
// Cells per task of the Jacobian's products: the same blocks whatever the number of threads.
constexpr Index kCellBlock = 256;

Index cellBlocks(Index cells) {
    return (cells + kCellBlock - 1) / kCellBlock;
}

std::string shortText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

MatrixXcd productToReceivers(const MatrixXcd& a, const MatrixXcd& x) {
    const Index cells = a.cols();
    std::vector<MatrixXcd> terms(static_cast<std::size_t>(cellBlocks(cells)));
    parallelFor(cellBlocks(cells), [&](Index block) {
        const Index first = block * kCellBlock;
        const Index count = std::min(kCellBlock, cells - first);
        terms[static_cast<std::size_t>(block)].noalias() =
            a.middleCols(first, count) * x.middleRows(first, count);
    });
    MatrixXcd out = std::move(terms.front());
    for (std::size_t b = 1; b < terms.size(); ++b) {
        out += terms[b];
    }
    return out;
}

MatrixXcd adjointToCells(const MatrixXcd& a, const MatrixXcd& y) {
    const Index cells = a.cols();
    MatrixXcd out(cells, y.cols());
    parallelFor(cellBlocks(cells), [&](Index block) {
        const Index first = block * kCellBlock;
        const Index count = std::min(kCellBlock, cells - first);
        out.middleRows(first, count).noalias() = a.middleCols(first, count).adjoint() * y;
    });
    return out;
}

FieldDerivative::FieldDerivative(MatrixXcd rows, MatrixXcd internal)
    : rows_(std::move(rows)), internal_(std::move(internal)) {}

MatrixXcd FieldDerivative::times(const VectorXcd& p) const {
    return productToReceivers(rows_, p.asDiagonal() * internal_);
}

VectorXcd FieldDerivative::adjointTimes(const MatrixXcd& y) const {
    return internal_.conjugate().cwiseProduct(adjointToCells(rows_, y)).rowwise().sum();
}

VectorXd FieldDerivative::columnSquaredNorms(const MaskXb& mask) const {
    const MatrixXd measured = mask.size() == 0 ? MatrixXd::Ones(rows_.rows(), internal_.cols())
                                               : MatrixXd(mask.cast<double>().matrix());
    const MatrixXd perIncidence = rows_.cwiseAbs2().transpose() * measured;  // N x V
    return perIncidence.cwiseProduct(internal_.cwiseAbs2()).rowwise().sum();
}

PhysicalModel::PhysicalModel(PhysicalScene scene, const KrylovOptions& krylov)
    : scene_(std::move(scene)), krylov_(krylov), coupling_(scene_.k0, scene_.a) {
    const double d = scene_.d;
    g_ = makeGridConvolution(scene_.n, kBatch, [&](Index di, Index dj) {
        if (di == 0 && dj == 0) {
            return coupling_.self();
        }
        return coupling_.between(d * std::hypot(static_cast<double>(di), static_cast<double>(dj)));
    });
    gs_ = receiverCoupling(coupling_, scene_.xr, scene_.yr, scene_.xn, scene_.yn);
}

VectorXcd PhysicalModel::contrast(const VectorXcd& eps) const {
    return contrastOf(eps, scene_.n);
}

void PhysicalModel::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                            MatrixXcd& out) const {
    out.resize(x.rows(), x.cols());
    // The calling thread's fields, kept from one product to the next.
    // Spread over the threads batch by batch, but within a solve on the solve's thread alone.
    parallelFor((x.cols() + kBatch - 1) / kBatch, [&](Index batch) {
        thread_local MatrixXcd weighted, scattered;
        const Index first = batch * kBatch;
        const Index count = std::min(kBatch, x.cols() - first);
        weighted = chi.asDiagonal() * x.middleCols(first, count);
        g_->apply(weighted, scattered);
        out.middleCols(first, count) = x.middleCols(first, count) - scattered;
    });
}

KrylovReport PhysicalModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const {
    return solve(chi, b, x, krylov_);
}

KrylovReport PhysicalModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x,
                                  const KrylovOptions& krylov) const {
    return bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) { applyScatteringOperator(chi, in, out); }, b, x,
        kBatch, krylov);
}

Scattering PhysicalModel::scatter(const VectorXcd& eps) const {
    const VectorXcd chi = contrast(eps);
    Scattering s;
    s.solve = solve(chi, scene_.incident, s.internal);
    s.measured = gs_ * (chi.asDiagonal() * s.internal);
    return s;
}

MatrixXcd PhysicalModel::keptField(const VectorXcd& eps, MatrixXcd start) const {
    const VectorXcd chi = contrast(eps);
    solve(chi, scene_.incident, start);
    MatrixXcd measured = gs_ * (chi.asDiagonal() * start);
    kept_.keep(eps, std::move(start));
    return measured;
}

MatrixXcd PhysicalModel::field(const VectorXcd& eps) const {
    return keptField(eps, MatrixXcd());
}

MatrixXcd PhysicalModel::fieldNearLast(const VectorXcd& eps) const {
    return keptField(eps, kept_.last());
}

MatrixXcd PhysicalModel::internalFields(const VectorXcd& eps) const {
    std::optional<MatrixXcd> kept = kept_.of(eps);
    return kept ? std::move(*kept) : scatter(eps).internal;
}

// N x M, column m the transposed row m of G_S (I - diag(chi) G)^-1.
MatrixXcd PhysicalModel::receiverRows(const VectorXcd& chi) const {
    MatrixXcd w;
    solve(chi, gs_.transpose(), w);
    return w;
}

FieldDerivative PhysicalModel::derivative(const VectorXcd& eps) const {
    const VectorXcd chi = contrast(eps);
    MatrixXcd internal = internalFields(eps);
    MatrixXcd w = kept_.lastAdjoint();
    KrylovOptions steering = krylov_;
    steering.tolerance = std::max(krylov_.tolerance, kSteeringTolerance);
    solve(chi, gs_.transpose(), w, steering);
    kept_.keepAdjoint(w);
    return {w.transpose(), std::move(internal)};
}

void PhysicalModel::jacobian(const VectorXcd& eps, MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd rows = receiverRows(chi).transpose();  // M x N
    const Index m = receivers();
    j.resize(m * incidences(), scene_.cells());
    // Column n of J_v is E_v(n) times column n of rows: filled column by column, in memory order.
    parallelFor(scene_.cells(), [&](Index n) {
        for (Index v = 0; v < incidences(); ++v) {
            j.col(n).segment(v * m, m) = rows.col(n) * internal(n, v);
        }
    });
}

void PhysicalModel::jacobian(const VectorXcd& eps, const std::vector<Index>& rows,
                             MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd w = receiverRows(chi);
    const Index m = receivers();
    j.resize(static_cast<Index>(rows.size()), scene_.cells());
    parallelFor(scene_.cells(), [&](Index n) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            j(static_cast<Index>(k), n) = w(n, rows[k] % m) * internal(n, rows[k] / m);
        }
    });
}

void checkFieldRange(const PhysicalModel& model) {
    const PhysicalScene& s = model.scene();
    const auto wavelengthsAway = [&](double x, double y) {
        return std::hypot(x - s.layout.cx, y - s.layout.cy) / s.settings.wavelength;
    };
    double farthest = 0;
    for (Index m = 0; m < s.receivers(); ++m) {
        farthest = std::max(farthest, wavelengthsAway(s.xr(m), s.yr(m)));
    }
    for (const Transmitter& t : s.layout.transmitters) {
        if (t.kind == Source::lineSource) {
            farthest = std::max(farthest, wavelengthsAway(t.x, t.y));
        }
    }
    if (!(farthest <= kFarthest)) {
        throw Error("the receivers or sources lie " + shortText(farthest) +
                    " wavelengths from the domain; at most 1e6 keep the field's phase exact");
    }
    const double envelope =
        (model.receiverKernel() * s.incident * (s.settings.upper - 1.0)).squaredNorm();
    if (!std::isfinite(100 * envelope) || !(envelope >= DBL_MIN)) {
        throw Error("the scattered field leaves the range of a double: a domain of side " +
                    shortText(s.settings.side) + " is out of proportion to the wavelength " +
                    shortText(s.settings.wavelength));
    }
}

}  // namespace korvane
