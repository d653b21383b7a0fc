#include "korvane/regularisation/bounded_tikhonov.h"

#include <algorithm>
#include <vector>

#include "korvane/regularisation/blocked_cholesky.h"
#include "korvane/regularisation/gram_on_threads.h"

namespace korvane {

namespace {

enum class Side : signed char { lower, free, upper };

// The passes in a row that may change every unknown at fault without lowering their number.
constexpr int kBlockTries = 10;
// What the conditions allow for rounding, relative to the bounds' width and to ||f||.
constexpr double kRounding = 1e-10;

// A^T A + alpha I from the lower triangle of A^T A.
MatrixXd tikhonovHessian(const MatrixXd& gram, double alpha) {
    MatrixXd lower = gram.triangularView<Eigen::Lower>();
    lower.diagonal().array() += alpha;
    return lower.selfadjointView<Eigen::Lower>();
}

// The unknowns that break their condition at x, given the multipliers lambda = f - H x, beyond
// rounding (slack, of the multipliers).
std::vector<Index> faults(const VectorXd& x, const VectorXd& lambda, const std::vector<Side>& sides,
                          const VectorXd& lower, const VectorXd& upper, double slack) {
    std::vector<Index> wrong;
    for (Index i = 0; i < x.size(); ++i) {
        const double width = kRounding * (upper(i) - lower(i));
        const bool ok = sides[i] == Side::free
                            ? lower(i) - width <= x(i) && x(i) <= upper(i) + width
                        : sides[i] == Side::lower ? lambda(i) <= slack
                                                  : lambda(i) >= -slack;
        if (!ok) {
            wrong.push_back(i);
        }
    }
    return wrong;
}

// A free unknown goes to the bound it broke; a held one is freed.
Side changed(Index i, Side side, const VectorXd& x, const VectorXd& lower) {
    if (side != Side::free) {
        return Side::free;
    }
    return x(i) < lower(i) ? Side::lower : Side::upper;
}

// The held unknowns at their bounds and the free ones zero, and the free unknowns' indices.
VectorXd heldPart(const std::vector<Side>& sides, const VectorXd& lower, const VectorXd& upper,
                  std::vector<Index>& free) {
    VectorXd x = VectorXd::Zero(lower.size());
    free.clear();
    for (Index i = 0; i < x.size(); ++i) {
        if (sides[i] == Side::free) {
            free.push_back(i);
        } else {
            x(i) = sides[i] == Side::lower ? lower(i) : upper(i);
        }
    }
    return x;
}

void scatter(const VectorXd& values, const std::vector<Index>& at, VectorXd& x) {
    for (std::size_t k = 0; k < at.size(); ++k) {
        x(at[k]) = values(static_cast<Index>(k));
    }
}

struct BoxProblem {
    const MatrixXd& h;
    const VectorXd& f;
    const VectorXd& lower;
    const VectorXd& upper;

    // x with the held unknowns at their bounds and the free ones solving their block.
    VectorXd solve(const std::vector<Side>& sides) const {
        std::vector<Index> free;
        VectorXd x = heldPart(sides, lower, upper, free);
        std::vector<Index> held;
        for (Index i = 0; i < x.size(); ++i) {
            if (sides[i] != Side::free) {
                held.push_back(i);
            }
        }
        if (!free.empty()) {
            const VectorXd rhs = f(free) - h(free, held) * x(held);
            MatrixXd factor = h(free, free);
            blockedCholesky(factor);
            scatter(choleskySolve(factor, rhs), free, x);
        }
        return x;
    }

    std::vector<Index> faults(const VectorXd& x, const std::vector<Side>& sides) const {
        return korvane::faults(x, f - h * x, sides, lower, upper, kRounding * f.norm());
    }
};

// Columns of A gathered at a time.
constexpr Index kGatherColumns = 1024;

// gram += weight A(:, columns) A(:, columns)^T, a few columns gathered at a time.
void addColumnsGram(MatrixXd& gram, const MatrixXd& a, const std::vector<Index>& columns,
                    double weight) {
    for (std::size_t first = 0; first < columns.size(); first += kGatherColumns) {
        const auto count = std::min<std::size_t>(kGatherColumns, columns.size() - first);
        const std::vector<Index> some(columns.begin() + static_cast<std::ptrdiff_t>(first),
                                      columns.begin() + static_cast<std::ptrdiff_t>(first + count));
        addLowerGram(gram, a(Eigen::all, some), weight);
    }
}

VectorXd shiftedSolve(MatrixXd lower, double alpha, const VectorXd& rhs) {
    lower.diagonal().array() += alpha;
    blockedCholesky(lower);
    return choleskySolve(lower, rhs);
}

// The same problem from its rows, for fewer rows than unknowns, H = A^T A + alpha I never formed.
// The free block, with r = b - A_H x_H the data less the held unknowns' part,
//   (A_F^T A_F + alpha I) x_F = A_F^T r,
// is solved in the smaller of its spaces: of the free unknowns, or of the data,
//   x_F = A_F^T (A_F A_F^T + alpha I)^-1 r,
// where K = A_F A_F^T follows the free set from pass to pass by the columns that enter and leave
// it, made again once the changes since it was last made whole outnumber the free columns. The
// multipliers are lambda = A^T (b - A x) - alpha x.
class RowsProblem {
  public:
    RowsProblem(const MatrixXd& a, const VectorXd& b, double alpha, const VectorXd& lower,
                const VectorXd& upper)
        : a_(a),
          b_(b),
          alpha_(alpha),
          lower_(lower),
          upper_(upper),
          slack_(kRounding * (a.transpose() * b).norm()),
          inGram_(static_cast<std::size_t>(a.cols()), false) {}

