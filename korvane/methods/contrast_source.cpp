#include "korvane/methods/contrast_source.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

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

// One polarisation's part of a run: its data, its sources w, their total fields e and the data's
// residual rho (carried along with the sources' steps instead of formed afresh), and the weight of
// its object error.
struct SourcePart {
    ContrastModel model;
    Index k = model.components();
    MatrixXcd mask{}, f{};
    double etaS = 0;
    MatrixXcd w{}, e{}, rho{};
    double etaD = 0;
    // eta_D over the first part's: 1 for a run of one polarisation.
    double weight = 1;
    MatrixXcd r{}, gradient{}, previous{}, direction{};
};

// The sum over the parts of term(part), from the first one's: a run of one polarisation rounds as
// it did before there were several.
template <class Term>
std::invoke_result_t<Term, const SourcePart&> summedOverParts(const std::vector<SourcePart>& parts,
                                                              const Term& term) {
    std::invoke_result_t<Term, const SourcePart&> sum = term(parts.front());
    for (std::size_t p = 1; p < parts.size(); ++p) {
        sum += term(parts[p]);
    }
    return sum;
}

// eta_D = 1 / sum_v ||chi E_inc,v||^2 of every part at the contrast chi (eta_S where that is 0),
// and each one's weight relative to the first's.
void weighObjects(std::vector<SourcePart>& parts, const VectorXcd& chi) {
    for (SourcePart& p : parts) {
        const double chiIncident = timesContrast(chi, p.model.incident(), p.k).squaredNorm();
        p.etaD = chiIncident > 0 ? 1.0 / chiIncident : p.etaS;
        p.weight = p.etaD / parts.front().etaD;
    }
}

// sum_p a_p sum_v |E_p,v|^2 of every cell, summed over the components, with the parts' weights a_p.
VectorXd fieldWeights(const std::vector<SourcePart>& parts) {
    return summedOverParts(parts, [](const SourcePart& p) -> VectorXd {
        return p.weight * summedOverComponents(VectorXd(p.e.cwiseAbs2().rowwise().sum()), p.k);
    });
}

// chi = sum_p a_p sum_v w_v conj(E_v) / sum_p a_p sum_v |E_v|^2 with the parts' weights a_p,
// summed over the sources' components: the minimiser of the object errors. A real denominator,
// as contrastOfSources has.
VectorXcd contrastOfParts(const std::vector<SourcePart>& parts) {
    const VectorXcd numerator = summedOverParts(parts, [](const SourcePart& p) -> VectorXcd {
        return p.weight *
               summedOverComponents(
                   VectorXcd((p.w.array() * p.e.array().conjugate()).rowwise().sum()), p.k);
    });
    return numerator.cwiseQuotient(fieldWeights(parts).cast<cdouble>());
}

