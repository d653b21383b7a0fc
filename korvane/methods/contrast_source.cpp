#include "korvane/methods/contrast_source.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "korvane/methods/backpropagation.h"
#include "korvane/regularisation/lambda_choice.h"

namespace korvane {

namespace {

using CellGrid = Eigen::Map<const MatrixXcd>;

constexpr int kStallWindow = 20;  // iterations

// The forward differences of a map along both axes of the grid, divided by the cells' side; 0
// beyond the last row or column.
struct Gradient {
    MatrixXcd along0, along1;  // n x n
};

Gradient gradientOf(const VectorXcd& map, Index n, double side) {
    const CellGrid grid(map.data(), n, n);
    Gradient g{MatrixXcd::Zero(n, n), MatrixXcd::Zero(n, n)};
    g.along0.topRows(n - 1) = (grid.bottomRows(n - 1) - grid.topRows(n - 1)) / side;
    g.along1.leftCols(n - 1) = (grid.rightCols(n - 1) - grid.leftCols(n - 1)) / side;
    return g;
}

// D^T y of the forward differences D, for the weighted gradient y of each axis.
VectorXcd divergenceOf(const MatrixXcd& y0, const MatrixXcd& y1, double side) {
    const Index n = y0.rows();
    MatrixXcd out = MatrixXcd::Zero(n, n);
    out.topRows(n - 1) -= y0.topRows(n - 1);
    out.bottomRows(n - 1) += y0.topRows(n - 1);
    out.leftCols(n - 1) -= y1.leftCols(n - 1);
    out.rightCols(n - 1) += y1.leftCols(n - 1);
    return out.reshaped() / side;
}

// diag(c) x with c on every component of the sources x.
MatrixXcd timesContrast(const VectorXcd& c, const MatrixXcd& x, Index components) {
    return onEachComponent(c, components).asDiagonal() * x;
}

// Re sum conj(a) .* b
double realInner(const MatrixXcd& a, const MatrixXcd& b) {
    return (a.conjugate().array() * b.array()).sum().real();
}

// The multiplicative factor's conjugate-gradient state, kept from one contrast step to the next.
struct MultiplicativeStep {
    VectorXcd gradient, preconditioned, direction;
};

// The alpha of least (a0 + a1 x + a2 x^2)(c0 + c1 x + c2 x^2): a root of its derivative, or 0.
double productMinimiser(double a0, double a1, double a2, double c0, double c1, double c2) {
    const auto product = [&](double x) {
        return (a0 + x * (a1 + x * a2)) * (c0 + x * (c1 + x * c2));
    };
    double best = 0, least = product(0);
    if (a2 * c2 > 0) {
        for (const double x :
             realCubicRoots(4 * a2 * c2, 3 * (a1 * c2 + a2 * c1), 2 * (a0 * c2 + a1 * c1 + a2 * c0),
                            a0 * c1 + a1 * c0)) {
            if (product(x) < least) {
                least = product(x);
                best = x;
            }
        }
    }
    return best;
}

// One step of (F_S + F_D(chi)) F_R(chi) from the last contrast, along the preconditioned
// Polak-Ribiere direction g / sum_v |E_v|^2.
VectorXcd multiplicativeContrast(const ContrastModel& model, const VectorXcd& chi,
                                 const MatrixXcd& w, const MatrixXcd& e, double dataError,
                                 double etaD, const ContrastOptions& options,
                                 MultiplicativeStep& step) {
    const Index n = model.scene().n;
    const double side = model.scene().d;
    const Index k = model.components();
    const MatrixXcd r = timesContrast(chi, e, k) - w;
    const double objectError = etaD * r.squaredNorm();
    const double delta2 = objectError / (side * side);
    const Gradient g = gradientOf(chi, n, side);
    // b^2 = 1 / (N (|grad chi|^2 + delta^2)), so that F_R(chi) = 1.
    const MatrixXd b2 =
        ((g.along0.cwiseAbs2() + g.along1.cwiseAbs2()).array() + delta2).inverse().matrix() /
        static_cast<double>(n * n);
    // Scaled before the components are summed, and divided by a real preconditioner, so that a TM
    // run rounds as one without components does.
    const VectorXcd objectGradient = summedOverComponents(
        VectorXcd(etaD * (r.array() * e.conjugate().array()).rowwise().sum()), k);
    const VectorXcd factorGradient =
        divergenceOf(b2.cwiseProduct(g.along0), b2.cwiseProduct(g.along1), side);
    VectorXcd gradient = objectGradient + (dataError + objectError) * factorGradient;
    if (!options.lossy) {
        gradient = gradient.real().cast<cdouble>();
    }
    const VectorXcd preconditioned = gradient.cwiseQuotient(
        summedOverComponents(VectorXd(e.cwiseAbs2().rowwise().sum()), k).cast<cdouble>());
    if (step.direction.size() == 0) {
        step.direction = preconditioned;
    } else {
        const double beta = realInner(gradient, preconditioned - step.preconditioned) /
                            realInner(step.gradient, step.preconditioned);
        step.direction = preconditioned + beta * step.direction;
    }
    step.gradient = gradient;
    step.preconditioned = preconditioned;
    // Along chi + alpha d both factors are quadratics in alpha.
    const MatrixXcd de = timesContrast(step.direction, e, k);
    const Gradient gd = gradientOf(step.direction, n, side);
    const double a1 = 2 * etaD * realInner(de, r), a2 = etaD * de.squaredNorm();
    const double c1 = 2 * (realInner(g.along0, b2.cast<cdouble>().cwiseProduct(gd.along0)) +
                           realInner(g.along1, b2.cast<cdouble>().cwiseProduct(gd.along1)));
    const double c2 = (b2.array() * (gd.along0.cwiseAbs2() + gd.along1.cwiseAbs2()).array()).sum();
    const double alpha = productMinimiser(dataError + objectError, a1, a2, 1.0, c1, c2);
    return boundedContrast(chi + alpha * step.direction, options);
}

// Whether the data misfit, still above the noise, fell by less than kStalled of itself over the
// last kStallWindow iterations: the sources fit what the data support and go on into their error.
bool stalledAboveNoise(const std::vector<double>& misfits, const ContrastOptions& options) {
    const auto count = static_cast<int>(misfits.size());
    if (!options.endWhereStalled || !options.noiseLevel || count <= kStallWindow) {
        return false;
    }
    const double now = misfits.back();
    return now > LambdaChoice::kDiscrepancy * *options.noiseLevel &&
           now > (1 - LambdaChoice::kStalled) *
                     misfits[static_cast<std::size_t>(count - 1 - kStallWindow)];
}

}  // namespace

std::vector<double> realCubicRoots(double c3, double c2, double c1, double c0) {
    // x = t - b / 3 turns x^3 + b x^2 + c x + d into t^3 + p t + q.
    const double b = c2 / c3, c = c1 / c3, d = c0 / c3;
    const double p = c - b * b / 3, q = 2 * b * b * b / 27 - b * c / 3 + d;
    const double shift = -b / 3;
    const double disc = q * q / 4 + p * p * p / 27;
    std::vector<double> roots;
    if (disc >= 0 || p >= 0) {
        const double s = std::sqrt(std::max(disc, 0.0));
        roots.push_back(std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) + shift);
    } else {
        const double m = 2 * std::sqrt(-p / 3);
        const double theta = std::acos(std::clamp(3 * q / (p * m), -1.0, 1.0)) / 3;
        for (int k = 0; k < 3; ++k) {
            roots.push_back(m * std::cos(theta - 2 * std::numbers::pi * k / 3) + shift);
        }
    }
    // One Newton step each against the rounding of the formula.
    for (double& x : roots) {
        const double value = ((x + b) * x + c) * x + d, slope = (3 * x + 2 * b) * x + c;
        if (slope != 0) {
            x -= value / slope;
        }
    }
    return roots;
}

