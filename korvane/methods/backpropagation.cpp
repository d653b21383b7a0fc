#include "korvane/methods/backpropagation.h"

#include <string>
#include <vector>

#include "korvane/frame/shapes.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/singular_system.h"

namespace korvane {

namespace {

// The values of an M x V matrix that the scene's mask says were measured, the others 0.
MatrixXcd onMeasuredValues(const ContrastModel& model, const MatrixXcd& values) {
    const MaskXb& mask = model.scene().layout.measured;
    return mask.size() == 0 ? values : MatrixXcd(mask.select(values.array(), cdouble(0)));
}

// The measured field with the values of receivers that did not measure taken as 0, after checking
// its shape; raises korvane::Error when the measured values are zero or not finite.
MatrixXcd maskedMeasurement(const ContrastModel& model, const MatrixXcd& measured) {
    requireSameShape(model.receivers(), model.incidences(), measured.rows(), measured.cols(),
                     "measured");
    MatrixXcd kept = onMeasuredValues(model, measured);
    if (!(kept.norm() > 0) || !kept.allFinite()) {
        throw Error("the measured field must be finite and not zero");
    }
    return kept;
}

}  // namespace

MatrixXcd backpropagatedSources(const ContrastModel& model, const MatrixXcd& measured) {
    const MatrixXcd& gs = model.receiverKernel();
    const MatrixXcd back = gs.adjoint() * maskedMeasurement(model, measured);  // N x V, G_S^H f_v
    const MatrixXcd forth = onMeasuredValues(model, gs * back);  // M x V, P G_S G_S^H f_v
    MatrixXcd w(back.rows(), back.cols());
    for (Index v = 0; v < back.cols(); ++v) {
        const double norm = forth.col(v).squaredNorm();
        // gamma_v = ||G_S^H f_v||^2 / ||P G_S G_S^H f_v||^2; no source where the data are zero.
        const double gamma = norm > 0 ? back.col(v).squaredNorm() / norm : 0.0;
        w.col(v) = gamma * back.col(v);
    }
    return w;
}

VectorXcd contrastOfSources(const MatrixXcd& w, const MatrixXcd& total, Index components) {
    const VectorXcd numerator = summedOverComponents(
        VectorXcd((w.array() * total.array().conjugate()).rowwise().sum()), components);
    // A real denominator: Eigen divides by a complex vector with another rounding than by a
    // real one cast, and TM's maps keep their last bits.
    const VectorXd denominator =
        summedOverComponents(VectorXd(total.cwiseAbs2().rowwise().sum()), components);
    return numerator.cwiseQuotient(denominator.cast<cdouble>());
}

VectorXcd backpropagation(const PhysicalModel& model, const MatrixXcd& measured) {
    const MatrixXcd w = backpropagatedSources(model, measured);
    // G w = w - (I - G diag(1)) w.
    MatrixXcd rest;
    model.applyScatteringOperator(VectorXcd::Ones(w.rows()), w, rest);
    return contrastOfSources(w, model.scene().incident + (w - rest));
}

VectorXd linearSampling(const PhysicalModel& model, const MatrixXcd& measured) {
    const PhysicalScene& s = model.scene();
    const SingularSystem<MatrixXcd> svd = singularSystem(maskedMeasurement(model, measured));
    const VectorXd& sv = svd.s;
    const double alpha = std::pow(kLsmAlpha * sv(0), 2);
    // ||g_z||^2 = sum_i (s_i / (s_i^2 + alpha))^2 |u_i^H phi_z|^2.
    const VectorXd filter = sv.array() / (sv.array().square() + alpha);
    VectorXd indicator(s.cells());
    parallelFor(s.cells(), [&](Index c) {
        Eigen::VectorXcd phi(s.receivers());
        for (Index m = 0; m < s.receivers(); ++m) {
            phi(m) =
                -(j / 4.0) * hankel2(0, s.k0 * std::hypot(s.xr(m) - s.xn(c), s.yr(m) - s.yn(c)));
        }
        const Eigen::VectorXcd projected = svd.u.adjoint() * phi;
        indicator(c) = 1.0 / (filter.array() * projected.array().abs()).matrix().norm();
    });
    return indicator / indicator.maxCoeff();
}

VectorXd combinedIndicator(const std::vector<VectorXd>& indicators) {
    if (indicators.empty()) {
        throw Error("the combined indicator needs at least one frequency's indicator");
    }
    const Index cells = indicators.front().size();
    Eigen::ArrayXd inverseSquares = Eigen::ArrayXd::Zero(cells);
    for (const VectorXd& indicator : indicators) {
        if (indicator.size() != cells) {
            throw Error("the frequencies' indicators must have one size, " + std::to_string(cells) +
                        " cells, not " + std::to_string(indicator.size()));
        }
        if (!indicator.allFinite() || !(indicator.minCoeff() > 0)) {
            throw Error("an indicator's values must be finite numbers above 0");
        }
        inverseSquares += (indicator.maxCoeff() / indicator.array()).square();
    }
    const VectorXd combined =
        (inverseSquares / static_cast<double>(indicators.size())).rsqrt().matrix();
    return combined / combined.maxCoeff();
}

}  // namespace korvane
