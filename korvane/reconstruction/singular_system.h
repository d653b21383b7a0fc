// The singular system of a matrix, A = U diag(s) V^H, and the Tikhonov-regularised solutions of
// A x = b that it gives in closed form:
//   x_alpha = sum_i s_i / (s_i^2 + alpha) (u_i^H b) v_i,
// with the weight alpha at the corner of the L-curve (Hansen and O'Leary, "The use of the L-curve
// in the regularization of discrete ill-posed problems", SIAM J. Sci. Comput. 14, 1993). The
// discrepancy principle is no choice here: the linearised problems that use this leave a model
// error far above the noise.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// Of a real (MatrixXd) or complex (MatrixXcd) matrix.
template <typename Matrix>
struct SingularSystem {
    Matrix u;    // rows x K
    VectorXd s;  // K, the singular values above kNegligible s_max, largest first
    Matrix v;    // cols x K
};

// From the eigen-decomposition of the smaller of A A^H and A^H A: the squares of singular values
// below kNegligible s_max are lost to rounding there, and are left out.
inline constexpr double kNegligible = 1e-7;
SingularSystem<MatrixXd> singularSystem(const MatrixXd& a);
SingularSystem<MatrixXcd> singularSystem(const MatrixXcd& a);

// What the choice of the weight needs to know of b: |u_i^H b| and ||b - U U^H b||.
struct Spectrum {
    VectorXd s;
    VectorXd coefficients;
    double outside = 0;
};

template <typename Matrix, typename Vector>
Spectrum spectrumOf(const SingularSystem<Matrix>& system, const Vector& b) {
    const Vector beta = system.u.adjoint() * b;
    return {system.s, beta.cwiseAbs(),
            std::sqrt(std::max(b.squaredNorm() - beta.squaredNorm(), 0.0))};
}

// x_alpha for alpha >= 0.
template <typename Matrix, typename Vector>
Vector tikhonovSolution(const SingularSystem<Matrix>& system, const Vector& b, double alpha) {
    const VectorXd filter = system.s.array() / (system.s.array().square() + alpha);
    const Vector beta = system.u.adjoint() * b;
    return system.v * (beta.array() * filter.array()).matrix();
}

// ||A x_alpha - b||: the filtered part plus the part of b outside the range.
double tikhonovResidual(const Spectrum& spectrum, double alpha);

// The alpha of greatest curvature of the curve (log ||A x - b||, log ||x||) over alpha between
// (kNegligible s_max)^2 and s_max^2.
double lCurveWeight(const Spectrum& spectrum);

}  // namespace korvane