ContrastResult contrastSourceIterations(const ContrastModel& model, const MatrixXcd& measured,
                                        const ContrastOptions& options, MatrixXcd w,
                                        ContrastUpdate update, const SourceProjector& project) {
    checkContrastRun(model, measured, options);
    const MatrixXcd& gs = model.receiverKernel();
    const MatrixXcd& incident = model.incident();
    const Index k = model.components();
    const MatrixXcd mask = measuredMask(model).cast<cdouble>();
    const MatrixXcd f = mask.cwiseProduct(measured);
    const double etaS = 1.0 / f.squaredNorm();
    MatrixXcd e = incident + domainField(model, w);
    VectorXcd chi = boundedContrast(contrastOfSources(w, e, k), options);
    MatrixXcd gradient, previous, direction;
    MultiplicativeStep contrastStep;
    // The data's residual, carried along with the sources' steps instead of formed afresh.
    MatrixXcd rho = f - mask.cwiseProduct(productToReceivers(gs, w));
    ContrastResult result{VectorXcd::Ones(chi.size()) + chi, 0, 1.0, false};
    std::vector<double> misfits;
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        if (iteration > 1 && options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        const double chiIncident = timesContrast(chi, incident, k).squaredNorm();
        const double etaD = chiIncident > 0 ? 1.0 / chiIncident : etaS;
        const MatrixXcd r = timesContrast(chi, e, k) - w;
        // The gradient of F with respect to conj(w).
        gradient = -etaS * adjointToCells(gs, rho) -
                   etaD * (r - adjointDomainField(model, timesContrast(chi.conjugate(), r, k)));
        if (project) {
            gradient = project(gradient);
        }
        if (iteration == 1) {
            direction = gradient;
        } else {
            const double beta = realInner(gradient, gradient - previous) / previous.squaredNorm();
            direction = gradient + beta * direction;
        }
        previous = gradient;
        // Along w_v + alpha_v d_v: rho_v - alpha_v G_S d_v and r_v - alpha_v (d_v - chi G d_v).
        const MatrixXcd gd = domainField(model, direction);
        const MatrixXcd s = mask.cwiseProduct(productToReceivers(gs, direction));
        const MatrixXcd t = direction - timesContrast(chi, gd, k);
        for (Index v = 0; v < w.cols(); ++v) {
            const double curvature = etaS * s.col(v).squaredNorm() + etaD * t.col(v).squaredNorm();
            if (curvature > 0) {
                const cdouble alpha =
                    (etaS * s.col(v).dot(rho.col(v)) + etaD * t.col(v).dot(r.col(v))) / curvature;
                w.col(v) += alpha * direction.col(v);
                e.col(v) += alpha * gd.col(v);
                rho.col(v) -= alpha * s.col(v);
            }
        }
        const double dataError = etaS * rho.squaredNorm();
        chi =
            update == ContrastUpdate::closedForm
                ? boundedContrast(contrastOfSources(w, e, k), options)
                : multiplicativeContrast(model, chi, w, e, dataError, etaD, options, contrastStep);
        const double objectError = etaD * (timesContrast(chi, e, k) - w).squaredNorm();
        result = {VectorXcd::Ones(chi.size()) + chi, iteration, std::sqrt(dataError), false};
        if (options.onIteration) {
            options.onIteration(
                {iteration, result.misfit, objectError, 1.0, dataError + objectError}, result.eps);
        }
        misfits.push_back(result.misfit);
        if (stalledAboveNoise(misfits, options)) {
            break;
        }
    }
    return result;
}

namespace {

// The sources of the options' start, or those of backpropagation.
MatrixXcd startingSources(const ContrastModel& model, const MatrixXcd& measured,
                          const ContrastOptions& options) {
    return options.start ? sourcesOf(model, *options.start)
                         : backpropagatedSources(model, measured);
}

}  // namespace

ContrastResult contrastSourceInversion(const ContrastModel& model, const MatrixXcd& measured,
                                       const ContrastOptions& options) {
    checkContrastRun(model, measured, options);
    return contrastSourceIterations(model, measured, options,
                                    startingSources(model, measured, options),
                                    ContrastUpdate::closedForm);
}

ContrastResult multiplicativeContrastSourceInversion(const ContrastModel& model,
                                                     const MatrixXcd& measured,
                                                     const ContrastOptions& options) {
    checkContrastRun(model, measured, options);
    return contrastSourceIterations(model, measured, options,
                                    startingSources(model, measured, options),
                                    ContrastUpdate::multiplicative);
}

}  // namespace korvane
