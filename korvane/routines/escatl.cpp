/*
 * Computes the field scattered among the cells as one dense matrix product: the in-domain operator
 * times the cell-weighted incident field, divided by the number of cells.
 */
#include "korvane/routines/escatl.h"

#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"
#include "korvane/specified_model/scattering.h"

namespace korvane {

MatrixXcd escatl(double k0, Index v, Index nx, Index ny, const MatrixXd& xn, const MatrixXd& yn,
                 const MatrixXd& tmn, const MatrixXcd& eincNv) {
    const Index n = cellCount(nx, ny);
    // Each cell contributes an equal share of the sum, 1 / 4 = 0.25 on a 2 by 2 grid.
    const double s = 1.0 / static_cast<double>(n);
    const MatrixXcd te = cellWeighted(tmn, v, eincNv, "Einc_nv");
    requireElements(xn, n, "Xn");
    requireElements(yn, n, "Yn");
    // The coordinates are read column-major whatever their matrix shape and elements past n are
    // ignored, so the first n must already be in cell order. head(n) relies on the element checks
    // above.
    const MatrixXcd h0 =
        inDomainOperator(k0, static_cast<double>(nx), xn.reshaped().head(n), yn.reshaped().head(n));
    // The operator has one column per cell, so the weighted field needs exactly n rows for the
    // product.
    requireInnerDimension(n, te.rows(), "Tmn .* Einc_nv");
    return (h0 * te) * s;
}

Outputs escatlBody(const Inputs& in, int) {
    const double k0 = in.scalar(0);
    const Index v = in.count(1);
    const Index nx = in.count(2);
    const Index ny = in.count(3);
    const MatrixXd& xn = in.real(4);
    const MatrixXd& yn = in.real(5);
    const MatrixXd& tmn = in.real(6);
    const MatrixXcd eincNv = in.complex(7);
    return {Array(escatl(k0, v, nx, ny, xn, yn, tmn, eincNv))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfEscatl(mxArray* k0, mxArray* V, mxArray* Nx, mxArray* Ny, mxArray* Xn, mxArray* Yn,
                   mxArray* Tmn, mxArray* Einc_nv) {
    return korvane::callC(korvane::routine("escatl"), {}, {k0, V, Nx, Ny, Xn, Yn, Tmn, Einc_nv});
}

void mlxEscatl(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("escatl"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