// One step of (F_S + F_D(chi)) F_R(chi) from the last contrast, along the preconditioned
// Polak-Ribiere direction g / sum_p a_p sum_v |E_p,v|^2.
VectorXcd multiplicativeContrast(std::vector<SourcePart>& parts, const VectorXcd& chi,
                                 double dataError, const ContrastOptions& options,
                                 MultiplicativeStep& step) {
    const Index n = parts.front().model.scene().n;
    const double side = parts.front().model.scene().d;
    for (SourcePart& p : parts) {
        p.r = timesContrast(chi, p.e, p.k) - p.w;
    }
    const double objectError =
        summedOverParts(parts, [](const SourcePart& p) { return p.etaD * p.r.squaredNorm(); });
    // The polarisations' mean object error: a run of the same data twice steers as one of them.
    const double delta2 = objectError / static_cast<double>(parts.size()) / (side * side);
    const Gradient g = gradientOf(chi, n, side);
    // b^2 = 1 / (N (|grad chi|^2 + delta^2)), so that F_R(chi) = 1.
    const MatrixXd b2 =
        ((g.along0.cwiseAbs2() + g.along1.cwiseAbs2()).array() + delta2).inverse().matrix() /
        static_cast<double>(n * n);
    // Scaled before the components are summed, and divided by a real preconditioner, so that a TM
    // run rounds as one without components does.
    const VectorXcd objectGradient = summedOverParts(parts, [](const SourcePart& p) -> VectorXcd {
        return summedOverComponents(
            VectorXcd(p.etaD * (p.r.array() * p.e.conjugate().array()).rowwise().sum()), p.k);
    });
    const VectorXcd factorGradient =
        divergenceOf(b2.cwiseProduct(g.along0), b2.cwiseProduct(g.along1), side);
    VectorXcd gradient = objectGradient + (dataError + objectError) * factorGradient;
    if (!options.lossy) {
        gradient = gradient.real().cast<cdouble>();
    }
    const VectorXcd preconditioned = gradient.cwiseQuotient(fieldWeights(parts).cast<cdouble>());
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
    const double a1 = summedOverParts(parts, [&](const SourcePart& p) {
        return 2 * p.etaD * realInner(timesContrast(step.direction, p.e, p.k), p.r);
    });
    const double a2 = summedOverParts(parts, [&](const SourcePart& p) {
        return p.etaD * timesContrast(step.direction, p.e, p.k).squaredNorm();
    });
    const Gradient gd = gradientOf(step.direction, n, side);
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
                                        const ContrastOptions& options, MatrixXcd start,
                                        ContrastUpdate update, const SourceProjector& project) {
    return contrastSourceIterations({{model, measured}}, options, {std::move(start)}, update,
                                    project);
}

namespace {

void checkPolarisationRun(const std::vector<PolarisationData>& data, const ContrastOptions& options,
                          const std::vector<MatrixXcd>& start) {
    if (data.empty() || start.size() != data.size()) {
        throw Error(
            "a contrast-source run needs one start of sources for each polarisation's data");
    }
    for (const PolarisationData& d : data) {
        checkContrastRun(d.model, d.measured, options);
        if (d.model.scene().n != data.front().model.scene().n) {
            throw Error("the polarisations' models of one contrast must share their mesh");
        }
    }
}

// The parts of the data, each from its sources in start.
std::vector<SourcePart> sourceParts(const std::vector<PolarisationData>& data,
                                    std::vector<MatrixXcd> start) {
    std::vector<SourcePart> parts;
    for (std::size_t p = 0; p < data.size(); ++p) {
        const ContrastModel& model = data[p].model;
        SourcePart part{.model = model};
        part.mask = measuredMask(model).cast<cdouble>();
        part.f = part.mask.cwiseProduct(data[p].measured);
        part.etaS = 1.0 / part.f.squaredNorm();
        part.w = std::move(start[p]);
        part.e = model.incident() + domainField(model, part.w);
        part.rho =
            part.f - part.mask.cwiseProduct(productToReceivers(model.receiverKernel(), part.w));
        parts.push_back(std::move(part));
    }
    return parts;
}

// The gradient of F with respect to conj(w) of a part, at the contrast chi, with its object
// residual r.
void sourceGradient(SourcePart& p, const VectorXcd& chi, const SourceProjector& project) {
    p.r = timesContrast(chi, p.e, p.k) - p.w;
    p.gradient =
        -p.etaS * adjointToCells(p.model.receiverKernel(), p.rho) -
        p.etaD * (p.r - adjointDomainField(p.model, timesContrast(chi.conjugate(), p.r, p.k)));
    if (project) {
        p.gradient = project(p.gradient);
    }
}

// The part's Polak-Ribiere direction from its new gradient: each part's own, so that a
// polarisation's sources of another scale (another unit of field) step as they would alone.
void turnDirection(SourcePart& p, bool first) {
    if (first) {
        p.direction = p.gradient;
    } else {
        const double beta =
            realInner(p.gradient, p.gradient - p.previous) / p.previous.squaredNorm();
        p.direction = p.gradient + beta * p.direction;
    }
    p.previous = p.gradient;
}

// Along w_v + alpha_v d_v: rho_v - alpha_v G_S d_v and r_v - alpha_v (d_v - chi G d_v), with
// the alpha_v of least F.
void stepSources(SourcePart& p, const VectorXcd& chi) {
    const MatrixXcd gd = domainField(p.model, p.direction);
    const MatrixXcd s =
        p.mask.cwiseProduct(productToReceivers(p.model.receiverKernel(), p.direction));
    const MatrixXcd t = p.direction - timesContrast(chi, gd, p.k);
    for (Index v = 0; v < p.w.cols(); ++v) {
        const double curvature = p.etaS * s.col(v).squaredNorm() + p.etaD * t.col(v).squaredNorm();
        if (curvature > 0) {
            const cdouble alpha =
                (p.etaS * s.col(v).dot(p.rho.col(v)) + p.etaD * t.col(v).dot(p.r.col(v))) /
                curvature;
            p.w.col(v) += alpha * p.direction.col(v);
            p.e.col(v) += alpha * gd.col(v);
            p.rho.col(v) -= alpha * s.col(v);
        }
    }
}

}  // namespace

