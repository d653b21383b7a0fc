#include "korvane/field_solver/green_function.h"

#include <cmath>
#include <numbers>
#include <string>

#include "korvane/error.h"
#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

using std::numbers::pi;

}  // namespace

cdouble hankel2(int order, double x) {
    switch (order) {
        case 0:
            return {::j0(x), -::y0(x)};
        case 1:
            return {::j1(x), -::y1(x)};
        default:
            throw Error("the Hankel function is held for orders 0 and 1, not " +
                        std::to_string(order));
    }
}

CellCoupling::CellCoupling(double k0, double a)
    : k0_(k0),
      factor_(-j * (pi * k0 * a / 2.0) * ::j1(k0 * a)),
      self_(-(j / 2.0) * (pi * k0 * a * hankel2(1, k0 * a) - 2.0 * j)) {}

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
