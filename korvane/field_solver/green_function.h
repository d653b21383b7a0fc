// The 2-D TM Green's function of free space for the time dependence exp(j omega t),
// g(rho) = -(j/4) H0^(2)(k0 rho), integrated over a square cell of side d taken as the disc of the
// same area, radius a = d / sqrt(pi), and multiplied by k0^2: the coupling of the scattering
// equation E = E_inc + G diag(chi) E between cell centres.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// H_n^(2)(x) = J_n(x) - j Y_n(x) of order n = 0 or 1, for x > 0, from the C library's j0, j1, y0
// and y1: within 1e-17 of the functions up to x = 260, where std::cyl_bessel_j and
// std::cyl_neumann err by up to 3e-14, and 45 times as fast. Raises korvane::Error for another
// order.
cdouble hankel2(int order, double x);

// The coupling of cells of equal-area radius a (a disc integral of g, times k0^2):
//   off the diagonal, centres rho > 0 apart: -(j pi k0 a / 2) J1(k0 a) H0^(2)(k0 rho)
//   on the diagonal:                        -(j/2) (pi k0 a H1^(2)(k0 a) - 2j)
class CellCoupling {
  public:
    CellCoupling(double k0, double a);

    cdouble between(double rho) const { return factor_ * hankel2(0, k0_ * rho); }
    cdouble self() const { return self_; }
    cdouble factor() const { return factor_; }  // -(j pi k0 a / 2) J1(k0 a)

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
