#include "korvane/regularisation/tikhonov_problem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvane/error.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/gram_on_threads.h"

namespace korvane {

NormalEquations normalEquations(const MatrixXd& a, const VectorXd& b) {
    if (b.size() != a.rows()) {
        throw Error("the data do not match the rows of the linear problem");
    }
    return {lowerGramOnThreads(a.transpose()), a.transpose() * b, b.squaredNorm()};
}

namespace {

// The eigenvalues of T below x: the negative pivots of T - x I = L D L^T (Sturm's sequence),
//   q_0 = d_0 - x,  q_i = d_i - x - e_{i-1}^2 / q_{i-1}.
Index eigenvaluesBelow(const VectorXd& d, const VectorXd& e, double x) {
    Index count = 0;
    double q = 1;
    for (Index i = 0; i < d.size(); ++i) {
        q = d(i) - x - (i > 0 ? e(i - 1) * e(i - 1) / q : 0.0);
        if (q == 0) {
            q = -std::numeric_limits<double>::min();
        }
        count += q < 0 ? 1 : 0;
    }
    return count;
}

}  // namespace

// By bisection, to the rounding of the upper end, from the largest diagonal element (a Rayleigh
// quotient, so at most the eigenvalue) and Gershgorin's upper bound: all n eigenvalues lie below
// the upper end, at most n - 1 below the lower.
double largestEigenvalue(const VectorXd& d, const VectorXd& e) {
    const Index n = d.size();
    if (n == 0) {
        return 0;
    }
    VectorXd radius = VectorXd::Zero(n);
    radius.head(n - 1) += e.cwiseAbs();
    radius.tail(n - 1) += e.cwiseAbs();
    double lower = d.maxCoeff(), upper = (d + radius).maxCoeff();
    const double width = std::numeric_limits<double>::epsilon() * std::abs(upper);
    while (upper - lower > width) {
        const double middle = lower + (upper - lower) / 2;
        if (middle <= lower || middle >= upper) {
            break;
        }
        (eigenvaluesBelow(d, e, middle) == n ? upper : lower) = middle;
    }
    return upper;
}

TikhonovProblem::TikhonovProblem(MatrixXd a, const VectorXd& b) {
    if (a.rows() >= a.cols()) {
        const NormalEquations normal = normalEquations(a, b);
        bSquared_ = normal.bSquared;
        reduce(normal.gram, normal.atb);
        return;
    }
    if (b.size() != a.rows()) {
        throw Error("the data do not match the rows of the linear problem");
    }
    bSquared_ = b.squaredNorm();
    reduce(lowerGramOnThreads(a), b);
    wide_ = std::move(a);
}

TikhonovProblem::TikhonovProblem(const NormalEquations& normal) : bSquared_(normal.bSquared) {
    reduce(normal.gram, normal.atb);
}

void TikhonovProblem::reduce(MatrixXd gram, const VectorXd& rhs) {
    gram_ = TridiagonalReduction(std::move(gram));
    diagonal_ = gram_.diagonal();
    subDiagonal_ = gram_.subDiagonal();
    c_ = gram_.qTransposeTimes(rhs);
    largest_ = largestEigenvalue(diagonal_, subDiagonal_);
    if (!(largest_ > 0)) {
        throw Error("the linear problem has no singular value above zero");
    }
}

// (T + alpha I) = L D L^T, T symmetric positive semi-definite: forward, then back substitution.
VectorXd TikhonovProblem::shiftedSolve(double alpha) const {
    const Index n = diagonal_.size();
    VectorXd pivot(n);
    VectorXd y = c_;
    pivot(0) = diagonal_(0) + alpha;
    for (Index i = 1; i < n; ++i) {
        const double m = subDiagonal_(i - 1) / pivot(i - 1);
        pivot(i) = diagonal_(i) + alpha - m * subDiagonal_(i - 1);
        y(i) -= m * y(i - 1);
    }
    y(n - 1) /= pivot(n - 1);
    for (Index i = n - 2; i >= 0; --i) {
        y(i) = (y(i) - subDiagonal_(i) * y(i + 1)) / pivot(i);
    }
    return y;
}

// sum_i d_i y_i^2 + 2 sum_i e_i y_i y_i+1
double TikhonovProblem::quadraticForm(const VectorXd& y) const {
    const Index n = y.size();
    return (diagonal_.array() * y.array().square()).sum() +
           2 * (subDiagonal_.array() * y.head(n - 1).array() * y.tail(n - 1).array()).sum();
}

LCurvePoint TikhonovProblem::point(double alpha) const {
    const VectorXd y = shiftedSolve(alpha);
    if (!tall()) {
        return {alpha * y.norm(), std::sqrt(std::max(quadraticForm(y), 0.0))};
    }
    // The difference of squares loses what lies below the rounding of ||b||^2.
    const double residual = bSquared_ - 2 * c_.dot(y) + quadraticForm(y);
    const double rounding = std::numeric_limits<double>::epsilon() * bSquared_;
    return {std::sqrt(std::max(residual, rounding)), y.norm()};
}

VectorXd TikhonovProblem::solution(double alpha) const {
    const VectorXd qy = gram_.qTimes(shiftedSolve(alpha));
    return tall() ? qy : VectorXd(wide_.transpose() * qy);
}

double TikhonovProblem::lCurveWeight() const {
    return lCurveCorner(lowestWeight(), largest_, [this](double alpha) { return point(alpha); });
}

bool TikhonovProblem::atSpanFloor(double alpha) const {
    return alpha <= std::pow(10.0, kFloorDecades) * lowestWeight();
}

double lCurveCorner(double lowest, double highest,
                    const std::function<LCurvePoint(double alpha)>& curve) {
    // The curve sampled evenly in tau = log alpha; its curvature by central differences,
    //   kappa = (x' y'' - x'' y') / (x'^2 + y'^2)^(3/2),  x = log rho, y = log eta,
    // is positive where it turns from falling steeply to running flat: the corner.
    constexpr int kSamples = 400;
    const double first = std::log(lowest);
    const double h = (std::log(highest) - first) / (kSamples - 1);
    VectorXd x(kSamples), y(kSamples);
    parallelFor(kSamples, [&](std::ptrdiff_t i) {
        const LCurvePoint p = curve(std::exp(first + static_cast<double>(i) * h));
        x(i) = std::log(p.residual);
        y(i) = std::log(p.norm);
    });
    double best = first, bestKappa = -std::numeric_limits<double>::infinity();
    for (int i = 1; i + 1 < kSamples; ++i) {
        const double dx = (x(i + 1) - x(i - 1)) / (2 * h), dy = (y(i + 1) - y(i - 1)) / (2 * h);
        const double ddx = (x(i + 1) - 2 * x(i) + x(i - 1)) / (h * h);
        const double ddy = (y(i + 1) - 2 * y(i) + y(i - 1)) / (h * h);
        const double speed = dx * dx + dy * dy;
        const double kappa = speed > 0 ? (dx * ddy - ddx * dy) / std::pow(speed, 1.5) : 0.0;
        if (kappa > bestKappa) {
            bestKappa = kappa;
            best = first + i * h;
        }
    }
    return std::exp(best);
}

}  // namespace korvane