ContrastResult contrastSourceIterations(const std::vector<PolarisationData>& data,
                                        const ContrastOptions& options,
                                        std::vector<MatrixXcd> start, ContrastUpdate update,
                                        const SourceProjector& project) {
    checkPolarisationRun(data, options, start);
    std::vector<SourcePart> parts = sourceParts(data, std::move(start));
    // The start's weights as of a contrast of 1 everywhere: each part's 1 / sum_v ||E_inc,v||^2.
    const Index cells = parts.front().model.scene().cells();
    weighObjects(parts, VectorXcd::Ones(cells));
    VectorXcd chi = boundedContrast(contrastOfParts(parts), options);
    MultiplicativeStep contrastStep;
    ContrastResult result{VectorXcd::Ones(chi.size()) + chi, 0, 1.0, false};
    std::vector<double> misfits;
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        if (iteration > 1 && options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        weighObjects(parts, chi);
        for (SourcePart& p : parts) {
            sourceGradient(p, chi, project);
            turnDirection(p, iteration == 1);
            stepSources(p, chi);
        }
        const double dataError = summedOverParts(
            parts, [](const SourcePart& p) { return p.etaS * p.rho.squaredNorm(); });
        chi = update == ContrastUpdate::closedForm
                  ? boundedContrast(contrastOfParts(parts), options)
                  : multiplicativeContrast(parts, chi, dataError, options, contrastStep);
        const double objectError = summedOverParts(parts, [&chi](const SourcePart& p) {
            return p.etaD * (timesContrast(chi, p.e, p.k) - p.w).squaredNorm();
        });
        const double misfit = std::sqrt(dataError / static_cast<double>(parts.size()));
        result = {VectorXcd::Ones(chi.size()) + chi, iteration, misfit, false};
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

namespace {

ContrastResult polarisationsInversion(const std::vector<PolarisationData>& data,
                                      const ContrastOptions& options, ContrastUpdate update) {
    std::vector<MatrixXcd> start;
    for (const PolarisationData& d : data) {
        checkContrastRun(d.model, d.measured, options);
        start.push_back(startingSources(d.model, d.measured, options));
    }
    return contrastSourceIterations(data, options, std::move(start), update);
}

}  // namespace

ContrastResult contrastSourceInversion(const std::vector<PolarisationData>& data,
                                       const ContrastOptions& options) {
    return polarisationsInversion(data, options, ContrastUpdate::closedForm);
}

ContrastResult multiplicativeContrastSourceInversion(const std::vector<PolarisationData>& data,
                                                     const ContrastOptions& options) {
    return polarisationsInversion(data, options, ContrastUpdate::multiplicative);
}

}  // namespace korvane
