/*
 * Evaluates a plane wave of unit amplitude at every cell for every incidence angle. The sizes are
 * checked first, then the cosine and sine of each angle are tabulated, so that the cell loops need
 * only one complex exponential per entry.
 */
#include "korvane/routines/einc.h"

#include <cmath>

#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"

namespace korvane {

MatrixXcd einc(Index v, Index nx, Index ny, const MatrixXd& xin, const MatrixXd& yin,
               const MatrixXd& vinc) {
    constexpr cdouble j{0.0, 1.0};
    const Index n = cellCount(nx, ny);
    // The angles are read through a raw pointer below, so their count must be settled here; a row
    // and a column of angles serve equally well.
    requireElements(vinc, v, "Vinc");
    requireAtLeast(xin, ny, nx, "Xin");
    requireAtLeast(yin, ny, nx, "Yin");
    RowVectorXd cosines(v), sines(v);
    for (Index k = 0; k < v; ++k) {
        cosines(k) = std::cos(vinc.data()[k]);
        sines(k) = std::sin(vinc.data()[k]);
    }
    // Row i, column jc (from 0) is cell i nx + jc.
    MatrixXcd eincNv = MatrixXcd::Zero(n, v);
    for (Index i = 0; i < ny; ++i) {
        for (Index jc = 0; jc < nx; ++jc) {
            const double x = xin(i, jc);
            const double y = yin(i, jc);
            for (Index k = 0; k < v; ++k) {
                // Cells are numbered along a grid row first, unlike Eigen's column-major storage:
                // with nx = 3, i = 1 and jc = 2 the cell is 1 * 3 + 2 = 5, counted from 0.
                eincNv(i * nx + jc, k) = std::exp(j * (x * cosines(k) + y * sines(k)));
            }
        }
    }
    return eincNv;
}

Outputs eincBody(const Inputs& in, int) {
    const Index v = in.count(0);
    const Index nx = in.count(1);
    const Index ny = in.count(2);
    const MatrixXd& xin = in.real(3);
    const MatrixXd& yin = in.real(4);
    const MatrixXd& vinc = in.real(5);
    return {Array(einc(v, nx, ny, xin, yin, vinc))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfEinc(mxArray* V, mxArray* Nx, mxArray* Ny, mxArray* Xin, mxArray* Yin, mxArray* Vinc) {
    return korvane::callC(korvane::routine("einc"), {}, {V, Nx, Ny, Xin, Yin, Vinc});
}

void mlxEinc(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("einc"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
