// The pieces shared by the scattered-field routines and the forward model: the coupling factor,
// the kernel (the large-argument form of the zeroth-order Hankel function of the second kind),
// the self term that replaces it on the diagonal, the operators built from them, and the
// cell-weighted field.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

using VectorRef = Eigen::Ref<const VectorXd>;

// c = ((-j) k0^2) / 4
cdouble couplingFactor(double k0);

// g(rho) = c (sqrt(2 / ((k0 pi) rho)) exp(-j (k0 rho - pi/4))), for rho > 0
cdouble kernel(cdouble c, double k0, double rho);

// H_0 = c (1 - (j 0.6366) ln(1.0291857533160162 / Nx))
cdouble selfTerm(double k0, double nx);

// The in-domain operator H0, N by N: g(|r(i) - r(j)|) off the diagonal, H_0 on it.
// Inputs:
//   xn, yn  N cell centres
MatrixXcd inDomainOperator(double k0, double nx, const VectorRef& xn, const VectorRef& yn);

// The measurement kernel H0m of one incidence, M by N: g(|r(m) - r(n)|).
// Inputs:
//   xm, ym  M measurement points
//   xn, yn  N cell centres
MatrixXcd measurementKernel(double k0, const VectorRef& xm, const VectorRef& ym,
                            const VectorRef& xn, const VectorRef& yn);

// TE = repmat(Tmn, 1, V) .* field, element by element; field must have the shape of the
// repeated Tmn.
MatrixXcd cellWeighted(const MatrixXd& tmn, Index v, const MatrixXcd& field, const char* fieldName);

}  // namespace korvane