    VectorXd solve(const std::vector<Side>& sides) {
        std::vector<Index> free;
        VectorXd x = heldPart(sides, lower_, upper_, free);
        if (free.empty()) {
            return x;
        }
        const VectorXd r = b_ - a_ * x;
        if (static_cast<Index>(free.size()) <= a_.rows() / 2) {
            const MatrixXd columns = a_(Eigen::all, free);
            MatrixXd gram = MatrixXd::Zero(columns.cols(), columns.cols());
            addLowerGram(gram, columns.transpose(), 1);
            scatter(shiftedSolve(std::move(gram), alpha_, columns.transpose() * r), free, x);
            return x;
        }
        followFreeSet(free);
        const VectorXd y = shiftedSolve(dataGram_, alpha_, r);
        scatter(VectorXd(a_.transpose() * y)(free), free, x);
        return x;
    }

    std::vector<Index> faults(const VectorXd& x, const std::vector<Side>& sides) const {
        const VectorXd lambda = a_.transpose() * (b_ - a_ * x) - alpha_ * x;
        return korvane::faults(x, lambda, sides, lower_, upper_, slack_);
    }

  private:
    void followFreeSet(const std::vector<Index>& free) {
        std::vector<Index> entering, leaving;
        std::vector<bool> isFree(inGram_.size(), false);
        for (const Index i : free) {
            isFree[static_cast<std::size_t>(i)] = true;
        }
        for (std::size_t i = 0; i < inGram_.size(); ++i) {
            if (isFree[i] != inGram_[i]) {
                (isFree[i] ? entering : leaving).push_back(static_cast<Index>(i));
            }
        }
        changes_ += entering.size() + leaving.size();
        if (dataGram_.size() == 0 || changes_ > free.size()) {
            dataGram_ = MatrixXd::Zero(a_.rows(), a_.rows());
            addColumnsGram(dataGram_, a_, free, 1);
            changes_ = 0;
        } else {
            addColumnsGram(dataGram_, a_, entering, 1);
            addColumnsGram(dataGram_, a_, leaving, -1);
        }
        inGram_ = std::move(isFree);
    }

    const MatrixXd& a_;
    const VectorXd& b_;
    double alpha_;
    const VectorXd& lower_;
    const VectorXd& upper_;
    double slack_;
    MatrixXd dataGram_;         // A_F A_F^T of the free set in inGram_, its lower triangle
    std::vector<bool> inGram_;  // the columns in dataGram_
    std::size_t changes_ = 0;   // columns added or taken out since it was made whole
};

// Changes the sides of the unknowns at fault until none is.
template <typename Box>
VectorXd pivoted(Box& box, const VectorXd& lower, const VectorXd& upper, const VectorXd& start) {
    std::vector<Side> sides(static_cast<std::size_t>(start.size()));
    for (Index i = 0; i < start.size(); ++i) {
        sides[i] = start(i) <= lower(i)   ? Side::lower
                   : start(i) >= upper(i) ? Side::upper
                                          : Side::free;
    }
    std::size_t fewest = sides.size() + 1;
    int tries = kBlockTries;
    VectorXd x = box.solve(sides);
    for (int pass = 0; pass < kBoundedPasses; ++pass) {
        const std::vector<Index> wrong = box.faults(x, sides);
        if (wrong.empty()) {
            break;
        }
        const bool fewer = wrong.size() < fewest;
        if (fewer) {
            fewest = wrong.size();
            tries = kBlockTries;
        }
        if (fewer || tries-- > 0) {
            for (const Index i : wrong) {
                sides[i] = changed(i, sides[i], x, lower);
            }
        } else {
            sides[wrong.back()] = changed(wrong.back(), sides[wrong.back()], x, lower);
        }
        x = box.solve(sides);
    }
    return x.cwiseMax(lower).cwiseMin(upper);
}

}  // namespace

VectorXd boundedTikhonov(const NormalEquations& normal, double alpha, const VectorXd& lower,
                         const VectorXd& upper, const VectorXd& start) {
    const MatrixXd h = tikhonovHessian(normal.gram, alpha);
    BoxProblem box{h, normal.atb, lower, upper};
    return pivoted(box, lower, upper, start);
}

VectorXd boundedTikhonov(const MatrixXd& a, const VectorXd& b, double alpha, const VectorXd& lower,
                         const VectorXd& upper, const VectorXd& start) {
    RowsProblem box(a, b, alpha, lower, upper);
    return pivoted(box, lower, upper, start);
}

}  // namespace korvane
