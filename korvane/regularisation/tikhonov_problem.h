// Tikhonov-regularised least squares for many weights at the cost of one factorisation:
//   x_alpha = argmin ||A x - b||^2 + alpha ||x||^2 = (A^T A + alpha I)^-1 A^T b,
// with the weight at the corner of the L-curve (Hansen and O'Leary, "The use of the L-curve in
// the regularization of discrete ill-posed problems", SIAM J. Sci. Comput. 14, 1993).
//
// The smaller Gram matrix, made over the threads, is reduced once by Householder reflections to
// real tridiagonal form, G = Q T Q^T, a panel of them at a time on the threads
// (tridiagonal_reduction.h); after that every weight costs a tridiagonal solve,
// y = (T + alpha I)^-1 c:
//   tall A (rows >= cols), G = A^T A, c = Q^T A^T b:
//     x = Q y,  ||x|| = ||y||,  ||A x - b||^2 = ||b||^2 - 2 c^T y + y^T T y;
//   wide A, G = A A^T, c = Q^T b:
//     x = A^T Q y,  ||x||^2 = y^T T y,  A x - b = -alpha Q y.
// A complex problem is solved as the real one of its real and imaginary parts.
// A full eigen-decomposition would give the same curve at several times the cost.
#pragma once

#include <functional>

#include "korvane/frame/array.h"
#include "korvane/regularisation/tridiagonal_reduction.h"

namespace korvane {

// The weights that the L-curve spans: from (kLowestWeight s_max)^2 to s_max^2, s_max the
// largest singular value of A.
inline constexpr double kLowestWeight = 1e-7;

// A point of the L-curve: ||A x_alpha - b|| and ||x_alpha||.
struct LCurvePoint {
    double residual;
    double norm;
};

// The alpha of greatest curvature of the curve (log ||A x - b||, log ||x||) over alpha between
// lowest and highest, given its points; curve is called from several threads at once.
double lCurveCorner(double lowest, double highest,
                    const std::function<LCurvePoint(double alpha)>& curve);

// The normal equations of min ||A x - b||^2: A^T A (its lower triangle is enough), A^T b and
// ||b||^2, for problems whose Gram matrix is cheaper to form from their structure than from A.
struct NormalEquations {
    MatrixXd gram;
    VectorXd atb;
    double bSquared = 0;
};

// Raises korvane::Error when b does not match the rows of A.
NormalEquations normalEquations(const MatrixXd& a, const VectorXd& b);

// The largest eigenvalue of the symmetric tridiagonal matrix of diagonal d and subdiagonal e.
double largestEigenvalue(const VectorXd& d, const VectorXd& e);

class TikhonovProblem {
  public:
    // Raises korvane::Error when A is zero or b does not match its rows.
    TikhonovProblem(MatrixXd a, const VectorXd& b);
    // The tall form from the normal equations; raises korvane::Error when A^T A is zero.
    explicit TikhonovProblem(const NormalEquations& normal);

    LCurvePoint point(double alpha) const;
    // x_alpha for alpha > 0.
    VectorXd solution(double alpha) const;
    // The weight at the L-curve's corner.
    double lCurveWeight() const;
    // Whether a weight lies within kFloorDecades of the lowest that the L-curve spans: a corner
    // found there is none, the residual falling on down to the floor of the span.
    bool atSpanFloor(double alpha) const;
    static constexpr double kFloorDecades = 2;
    // A of a problem with fewer rows than columns, kept for its solutions; empty otherwise.
    const MatrixXd& wideRows() const { return wide_; }

  private:
    bool tall() const { return wide_.size() == 0; }
    void reduce(MatrixXd gram, const VectorXd& rhs);  // G = Q T Q^T, c = Q^T rhs
    VectorXd shiftedSolve(double alpha) const;        // (T + alpha I)^-1 c
    double quadraticForm(const VectorXd& y) const;    // y^T T y
    double lowestWeight() const { return kLowestWeight * kLowestWeight * largest_; }

    MatrixXd wide_;  // A, kept for the wide form's solutions only
    double bSquared_ = 0;
    TridiagonalReduction gram_{MatrixXd()};
    VectorXd diagonal_, subDiagonal_;  // of T
    VectorXd c_;
    double largest_;  // s_max^2, the largest eigenvalue of T
};

}  // namespace korvane
