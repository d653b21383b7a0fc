// GCC 12 takes the AVX-512 intrinsics that Eigen's sparse Cholesky factorisation inlines here for
// reads of an uninitialised value (a known false report); the pragma must come before the
// intrinsics' header.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "korvane/methods/gauss_newton.h"

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/frame/shapes.h"
#include "korvane/methods/mesh_resampling.h"
#include "korvane/platform/allocator_policy.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/lambda_choice.h"
#include "korvane/regularisation/tikhonov_problem.h"

namespace korvane {

namespace {

// The constant maps tried as starts; the one whose field lies closest to the data wins.
constexpr double kStartLevels[] = {1.0, 1.5, 2.0, 2.5, 3.0};
constexpr int kMaxTrials = 30;     // damping increases within one iteration
constexpr double kFirstMu = 1e-3;  // mu of the first iteration, relative to the largest diag(J^T J)
constexpr int kPathHalvings = 3;   // shorter steps along the projected path before mu grows
constexpr double kLeastMuFactor = 0.1;
constexpr Index kBlock = 25;          // columns of W per triangular solve task
constexpr Index kProductBlock = 128;  // columns of W^T W per product task
// Up to this many cells per real datum (meshes up to 22 x 22 under 5 x 25 receivers) the step is
// solved directly with J^T J formed once per iteration; above it in the space of the data.
constexpr Index kDirectCellsPerDatum = 2;
// J^T J is formed in kGramTasks column blocks of at least kLeastGramBlock and at most kGramBlock
// columns: eight tasks share out evenly over the threads and leave little of the upper triangle
// computed (576 columns, two threads: 9 ms against 48 ms for blocks of 512, 28 ms for one product).
constexpr Index kGramTasks = 8;
constexpr Index kLeastGramBlock = 32;
constexpr Index kGramBlock = 512;
constexpr double kEachStepTolerance = 10;
constexpr double kFlatObjective = 1e-3;  // relative fall of the objective in an iteration
constexpr double kLeastMu =
    1e-12;  // relative to the largest diag(J^T J): keeps the system definite
// The conjugate gradients' stop: ||b - H x|| <= kStepTolerance ||b||, or kMostStepIterations. On
// a laboratory-size file 1e-3, 1e-4 and 1e-6 gave the same map to three digits; 1e-3 took 0.78 of
// 1e-4's iterations, the map the same within 2.5e-4.
constexpr double kStepTolerance = 1e-3;
constexpr int kMostStepIterations = 2000;

// The residual (F(t) - d) / ||d|| as real numbers: the real parts in the order m + M v, then the
// imaginary parts.
VectorXd realResidual(const MatrixXcd& field, const MatrixXcd& d, double dNorm) {
    const MatrixXcd r = (field - d) / dNorm;
    VectorXd out(2 * r.size());
    out.head(r.size()) = r.reshaped().real();
    out.tail(r.size()) = r.reshaped().imag();
    return out;
}

// The large matrices of an iteration, kept from one iteration and damping trial to the next:
// allocated anew, their pages would be faulted in again every time.
struct Workspace {
    MatrixXcd jacobian;  // MV x N, the model's
    MatrixXd j;          // 2MV x N, its real and imaginary parts scaled by 1/||d||
    MatrixXd w;          // N x 2MV, W of the data-space solve
    MatrixXd k;          // 2MV x 2MV, I + W^T W
    MatrixXd jtj;        // N x N, the lower triangle of J^T J (the direct solve)
    MatrixXd h;          // N x N, J^T J + A and its factor
};

void realJacobian(const LinearisedModel& model, const VectorXd& t, double dNorm, Workspace& ws) {
    const MatrixXcd& j = ws.jacobian;
    model.jacobian(t, ws.jacobian);
    ws.j.resize(2 * j.rows(), j.cols());
    ws.j.topRows(j.rows()) = j.real() / dNorm;
    ws.j.bottomRows(j.rows()) = j.imag() / dNorm;
}

// The real J p = [Re(J_c p); Im(J_c p)] / ||d|| and J^T r = Re(J_c^H (r_re + j r_im)) / ||d|| from
// the model's products of its complex Jacobian J_c.
VectorXd realTimes(const JacobianProducts& products, const VectorXd& p, double dNorm) {
    const VectorXcd jp = products.times(p) / dNorm;
    VectorXd out(2 * jp.size());
    out.head(jp.size()) = jp.real();
    out.tail(jp.size()) = jp.imag();
    return out;
}

VectorXd realTransposeTimes(const JacobianProducts& products, const VectorXd& r, double dNorm) {
    const Index half = r.size() / 2;
    VectorXcd y(half);
    y.real() = r.head(half);
    y.imag() = r.tail(half);
    return products.adjointTimes(y) / dNorm;
}

// Every unknown's bounds: [lower, upper] for the permittivity, [0, lossUpper] for the loss.
struct Bounds {
    VectorXd lower, upper;

