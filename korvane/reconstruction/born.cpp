#include "korvane/reconstruction/born.h"

#include <vector>

#include "korvane/reconstruction/bounded_tikhonov.h"
#include "korvane/reconstruction/lambda_choice.h"
#include "korvane/reconstruction/tikhonov_problem.h"

namespace korvane {

namespace {

// A chi = b over the measured values: row (m, v) is G_S(m, :) .* E_v^T, and b(m, v) = f(m, v).
struct LinearProblem {
    MatrixXcd a;
    VectorXcd b;
};

LinearProblem linearised(const PhysicalModel& model, const MatrixXcd& fields,
                         const MatrixXcd& measured, const MatrixXd& mask) {
    const MatrixXcd& gs = model.receiverKernel();
    const auto rows = static_cast<Index>(mask.sum());
    LinearProblem p{MatrixXcd(rows, gs.cols()), VectorXcd(rows)};
    Index r = 0;
    for (Index v = 0; v < measured.cols(); ++v) {
        std::vector<Index> receivers;
        for (Index m = 0; m < measured.rows(); ++m) {
            if (mask(m, v) != 0) {
                receivers.push_back(m);
            }
        }
        const auto count = static_cast<Index>(receivers.size());
        p.a.middleRows(r, count) = gs(receivers, Eigen::all) * fields.col(v).asDiagonal();
        p.b.segment(r, count) = measured(receivers, v);
        r += count;
    }
    return p;
}

// The real problem of the contrast within its bounds: for a lossless run chi real, from the
// real and imaginary parts of the rows one above the other; for a lossy one x = [Re chi; Im chi]
// with [Re A, -Im A; Im A, Re A].
struct BoundedProblem {
    MatrixXd a;
    VectorXd b, lower, upper;
};

BoundedProblem realProblem(const LinearProblem& p, const ContrastOptions& options) {
    const Index rows = p.a.rows(), n = p.a.cols();
    BoundedProblem r{MatrixXd(2 * rows, options.lossy ? 2 * n : n), VectorXd(2 * rows),
                     VectorXd::Zero(n), VectorXd::Constant(n, options.upper - 1)};
    r.b << p.b.real(), p.b.imag();
    if (!options.lossy) {
        r.a << p.a.real(), p.a.imag();
        return r;
    }
    r.a << p.a.real(), -p.a.imag(), p.a.imag(), p.a.real();
    r.lower = (VectorXd(2 * n) << r.lower, VectorXd::Constant(n, -options.upperLoss)).finished();
    r.upper = (VectorXd(2 * n) << r.upper, VectorXd::Zero(n)).finished();
    return r;
}

// The weight at the L-curve's corner of the unbounded problem, and the solution within the
// bounds. It starts from the last iteration's, kept in last, whose cells at the bounds are
// mostly those of this one; the first from the unbounded solution. A lossy run cuts the
// unbounded solution back into the bounds instead: on a lossy disc the L-curve's weight was
// nearly zero, and the nearly unregularised solution within the bounds took the first
// iteration's misfit to 310 % where the cut one gave 29 %.
VectorXcd regularisedContrast(const LinearProblem& p, const ContrastOptions& options, double& alpha,
                              VectorXd& last) {
    const BoundedProblem r = realProblem(p, options);
    const TikhonovProblem unbounded(r.a, r.b);
    alpha = unbounded.lCurveWeight();
    const VectorXd solution = unbounded.solution(alpha);
    const VectorXd x = options.lossy ? VectorXd(solution.cwiseMax(r.lower).cwiseMin(r.upper))
                                     : boundedTikhonov(r.a, r.b, alpha, r.lower, r.upper,
                                                       last.size() > 0 ? last : solution);
    last = x;
    const Index n = p.a.cols();
    if (!options.lossy) {
        return x.cast<cdouble>();
    }
    return x.head(n).cast<cdouble>() + j * x.tail(n).cast<cdouble>();
}

}  // namespace

ContrastResult bornIterative(const PhysicalModel& model, const MatrixXcd& measured,
                             const ContrastOptions& options) {
    checkContrastRun(model, measured, options);
    const MatrixXd mask = measuredMask(model);
    const double norm = mask.cast<cdouble>().cwiseProduct(measured).norm();
    ContrastResult best{VectorXcd::Ones(model.scene().cells()), 0, 1.0, false};
    MatrixXcd fields =
        options.start ? model.scatter(*options.start).internal : model.scene().incident;
    double last = 1.0;      // the misfit of the last map
    VectorXd lastSolution;  // of the last linear problem, in its real unknowns
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        if (iteration > 1 && options.stop && options.stop()) {
            best.stopped = true;
            break;
        }
        double alpha = 0;
        const VectorXcd chi = regularisedContrast(linearised(model, fields, measured, mask),
                                                  options, alpha, lastSolution);
        const VectorXcd eps = VectorXcd::Ones(chi.size()) + chi;
        Scattering s = model.scatter(eps);
        fields = std::move(s.internal);
        const double misfit =
            mask.cast<cdouble>().cwiseProduct(s.measured - measured).norm() / norm;
        if (iteration == 1 || misfit < best.misfit) {
            best = {eps, iteration, misfit, false};
        }
        if (options.onIteration) {
            options.onIteration({iteration, misfit, chi.squaredNorm(), alpha, misfit * misfit},
                                eps);
        }
        const bool atNoise =
            options.noiseLevel && misfit <= LambdaChoice::kDiscrepancy * *options.noiseLevel;
        if (atNoise || misfit > (1 - kBornTolerance) * last) {
            break;
        }
        last = misfit;
    }
    return best;
}

ContrastResult born(const PhysicalModel& model, const MatrixXcd& measured,
                    const ContrastOptions& options) {
    ContrastOptions once = options;
    once.maxIterations = 1;
    once.start = std::nullopt;
    return bornIterative(model, measured, once);
}

}  // namespace korvane
