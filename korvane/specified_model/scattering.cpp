#include "korvane/specified_model/scattering.h"

#include <cmath>
#include <numbers>

#include "korvane/frame/shapes.h"

namespace korvane {

namespace {

using std::numbers::pi;

double distance(double x1, double y1, double x2, double y2) {
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

cdouble couplingFactor(double k0) {
    return (-j * (k0 * k0)) / 4.0;
}

cdouble kernel(cdouble c, double k0, double rho) {
    return c * (std::sqrt(2.0 / ((k0 * pi) * rho)) * std::exp(-j * (k0 * rho - pi / 4.0)));
}

cdouble selfTerm(double k0, double nx) {
    return couplingFactor(k0) * (1.0 - (j * 0.6366) * std::log(1.0291857533160162 / nx));
}

MatrixXcd inDomainOperator(double k0, double nx, const VectorRef& xn, const VectorRef& yn) {
    const Index n = xn.size();
    const cdouble c = couplingFactor(k0);
    MatrixXcd h0(n, n);
    // The distances are symmetric, so each kernel value serves both (i, j) and (j, i).
    for (Index col = 0; col < n; ++col) {
        h0(col, col) = selfTerm(k0, nx);
        for (Index row = col + 1; row < n; ++row) {
            const cdouble g = kernel(c, k0, distance(xn(row), yn(row), xn(col), yn(col)));
            h0(row, col) = g;
            h0(col, row) = g;
        }
    }
    return h0;
}

MatrixXcd measurementKernel(double k0, const VectorRef& xm, const VectorRef& ym,
                            const VectorRef& xn, const VectorRef& yn) {
    const cdouble c = couplingFactor(k0);
    MatrixXcd h0m(xm.size(), xn.size());
    for (Index n = 0; n < xn.size(); ++n) {
        for (Index m = 0; m < xm.size(); ++m) {
            h0m(m, n) = kernel(c, k0, distance(xm(m), ym(m), xn(n), yn(n)));
        }
    }
    return h0m;
}

MatrixXcd cellWeighted(const MatrixXd& tmn, Index v, const MatrixXcd& field,
                       const char* fieldName) {
    requireSameShape(tmn.rows(), tmn.cols() * v, field.rows(), field.cols(), fieldName);
    MatrixXcd te(field.rows(), field.cols());
    for (Index col = 0; col < field.cols(); ++col) {
        for (Index row = 0; row < field.rows(); ++row) {
            te(row, col) = field(row, col) * tmn(row, col % tmn.cols());
        }
    }
    return te;
}

}  // namespace korvane