    Bounds(const LinearisedModel& model, const GaussNewtonOptions& options) {
        const Index cells = model.side() * model.side();
        lower.resize(model.maps() * cells);
        upper.resize(model.maps() * cells);
        lower.head(cells).setConstant(options.lower);
        upper.head(cells).setConstant(options.upper);
        lower.tail(lower.size() - cells).setZero();
        upper.tail(upper.size() - cells).setConstant(options.lossUpper);
    }

    VectorXd clamp(const VectorXd& t) const { return t.cwiseMax(lower).cwiseMin(upper); }
};

// The penalty of every map, summed: the loss is penalised as the permittivity is.
class MapsPenalty {
  public:
    MapsPenalty(Regularization kind, const LinearisedModel& model)
        : penalty_(kind, model.side()), cells_(model.side() * model.side()), maps_(model.maps()) {}

    double value(const VectorXd& t) const {
        double sum = 0;
        for (Index k = 0; k < maps_; ++k) {
            sum += penalty_.value(t.segment(k * cells_, cells_));
        }
        return sum;
    }

    VectorXd gradient(const VectorXd& t) const {
        VectorXd g(t.size());
        for (Index k = 0; k < maps_; ++k) {
            g.segment(k * cells_, cells_) = penalty_.gradient(t.segment(k * cells_, cells_));
        }
        return g;
    }

    // Block diagonal, one block per map.
    SparseMatrixXd curvature(const VectorXd& t) const {
        if (maps_ == 1) {
            return penalty_.curvature(t);
        }
        std::vector<Eigen::Triplet<double>> entries;
        for (Index k = 0; k < maps_; ++k) {
            const SparseMatrixXd block = penalty_.curvature(t.segment(k * cells_, cells_));
            for (Index c = 0; c < block.outerSize(); ++c) {
                for (SparseMatrixXd::InnerIterator it(block, c); it; ++it) {
                    entries.emplace_back(it.row() + k * cells_, it.col() + k * cells_, it.value());
                }
            }
        }
        SparseMatrixXd out(t.size(), t.size());
        out.setFromTriplets(entries.begin(), entries.end());
        return out;
    }

