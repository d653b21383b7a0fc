/*
 * Chains two scattering steps: escatl turns the incident field into the field scattered inside the
 * domain, the sum of both serves as the total field, and escatm carries that total to the
 * measurement points. The in-domain step is applied once, without iterating the total field to
 * self-consistency.
 */
#include "korvane/routines/escat.h"

#include "korvane/korvane.h"
#include "korvane/routines/escatl.h"
#include "korvane/routines/escatm.h"

namespace korvane {

MatrixXcd escat(const MatrixXd& xmv, const MatrixXd& ymv, Index m, double k0, Index v, Index nx,
                Index ny, const MatrixXd& xn, const MatrixXd& yn, const MatrixXd& tmn,
                const MatrixXcd& eincNv) {
    const MatrixXcd escatLv = escatl(k0, v, nx, ny, xn, yn, tmn, eincNv);
    // The sum is elementwise, so both fields must be N by v in the same cell order.
    const MatrixXcd etotMv = escatLv + eincNv;
    // tmn weights this step as well as the one inside escatl, so the result is not linear in the
    // cell values.
    return escatm(xmv, ymv, m, k0, v, nx, ny, xn, yn, tmn, etotMv);
}

Outputs escatBody(const Inputs& in, int) {
    const MatrixXd& xmv = in.real(0);
    const MatrixXd& ymv = in.real(1);
    const Index m = in.count(2);
    const double k0 = in.scalar(3);
    const Index v = in.count(4);
    const Index nx = in.count(5);
    const Index ny = in.count(6);
    const MatrixXd& xn = in.real(7);
    const MatrixXd& yn = in.real(8);
    const MatrixXd& tmn = in.real(9);
    const MatrixXcd eincNv = in.complex(10);
    return {Array(escat(xmv, ymv, m, k0, v, nx, ny, xn, yn, tmn, eincNv))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfEscat(mxArray* Xmv, mxArray* Ymv, mxArray* M, mxArray* k0, mxArray* V, mxArray* Nx,
                  mxArray* Ny, mxArray* Xn, mxArray* Yn, mxArray* Tmn, mxArray* Einc_nv) {
    return korvane::callC(korvane::routine("escat"), {},
                          {Xmv, Ymv, M, k0, V, Nx, Ny, Xn, Yn, Tmn, Einc_nv});
}

void mlxEscat(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("escat"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
