// Tikhonov-regularised least squares for many weights at the cost of one factorisation:
//   x_alpha = argmin ||A x - b||^2 + alpha ||x||^2 = (A^H A + alpha I)^-1 A^H b,
// with the weight at the corner of the L-curve (Hansen and O'Leary, "The use of the L-curve in
// the regularization of discrete ill-posed problems", SIAM J. Sci. Comput. 14, 1993).
//
// The smaller Gram matrix is reduced once by Householder reflections to real tridiagonal form,
// G = Q T Q^H; after that every weight costs a tridiagonal solve, y = (T + alpha I)^-1 c:
//   tall A (rows >= cols), G = A^H A, c = Q^H A^H b:
//     x = Q y,  ||x|| = ||y||,  ||A x - b||^2 = ||b||^2 - 2 Re(c^H y) + y^H T y;
//   wide A, G = A A^H, c = Q^H b:
//     x = A^H Q y,  ||x||^2 = y^H T y,  A x - b = -alpha Q y.
// A full eigen-decomposition would give the same curve at several times the cost.
#pragma once

#include <Eigen/Eigenvalues>
#include <functional>

#include "korvane/frame/array.h"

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
// lowest and highest, given its points.
double lCurveCorner(double lowest, double highest,
                    const std::function<LCurvePoint(double alpha)>& curve);

// Of a real (MatrixXd) or complex (MatrixXcd) matrix A and data b.
template <typename Matrix>
class TikhonovProblem {
  public:
    using Vector = Eigen::Matrix<typename Matrix::Scalar, Eigen::Dynamic, 1>;

    // Raises korvane::Error when A is zero or b does not match its rows.
    TikhonovProblem(Matrix a, const Vector& b);

    LCurvePoint point(double alpha) const;
    // x_alpha for alpha > 0.
    Vector solution(double alpha) const;
    // The weight at the L-curve's corner.
    double lCurveWeight() const;

  private:
    bool tall() const { return a_.rows() >= a_.cols(); }
    Vector shiftedSolve(double alpha) const;      // (T + alpha I)^-1 c
    double quadraticForm(const Vector& y) const;  // y^H T y

    Matrix a_;
    double bSquared_;
    Eigen::Tridiagonalization<Matrix> gram_;
    VectorXd diagonal_, subDiagonal_;  // of T
    Vector c_;
    double largest_;  // s_max^2, the largest eigenvalue of T
};

extern template class TikhonovProblem<MatrixXd>;
extern template class TikhonovProblem<MatrixXcd>;

}  // namespace korvane
