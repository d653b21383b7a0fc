/*
 * Lets the contrast-source methods run one code path on either polarisation, and supplies the
 * steps they share. A run is checked first, since the later functions do not test shapes or bounds
 * themselves. Sources and fields stack their components in blocks of N rows, so a contrast of N
 * cells is repeated before it multiplies them and per-component values are summed back to N. The
 * domain operator and its adjoint are both derived from the model's one scattering product.
 */
#include "korvane/methods/contrast_run.h"

#include <cmath>
#include <string>

#include "korvane/frame/shapes.h"

namespace korvane {

// A pointer dynamic_cast gives null on a mismatch, so the two casts pick the polarisation. Only
// the address is kept: the model must outlive this object.
ContrastModel::ContrastModel(const FieldModel& model)
    : tm_(dynamic_cast<const PhysicalModel*>(&model)), te_(dynamic_cast<const TeModel*>(&model)) {
    if (tm_ == nullptr && te_ == nullptr) {
        throw Error("the contrast-source methods take the TM or the TE physical model");
    }
}

void ContrastModel::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                            MatrixXcd& out) const {
    if (te_) {
        te_->contrastForm().applyScatteringOperator(chi, x, out);
    } else {
        tm_->applyScatteringOperator(chi, x, out);
    }
}

MatrixXcd ContrastModel::internalFields(const VectorXcd& eps) const {
    return te_ ? te_->contrastForm().internalFields(eps) : tm_->scatter(eps).internal;
}

// Two cells [a, b] with 2 components give [a, b, a, b].
VectorXcd onEachComponent(const VectorXcd& chi, Index components) {
    return chi.replicate(components, 1);
}

VectorXcd summedOverComponents(const VectorXcd& values, Index components) {
    // Column-major reshaping puts each component in its own column: [1, 2, 3, 4] with 2 components
    // gives [4, 6].
    return values.reshaped(values.size() / components, components).rowwise().sum();
}

VectorXd summedOverComponents(const VectorXd& values, Index components) {
    return values.reshaped(values.size() / components, components).rowwise().sum();
}

void checkContrastRun(const ContrastModel& model, const MatrixXcd& measured,
                      const ContrastOptions& options) {
    requireSameShape(model.receivers(), model.incidences(), measured.rows(), measured.cols(),
                     "measured");
    if (!measured.allFinite() || !(measured.norm() > 0)) {
        throw Error("the measured field must be finite and not zero");
    }
    // Negated comparisons also reject NaN, for which every ordering test is false.
    if (!(options.upper > 1) || !std::isfinite(options.upper) || !(options.upperLoss >= 0) ||
        !std::isfinite(options.upperLoss)) {
        throw Error("the bounds must be 1 < upper and 0 <= upper loss, finite numbers");
    }
    if (options.maxIterations < 1) {
        throw Error("a method needs at least 1 iteration, not " +
                    std::to_string(options.maxIterations));
    }
    if (options.start &&
        (options.start->size() != model.scene().cells() || !options.start->allFinite())) {
        throw Error("the start must hold " + std::to_string(model.scene().cells()) +
                    " finite permittivities");
    }
}

VectorXcd boundedContrast(const VectorXcd& chi, const ContrastOptions& options) {
    // With upper = 4, a real part of 5 becomes 3 and one of -0.5 becomes 0.
    const VectorXd real = chi.real().cwiseMax(0.0).cwiseMin(options.upper - 1.0);
    // Loss is minus the imaginary part, so a positive imaginary part is cut to 0.
    const VectorXd loss = options.lossy
                              ? VectorXd((-chi.imag()).cwiseMax(0.0).cwiseMin(options.upperLoss))
                              : VectorXd::Zero(chi.size());
    return real.cast<cdouble>() - j * loss.cast<cdouble>();
}

MatrixXcd sourcesOf(const ContrastModel& model, const VectorXcd& eps) {
    const VectorXcd chi = eps.array() - 1.0;
    return onEachComponent(chi, model.components()).asDiagonal() * model.internalFields(eps);
}

MatrixXd measuredMask(const ContrastModel& model) {
    const MaskXb& measured = model.scene().layout.measured;
    // An empty mask means that every receiver measured every transmitter.
    if (measured.size() == 0) {
        return MatrixXd::Ones(model.receivers(), model.incidences());
    }
    return measured.cast<double>().matrix();
}

MatrixXcd domainField(const ContrastModel& model, const MatrixXcd& x) {
    // (I - G diag(1)) x = x - G x.
    MatrixXcd rest;
    model.applyScatteringOperator(VectorXcd::Ones(model.scene().cells()), x, rest);
    return x - rest;
}

MatrixXcd adjointDomainField(const ContrastModel& model, const MatrixXcd& y) {
    // Relies on G equalling its transpose; otherwise sourceGradient would get a wrong gradient.
    return domainField(model, y.conjugate()).conjugate();
}

}  // namespace korvane
