#include "korvane/reconstruction/born.h"

#include <vector>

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

// The regularised solution of A x = b, its weight at the L-curve's corner.
template <typename Matrix, typename Vector>
Vector regularisedSolution(Matrix a, const Vector& b, double& alpha) {
    const TikhonovProblem<Matrix> problem(std::move(a), b);
    alpha = problem.lCurveWeight();
    return problem.solution(alpha);
}

// A complex chi, or for a lossless run a real one from the real and imaginary parts of the rows
// one above the other.
VectorXcd regularisedContrast(LinearProblem p, bool lossy, double& alpha) {
    if (lossy) {
        return regularisedSolution(std::move(p.a), p.b, alpha);
    }
    MatrixXd a(2 * p.a.rows(), p.a.cols());
    a << p.a.real(), p.a.imag();
    VectorXd b(2 * p.b.size());
    b << p.b.real(), p.b.imag();
    return regularisedSolution(std::move(a), b, alpha).cast<cdouble>();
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
    double last = 1.0;  // the misfit of the last map
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        if (iteration > 1 && options.stop && options.stop()) {
            best.stopped = true;
            break;
        }
        double alpha = 0;
        const VectorXcd chi = boundedContrast(
            regularisedContrast(linearised(model, fields, measured, mask), options.lossy, alpha),
            options);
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
        if (misfit > (1 - kBornTolerance) * last) {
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
