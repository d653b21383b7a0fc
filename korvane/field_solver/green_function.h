// The 2-D TM Green's function of free space for the time dependence exp(j omega t),
// g(rho) = -(j/4) H0^(2)(k0 rho), integrated over a square cell of side d taken as the disc of the
// same area, radius a = d / sqrt(pi), and multiplied by k0^2: the coupling of the scattering
// equation E = E_inc + G diag(chi) E between cell centres.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// H_nu^(2)(x) = J_nu(x) - j Y_nu(x), for x > 0.
cdouble hankel2(double nu, double x);

// The coupling of cells of equal-area radius a (a disc integral of g, times k0^2):
//   off the diagonal, centres rho > 0 apart: -(j pi k0 a / 2) J1(k0 a) H0^(2)(k0 rho)
//   on the diagonal:                        -(j/2) (pi k0 a H1^(2)(k0 a) - 2j)
class CellCoupling {
  public:
    CellCoupling(double k0, double a);

    cdouble between(double rho) const { return factor_ * hankel2(0.0, k0_ * rho); }
    cdouble self() const { return self_; }

  private:
    double k0_;
    cdouble factor_;  // -(j pi k0 a / 2) J1(k0 a)
    cdouble self_;
};

// The receivers' kernel G_S, M x N: the coupling between receiver m at (xr(m), yr(m)) and cell n
// at (xn(n), yn(n)), which lies outside the cell.
MatrixXcd receiverCoupling(const CellCoupling& coupling, const VectorXd& xr, const VectorXd& yr,
                           const VectorXd& xn, const VectorXd& yn);

}  // namespace korvane