  private:
    Regularizer penalty_;
    Index cells_, maps_;
};

// A cell is held at its bound when it sits there and the gradient g pushes it outwards.
VectorXd freeCells(const VectorXd& t, const VectorXd& g, const Bounds& bounds) {
    VectorXd free(t.size());
    for (Index c = 0; c < t.size(); ++c) {
        const bool held =
            (t(c) <= bounds.lower(c) && g(c) > 0) || (t(c) >= bounds.upper(c) && g(c) < 0);
        free(c) = held ? 0.0 : 1.0;
    }
    return free;
}

// The lower triangle of a^T a into out (a's columns square), in column blocks spread over the
// threads, each block's rows starting at its first column.
void lowerGram(const MatrixXd& a, MatrixXd& out) {
    const Index columns = a.cols();
    out.resize(columns, columns);
    const Index width =
        std::clamp((columns + kGramTasks - 1) / kGramTasks, kLeastGramBlock, kGramBlock);
    const Index blocks = (columns + width - 1) / width;
    parallelForInTurn(blocks, [&](Index block) {
        const Index first = block * width;
        const Index count = std::min(width, columns - first);
        out.block(first, first, columns - first, count).noalias() =
            a.rightCols(columns - first).transpose() * a.middleCols(first, count);
    });
}

// Solves (J^T J + A) x = b, A sparse symmetric positive definite, with the lower triangle of
// J^T J formed once per iteration: for meshes of few cells per datum.
VectorXd solveDirect(const MatrixXd& jtj, const SparseMatrixXd& a, const VectorXd& b, MatrixXd& h) {
    h = jtj;
    for (Index c = 0; c < a.outerSize(); ++c) {
        for (SparseMatrixXd::InnerIterator it(a, c); it; ++it) {
            if (it.row() >= it.col()) {
                h(it.row(), it.col()) += it.value();
            }
        }
    }
    const Eigen::LLT<Eigen::Ref<MatrixXd>, Eigen::Lower> factor(h);
    return factor.solve(b);
}

// Solves (J^T J + A) x = b in the space of the data: for meshes of many cells. With the
// factorisation A = P^T L L^T P and W = L^-1 P J^T, J A^-1 J^T = W^T W and
//   (A + J^T J)^-1 b = A^-1 (b - J^T (I + W^T W)^-1 J A^-1 b),
// so the columns of J^T go through one triangular solve each.
VectorXd solveInDataSpace(const MatrixXd& j, const SparseMatrixXd& a, const VectorXd& b,
                          Workspace& ws) {
    const Eigen::SimplicialLLT<SparseMatrixXd> factor(a);
    if (factor.info() != Eigen::Success) {
        throw Error("Gauss-Newton: the damped penalty matrix is not positive definite");
    }
    // W and W^T W column block by column block, the blocks spread over the threads: every block
    // goes through the same arithmetic whichever thread takes it.
    const Index columns = j.rows();
    const Index blocks = (columns + kBlock - 1) / kBlock;
    ws.w.resize(j.cols(), columns);
    parallelFor(blocks, [&](Index block) {
        const Index first = block * kBlock;
        auto columnsOfW = ws.w.middleCols(first, std::min(kBlock, columns - first));
        columnsOfW = factor.permutationP() * j.middleRows(first, columnsOfW.cols()).transpose();
        factor.matrixL().solveInPlace(columnsOfW);
    });
    // Only the lower triangle of the symmetric W^T W: the blocks' rows start at their first column,
    // and the blocks go round the threads in turn so that the long first ones are shared out.
    ws.k.setIdentity(columns, columns);
    const Index productBlocks = (columns + kProductBlock - 1) / kProductBlock;
    parallelForInTurn(productBlocks, [&](Index block) {
        const Index first = block * kProductBlock;
        const Index count = std::min(kProductBlock, columns - first);
        ws.k.block(first, first, columns - first, count).noalias() +=
            ws.w.rightCols(columns - first).transpose() * ws.w.middleCols(first, count);
    });
    const Eigen::LLT<Eigen::Ref<MatrixXd>, Eigen::Lower> k(ws.k);
    const VectorXd ab = factor.solve(b);
    return factor.solve(b - j.transpose() * k.solve(j * ab));
}

// Solves (P J^T J P + A) x = b by conjugate gradients from x, P = diag(free) and A the damped
// penalty matrix (restricted), with J the model's products: preconditioned by
// A + P diag(J^T J) P, factorised once per trial. On a laboratory-size file a trial took 10-140
// iterations to 1e-6, most of them 40-50: the Jacobian of a scattering problem has few large
// singular values.
void solveByProducts(const JacobianProducts& products, double dNorm, const VectorXd& free,
                     const VectorXd& jtjDiagonal, const SparseMatrixXd& a, const VectorXd& b,
                     VectorXd& x) {
    SparseMatrixXd m = a;
    m.diagonal() += free.cwiseProduct(jtjDiagonal);
    const Eigen::SimplicialLLT<SparseMatrixXd> factor(m);
    if (factor.info() != Eigen::Success) {
        throw Error("Gauss-Newton: the damped penalty matrix is not positive definite");
    }
    const auto h = [&](const VectorXd& p) {
        const VectorXd fp = free.cwiseProduct(p);
        return VectorXd(
            free.cwiseProduct(realTransposeTimes(products, realTimes(products, fp, dNorm), dNorm)) +
            a * p);
    };
    if (x.size() != b.size()) {
        x = VectorXd::Zero(b.size());
    }
    VectorXd r = b - h(x);
    const double stop = kStepTolerance * b.norm();
    VectorXd z = factor.solve(r);
    VectorXd p = z;
    double rz = r.dot(z);
    for (int k = 0; k < kMostStepIterations && r.norm() > stop; ++k) {
        const VectorXd hp = h(p);
        const double alpha = rz / p.dot(hp);
        x += alpha * p;
        r -= alpha * hp;
        z = factor.solve(r);
        const double rzNew = r.dot(z);
        p = z + (rzNew / rz) * p;
        rz = rzNew;
    }
}

// P A P + (I - P) for the selection P = diag(free): the held cells' rows and columns become
// those of the identity.
SparseMatrixXd restricted(const SparseMatrixXd& a, const VectorXd& free) {
    const Eigen::DiagonalMatrix<double, Eigen::Dynamic> p(free);
    SparseMatrixXd out = p * a * p;
    for (Index c = 0; c < free.size(); ++c) {
        if (free(c) == 0.0) {
            out.coeffRef(c, c) = 1.0;
        }
    }
    return out;
}

VectorXd bestConstantStart(const LinearisedModel& model, const MatrixXcd& d, double dNorm,
                           double lower, double upper) {
    const Index n = model.side() * model.side();
    VectorXd best;
    double bestMisfit = 0;
    for (const double level : kStartLevels) {
        VectorXd t = VectorXd::Zero(model.maps() * n);
        t.head(n).setConstant(std::clamp(level, lower, upper));
        const double misfit = realResidual(model.field(t), d, dNorm).norm();
        if (best.size() == 0 || misfit < bestMisfit) {
            best = t;
            bestMisfit = misfit;
        }
    }
    return best;
}

void check(const LinearisedModel& model, const MatrixXcd& measured,
           const GaussNewtonOptions& options) {
    requireSameShape(model.receivers(), model.incidences(), measured.rows(), measured.cols(),
                     "measured");
    if (!(options.lower > 0 && options.lower < options.upper && std::isfinite(options.upper))) {
        throw Error("Gauss-Newton: the bounds must satisfy 0 < lower < upper");
    }
    if (options.maxIterations < 1) {
        throw Error("Gauss-Newton: the iteration limit must be at least 1");
    }
    if (!(options.lossUpper > 0 && std::isfinite(options.lossUpper))) {
        throw Error("Gauss-Newton: the loss's upper bound must be a positive number");
    }
    const Index n = model.maps() * model.side() * model.side();
    const Bounds bounds(model, options);
    if (options.start &&
        (options.start->size() != n || (options.start->array() < bounds.lower.array()).any() ||
         (options.start->array() > bounds.upper.array()).any())) {
        throw Error("Gauss-Newton: the start must hold " + std::to_string(n) +
                    " values within the bounds");
    }
    if (!(measured.norm() > 0) || !measured.allFinite()) {
        throw Error("Gauss-Newton: the measured field must be finite and not zero");
    }
}

// The Tikhonov weight at the L-curve's corner of the linearised problem: with x = t + p - 1 the
// step p minimises ||r + J p||^2 + alpha ||x||^2 = ||J x - (J (t - 1) - r)||^2 + alpha ||x||^2, and
// the penalty's lambda is alpha times the cells of a map (it is ||t - 1||^2 / cells).
// jtj: the lower triangle of J^T J where the step has it, or empty; it serves when J has at least
// as many rows as columns (otherwise J J^T is the smaller Gram matrix).
struct StepWeight {
    double lambda;
    bool noCorner;  // the corner lies at the floor of the curve's span (TikhonovProblem)
};

StepWeight lCurveLambda(const MatrixXd& j, const MatrixXd& jtj, const VectorXd& r,
                        const VectorXd& t, Index cells) {
    const VectorXd b = j * (t.array() - 1.0).matrix() - r;
    const bool tall = j.rows() >= j.cols();
    const TikhonovProblem problem =
        jtj.size() > 0 && tall
            ? TikhonovProblem(NormalEquations{jtj.triangularView<Eigen::Lower>(), j.transpose() * b,
                                              b.squaredNorm()})
            : TikhonovProblem(j, b);
    const double alpha = problem.lCurveWeight();
    return {alpha * static_cast<double>(cells), problem.atSpanFloor(alpha)};
}

// P G P for the selection P = diag(free), on the lower triangle of G: the held cells' rows and
// columns become zero, as in the Gram matrix of J P.
void holdCells(MatrixXd& lower, const VectorXd& free) {
    for (Index c = 0; c < free.size(); ++c) {
        if (free(c) == 0.0) {
            lower.row(c).head(c).setZero();
            lower.col(c).tail(free.size() - c).setZero();
        }
    }
}

// One run of iterations from the map start under the weights of choice, numbered on from
// firstIteration up to the run's iteration limit. objective: Phi of the map it ends on.
struct Path {
    GaussNewtonResult result;
    double objective = 0;
};

Path followPath(const LinearisedModel& model, const MatrixXcd& measured,
                const GaussNewtonOptions& options, LambdaChoice choice, const VectorXd& start,
                int firstIteration) {
    const double dNorm = measured.norm();
    const MapsPenalty penalty(options.regularization, model);
    const Bounds bounds(model, options);

    Path path;
    GaussNewtonResult& result = path.result;
    result.t = start;
    result.iterations = firstIteration - 1;
    // From the model's last fields: those of a problem run again from the map it ended with, or
    // of another path from the same start.
    VectorXd r = realResidual(model.fieldNearLast(result.t), measured, dNorm);
    result.misfit = r.norm();
    result.lambda = choice.lambda();
    path.objective = r.squaredNorm() + choice.lambda() * penalty.value(result.t);
    double mu = 0;
    double nu = 2;
    Workspace ws;
    MatrixXd& j = ws.j;
    // The L-curve's weight at each step needs J as a matrix.
    const bool byProducts = !choice.eachStep() && start.size() >= kProductsFromUnknowns;
    for (int k = firstIteration; k <= options.maxIterations; ++k) {
        if (k > 1 && options.stop && options.stop()) {
            result.reason = StopReason::stopped;
            return path;
        }
        const VectorXd& t = result.t;
        const std::unique_ptr<const JacobianProducts> products =
            byProducts ? model.jacobianProducts(t) : nullptr;
        VectorXd jtjDiagonal;
        if (products) {
            jtjDiagonal = products->columnSquaredNorms() / (dNorm * dNorm);
        } else {
            realJacobian(model, t, dNorm, ws);
            if (j.cols() <= kDirectCellsPerDatum * j.rows()) {
                lowerGram(j, ws.jtj);
            } else {
                ws.jtj.resize(0, 0);
            }
        }
        bool noCorner = false;
        if (choice.eachStep()) {
            const StepWeight weight = lCurveLambda(j, ws.jtj, r, t, model.side() * model.side());
            choice.setForStep(weight.lambda);
            noCorner = weight.noCorner;
        }
        const double lambda = choice.lambda();
        const double phi = r.squaredNorm() + lambda * penalty.value(t);
        const VectorXd gradR = penalty.gradient(t);
        const SparseMatrixXd curvature = penalty.curvature(t);
        const VectorXd g =
            (products ? realTransposeTimes(*products, r, dNorm) : VectorXd(j.transpose() * r)) +
            (lambda / 2) * gradR;
        const VectorXd free = freeCells(t, g, bounds);
        const double jScale =
            products ? jtjDiagonal.maxCoeff() : j.colwise().squaredNorm().maxCoeff();
        // The held cells do not move: their columns drop out of the step (and of J p below).
        if (!products) {
            j *= free.asDiagonal();
            if (ws.jtj.size() > 0) {
                holdCells(ws.jtj, free);
            }
        }
        if (mu == 0) {
            mu = kFirstMu * jScale;
        }
        mu = std::max(mu, kLeastMu * jScale);

        bool accepted = false;
        VectorXd tNew, rNew;
        double phiNew = 0;
        VectorXd step;  // a trial's, the next one's start
        for (int trial = 0; trial < kMaxTrials && !accepted; ++trial) {
            SparseMatrixXd a = (lambda / 2) * curvature;
            a.diagonal().array() += mu;
            const SparseMatrixXd damped = restricted(a, free);
            const VectorXd rhs = -free.cwiseProduct(g);
            if (products) {
                solveByProducts(*products, dNorm, free, jtjDiagonal, damped, rhs, step);
            } else {
                step = ws.jtj.size() > 0 ? solveDirect(ws.jtj, damped, rhs, ws.h)
                                         : solveInDataSpace(j, damped, rhs, ws);
            }
            // Along the projected path t(alpha) = P(t + alpha step): a cut into the bounds can
            // spoil the full step where a shorter one still lowers Phi.
            int cuts = 0;
            for (double alpha = 1; cuts <= kPathHalvings; alpha /= 2, ++cuts) {
                tNew = bounds.clamp(t + alpha * step);
                rNew = realResidual(model.fieldNearLast(tNew), measured, dNorm);
                phiNew = rNew.squaredNorm() + lambda * penalty.value(tNew);
                if (phiNew < phi) {
                    accepted = true;
                    break;
                }
            }
            if (accepted && cuts == 0) {
                // The full step: its gain against the quadratic model's prediction sets the next
                // damping.
                const VectorXd p = tNew - t;
                const VectorXd jp = products ? realTimes(*products, p, dNorm) : VectorXd(j * p);
                const double predicted = -(2 * r.dot(jp) + jp.squaredNorm() +
                                           lambda * (gradR.dot(p) + 0.5 * p.dot(curvature * p)));
                const double rho = predicted > 0 ? (phi - phiNew) / predicted : 0.0;
                mu *= std::max(kLeastMuFactor, 1.0 - std::pow(2.0 * rho - 1.0, 3));
                nu = 2;
            } else if (!accepted) {
                mu *= nu;
                nu *= 2;
            }
        }
        if (!accepted) {
            result.reason = StopReason::noDescent;
            return path;
        }
        const double stepNorm = (tNew - t).norm();
        const double tNorm = t.norm();
        result.t = tNew;
        r = rNew;
        result.misfit = r.norm();
        result.iterations = k;
        result.lambda = lambda;
        path.objective = phiNew;
        if (options.onIteration) {
            options.onIteration({k, result.misfit, penalty.value(result.t), lambda, phiNew},
                                result.t);
        }
        // At the noise level the weight stays where it is and the iterations go on until the
        // steps become small: total variation's map keeps improving after the misfit has come
        // down.
        choice.update(result.misfit);
        result.heldLambda = choice.held() ? std::optional(choice.lambda()) : std::nullopt;
        const bool settled = choice.lambda() == lambda;
        // A weight of its own at every step moves the corner a little each time, and the map with
        // it by some 1e-4 of itself long after it has settled (a disc: from the 19th iteration on,
        // its error the same to 0.03 %): such a path ends on steps ten times as large.
        const double tolerance =
            (choice.eachStep() ? kEachStepTolerance : 1.0) * options.stepTolerance;
        // At the noise level, the Tikhonov penalty's weak weight leaves the objective a flat floor
        // along which the map drifts into the noise (a disc at 30 dB: error 3.7 % at the 11th
        // iteration, 4.85 % at the 24th, the misfit the same): such a run ends once an iteration
        // lowers its objective by less than kFlatObjective. Total variation's maps go on improving
        // there (the same disc: 2.1 % at the end, 2.7 % when cut short so).
        const bool flat = options.regularization == Regularization::tikhonov &&
                          choice.atNoiseLevel(result.misfit) &&
                          phi - phiNew <= kFlatObjective * phi;
        // A step whose L-curve had no corner above the floor of its span fitted the data down to
        // the rounding: the steps after it fit the model's own error (a disc of 2 from data of a
        // finer mesh: 2.0 % at this 8th iteration, 2.5 % after 25; an L of 2: 1.9 % at the 7th,
        // 2.4 % after 37). The run ends on it.
        if (noCorner) {
            result.reason = StopReason::noCorner;
            return path;
        }
        if (settled && (stepNorm <= tolerance * tNorm || flat)) {
            result.reason =
                choice.atNoiseLevel(result.misfit) ? StopReason::noiseLevel : StopReason::smallStep;
            return path;
        }
    }
    result.reason = StopReason::iterationLimit;
    return path;
}

}  // namespace

GaussNewtonResult gaussNewton(const LinearisedModel& model, const MatrixXcd& measured,
                              const GaussNewtonOptions& options) {
    check(model, measured, options);
    keepFreedMemoryForReuse();
    const VectorXd start = options.start ? *options.start
                                         : bestConstantStart(model, measured, measured.norm(),
                                                             options.lower, options.upper);
    if (options.lambda) {
        return followPath(model, measured, options, LambdaChoice::fixed(*options.lambda), start, 1)
            .result;
    }
    if (options.noiseLevel) {
        const bool tikhonov = options.regularization == Regularization::tikhonov;
        const LambdaChoice choice =
            options.heldLambda
                ? LambdaChoice::heldFrom(*options.heldLambda, *options.noiseLevel, tikhonov)
                : LambdaChoice::discrepancy(*options.noiseLevel, tikhonov,
                                            options.holdWhereStalled);
        return followPath(model, measured, options, choice, start, 1).result;
    }
    if (options.regularization == Regularization::tikhonov && options.lCurveEachStep) {
        return followPath(model, measured, options, LambdaChoice::lCurve(), start, 1).result;
    }
    // Without a noise level the weights of every path fall to the same floor, where the paths
    // minimise the same objective from different sides: the lowest end wins.
    std::optional<Path> best;
    int iterations = 0;
    for (const LambdaChoice& choice : LambdaChoice::noiseFreePaths()) {
        if (iterations == options.maxIterations || (best && options.stop && options.stop())) {
            break;
        }
        Path path = followPath(model, measured, options, choice, start, iterations + 1);
        iterations = path.result.iterations;
        const bool stopped = path.result.reason == StopReason::stopped;
        if (!best || path.objective < best->objective) {
            best = std::move(path);
        }
        if (stopped) {
            best->result.reason = StopReason::stopped;
            break;
        }
    }
    best->result.iterations = iterations;
    return best->result;
}

GaussNewtonResult gaussNewtonAfter(const LinearisedModel& model, const MatrixXcd& measured,
                                   GaussNewtonOptions& options, Index& mesh) {
    if (options.start) {
        options.start = resampleMaps(*options.start, mesh, model.side());
    }
    mesh = model.side();
    GaussNewtonResult result = gaussNewton(model, measured, options);
    options.start = result.t;
    return result;
}

}  // namespace korvane
