#include "korvane/specified_model/largest_eigenvalue.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 8, 1>;

// Steps of Newton's method: monotone convergence needs far fewer, even on a double root.
constexpr int kMaxSteps = 500;

// p(x) = det(x I - T) and p'(x) for the symmetric tridiagonal T with diagonal a and
// off-diagonal b, by the recurrence p_i = (x - a_i) p_(i-1) - b_(i-1)^2 p_(i-2).
struct Polynomial {
    double value, slope;
};

Polynomial characteristic(const SmallVector& a, const SmallVector& b, double x) {
    double p0 = 1.0, p1 = x - a(0);
    double d0 = 0.0, d1 = 1.0;
    for (Index i = 1; i < a.size(); ++i) {
        const double b2 = b(i - 1) * b(i - 1);
        const double p2 = (x - a(i)) * p1 - b2 * p0;
        const double d2 = p1 + (x - a(i)) * d1 - b2 * d0;
        p0 = p1;
        p1 = p2;
        d0 = d1;
        d1 = d2;
    }
    return {p1, d1};
}

}  // namespace

double largestEigenvalue(const SmallHermitian& h) {
    if (h.size() == 0) {
        return 0.0;
    }
    // Scaled by the largest real or imaginary part, so that neither the reflections nor p over-
    // or underflow.
    const double scale = std::max(h.real().cwiseAbs().maxCoeff(), h.imag().cwiseAbs().maxCoeff());
    if (scale == 0.0) {
        return 0.0;
    }
    const Eigen::Tridiagonalization<SmallHermitian> tridiagonal(h / scale);
    const SmallVector a = tridiagonal.diagonal();
    const SmallVector b = tridiagonal.subDiagonal();
    // ||T||_F = ||h||_F bounds every eigenvalue from above.
    double x = std::sqrt(a.squaredNorm() + 2.0 * b.squaredNorm());
    for (int step = 0; step < kMaxSteps; ++step) {
        const Polynomial p = characteristic(a, b, x);
        if (!(p.value > 0.0) || !(p.slope > 0.0)) {
            break;
        }
        const double next = x - p.value / p.slope;
        if (!(next < x)) {
            break;
        }
        x = next;
    }
    return x * scale;
}

}  // namespace korvane
