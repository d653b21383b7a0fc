#include "korvane/field_solver/green_function.h"

#include <cmath>
#include <numbers>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

using std::numbers::pi;

}  // namespace

cdouble hankel2(double nu, double x) {
    return {std::cyl_bessel_j(nu, x), -std::cyl_neumann(nu, x)};
}

CellCoupling::CellCoupling(double k0, double a)
    : k0_(k0),
      factor_(-j * (pi * k0 * a / 2.0) * std::cyl_bessel_j(1.0, k0 * a)),
      self_(-(j / 2.0) * (pi * k0 * a * hankel2(1.0, k0 * a) - 2.0 * j)) {}

MatrixXcd receiverCoupling(const CellCoupling& coupling, const VectorXd& xr, const VectorXd& yr,
                           const VectorXd& xn, const VectorXd& yn) {
    MatrixXcd gs(xr.size(), xn.size());
    parallelFor(xn.size(), [&](Index n) {
        for (Index m = 0; m < xr.size(); ++m) {
            gs(m, n) = coupling.between(std::hypot(xr(m) - xn(n), yr(m) - yn(n)));
        }
    });
    return gs;
}

}  // namespace korvane
