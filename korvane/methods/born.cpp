#include "korvane/methods/born.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "korvane/regularisation/bounded_tikhonov.h"
#include "korvane/regularisation/lambda_choice.h"
#include "korvane/regularisation/tikhonov_problem.h"

namespace korvane {

namespace {

// The real problem of the contrast, from A chi = b over the measured values, row (m, v) of A
// G_S(m, :) .* E_v^T and b(m, v) = f(m, v): for a lossless run chi real, from the real and
// imaginary parts of the rows one above the other, A_r = [Re A; Im A]; for a lossy one
// x = [Re chi; Im chi] with A_r = [Re A, -Im A; Im A, Re A]. Made a transmitter at a time, so that
// the complex A is never held whole beside it.
struct RealRows {
    MatrixXd a;
    VectorXd b;
};

RealRows realRows(const PhysicalModel& model, const MatrixXcd& fields, const MatrixXcd& measured,
                  const MatrixXd& mask, bool lossy) {
    const MatrixXcd& gs = model.receiverKernel();
    const Index rows = static_cast<Index>(mask.sum()), n = gs.cols();
    RealRows p{MatrixXd(2 * rows, lossy ? 2 * n : n), VectorXd(2 * rows)};
    Index r = 0;
    for (Index v = 0; v < measured.cols(); ++v) {
        std::vector<Index> receivers;
        for (Index m = 0; m < measured.rows(); ++m) {
            if (mask(m, v) != 0) {
                receivers.push_back(m);
            }
        }
        const auto count = static_cast<Index>(receivers.size());
        const MatrixXcd a = gs(receivers, Eigen::all) * fields.col(v).asDiagonal();
        const VectorXcd b = measured(receivers, v);
        p.a.block(r, 0, count, n) = a.real();
        p.a.block(rows + r, 0, count, n) = a.imag();
        if (lossy) {
            p.a.block(r, n, count, n) = -a.imag();
            p.a.block(rows + r, n, count, n) = a.real();
        }
        p.b.segment(r, count) = b.real();
        p.b.segment(rows + r, count) = b.imag();
        r += count;
    }
    return p;
}

// What a run's iterations form, fixed by its size: the normal equations, for the L-curve and the
// bounded solve, of a problem with at least as many rows as unknowns; the rows of one with fewer,
// whose L-curve comes from A_r A_r^T and whose bounded solve works in the data's space, so that no
// matrix of the cells' size is made (on 128 x 128 cells A_r^T A_r alone would be 2 GiB).
struct ProblemShape {
    bool wide;
    bool needsNormal;
};

ProblemShape shapeOf(const PhysicalModel& model, const MatrixXd& mask, bool lossy) {
    const Index unknowns = (lossy ? 2 : 1) * model.scene().cells();
    const bool wide = 2 * static_cast<Index>(mask.sum()) < unknowns;
    return {wide, !wide};
}

struct RealProblem {
    NormalEquations normal;
    RealRows rows;
};

RealProblem iterationProblem(const PhysicalModel& model, const MatrixXcd& fields,
                             const MatrixXcd& measured, const MatrixXd& mask, ProblemShape shape,
                             const std::optional<BornNormalEquations>& structured, bool lossy) {
    RealRows rows;
    if (shape.wide || (shape.needsNormal && !structured)) {
        rows = realRows(model, fields, measured, mask, lossy);
    }
    RealProblem p;
    if (shape.needsNormal) {
        p.normal =
            structured ? (*structured)(fields, measured, lossy) : normalEquations(rows.a, rows.b);
    }
    if (shape.wide) {
        p.rows = std::move(rows);
    }
    return p;
}

// The rows go into the problem, which keeps them for its solutions, rather than a copy beside them.
TikhonovProblem unboundedProblem(RealProblem& p) {
    return p.rows.a.size() > 0 ? TikhonovProblem(std::move(p.rows.a), p.rows.b)
                               : TikhonovProblem(p.normal);
}

// The bounds of the real unknowns: 0 <= chi' <= upper - 1, and -upperLoss <= chi'' <= 0.
struct ContrastBounds {
    VectorXd lower, upper;
};

ContrastBounds contrastBounds(Index cells, const ContrastOptions& options) {
    if (!options.lossy) {
        return {VectorXd::Zero(cells), VectorXd::Constant(cells, options.upper - 1)};
    }
    ContrastBounds b{VectorXd(2 * cells), VectorXd(2 * cells)};
    b.lower << VectorXd::Zero(cells), VectorXd::Constant(cells, -options.upperLoss);
    b.upper << VectorXd::Constant(cells, options.upper - 1), VectorXd::Zero(cells);
    return b;
}

// The weight at the L-curve's corner of the unbounded problem, and the solution within the
// bounds. It starts from the last iteration's, kept in last, whose cells at the bounds are
// mostly those of this one; the first from the unbounded solution. A lossy run cuts the
// unbounded solution back into the bounds instead: on a lossy disc the L-curve's weight was
// nearly zero, and the nearly unregularised solution within the bounds took the first
// iteration's misfit to 310 % where the cut one gave 29 %.
VectorXcd regularisedContrast(RealProblem& p, Index cells, const ContrastOptions& options,
                              double& alpha, VectorXd& last) {
    const ContrastBounds bounds = contrastBounds(cells, options);
    const TikhonovProblem unbounded = unboundedProblem(p);
    alpha = unbounded.lCurveWeight();
    const VectorXd solution = unbounded.solution(alpha);
    const VectorXd& start = last.size() > 0 ? last : solution;
    const VectorXd x = options.lossy
                           ? VectorXd(solution.cwiseMax(bounds.lower).cwiseMin(bounds.upper))
                       : p.normal.gram.size() == 0
                           ? boundedTikhonov(unbounded.wideRows(), p.rows.b, alpha, bounds.lower,
                                             bounds.upper, start)
                           : boundedTikhonov(p.normal, alpha, bounds.lower, bounds.upper, start);
    last = x;
    if (!options.lossy) {
        return x.cast<cdouble>();
    }
    return x.head(cells).cast<cdouble>() + j * x.tail(cells).cast<cdouble>();
}

}  // namespace

BornNormalEquations::BornNormalEquations(const MatrixXcd& gs)
    : gs_(gs), kernelGram_(gs.adjoint() * gs) {}

// H is Hermitian: its lower triangle is made a block of columns at a time,
//   H(k.., b) = K(k.., b) .* (conj(E(k.., :)) E(b, :)^T),  K = G_S^H G_S,
// so that no N x N complex matrix is made beside K. The lossy problem's block Im H, below the
// diagonal whole, takes its upper part from Im H(i, k) = -Im H(k, i).
NormalEquations BornNormalEquations::operator()(const MatrixXcd& fields, const MatrixXcd& measured,
                                                bool lossy) const {
    const Index n = fields.rows(), unknowns = lossy ? 2 * n : n;
    const VectorXcd g = fields.conjugate().cwiseProduct(gs_.adjoint() * measured).rowwise().sum();
    NormalEquations normal{MatrixXd::Zero(unknowns, unknowns), VectorXd(unknowns),
                           measured.squaredNorm()};
    for (Index first = 0; first < n; first += kColumnBlock) {
        const Index width = std::min(kColumnBlock, n - first), rows = n - first;
        const MatrixXcd h = kernelGram_.block(first, first, rows, width)
                                .cwiseProduct(fields.bottomRows(rows).conjugate() *
                                              fields.middleRows(first, width).transpose());
        normal.gram.block(first, first, rows, width) = h.real();
        if (lossy) {
            normal.gram.block(n + first, n + first, rows, width) = h.real();
            normal.gram.block(n + first, first, rows, width) = h.imag();
            normal.gram.block(n, first, first, width) =
                -normal.gram.block(n + first, 0, width, first).transpose();
        }
    }
    if (!lossy) {
        normal.atb = g.real();
        return normal;
    }
    normal.atb << g.real(), g.imag();
    return normal;
}

ContrastResult bornIterative(const PhysicalModel& model, const MatrixXcd& measured,
                             const ContrastOptions& options) {
    checkContrastRun(model, measured, options);
    const MatrixXd mask = measuredMask(model);
    const double norm = mask.cast<cdouble>().cwiseProduct(measured).norm();
    ContrastResult best{VectorXcd::Ones(model.scene().cells()), 0, 1.0, false};
    MatrixXcd fields =
        options.start ? model.scatter(*options.start).internal : model.scene().incident;
    const ProblemShape shape = shapeOf(model, mask, options.lossy);
    // G_S^H G_S only for a run that forms normal equations and can take them from it.
    const bool everyReceiver = (mask.array() != 0).all();
    const std::optional<BornNormalEquations> structured =
        everyReceiver && shape.needsNormal
            ? std::optional<BornNormalEquations>(model.receiverKernel())
            : std::nullopt;
    const Index cells = model.scene().cells();
    double last = 1.0;      // the misfit of the last map
    VectorXd lastSolution;  // of the last linear problem, in its real unknowns
    for (int iteration = 1; iteration <= options.maxIterations; ++iteration) {
        if (iteration > 1 && options.stop && options.stop()) {
            best.stopped = true;
            break;
        }
        double alpha = 0;
        RealProblem problem =
            iterationProblem(model, fields, measured, mask, shape, structured, options.lossy);
        const VectorXcd chi = regularisedContrast(problem, cells, options, alpha, lastSolution);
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
