/*
 * Radiates the total field from the cells to the receivers, one incidence at a time. The field is
 * weighted by the cell values once for all incidences; then each incidence gets its own kernel,
 * whose product with the matching weighted column, scaled by 1 / N, becomes one column of the
 * result.
 */
#include "korvane/routines/escatm.h"

#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"
#include "korvane/specified_model/scattering.h"

namespace korvane {

MatrixXcd escatm(const MatrixXd& xmv, const MatrixXd& ymv, Index m, double k0, Index v, Index nx,
                 Index ny, const MatrixXd& xn, const MatrixXd& yn, const MatrixXd& tmn,
                 const MatrixXcd& etotMv) {
    const Index n = cellCount(nx, ny);
    const double s = 1.0 / static_cast<double>(n);
    const MatrixXcd te = cellWeighted(tmn, v, etotMv, "Etot_mv");
    requireAtLeast(xmv, m, v, "Xmv");
    requireAtLeast(ymv, m, v, "Ymv");
    requireElements(xn, n, "Xn");
    requireElements(yn, n, "Yn");
    // Only the columns matter here, hence the minimum of 0 rows: the loop reads column k for every
    // k below v. The exact row count is the business of the next check.
    requireAtLeast(te, 0, v, "Tmn .* Etot_mv");
    requireInnerDimension(n, te.rows(), "Tmn .* Etot_mv");
    MatrixXcd escatMv = MatrixXcd::Zero(m, v);
    for (Index k = 0; k < v; ++k) {
        // The receivers may stand elsewhere for each incidence, so the kernel cannot be moved out
        // of the loop. Its receiver positions come from the first m entries of column k, while the
        // cell positions stay the same throughout.
        const MatrixXcd h0m = measurementKernel(k0, xmv.col(k).head(m), ymv.col(k).head(m),
                                                xn.reshaped().head(n), yn.reshaped().head(n));
        // Column k of te must meet the kernel of the same k, or the field of one incidence would
        // be radiated to another's receivers.
        escatMv.col(k) = (h0m * te.col(k)) * s;
    }
    return escatMv;
}

Outputs escatmBody(const Inputs& in, int) {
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
    const MatrixXcd etotMv = in.complex(10);
    return {Array(escatm(xmv, ymv, m, k0, v, nx, ny, xn, yn, tmn, etotMv))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfEscatm(mxArray* Xmv, mxArray* Ymv, mxArray* M, mxArray* k0, mxArray* V, mxArray* Nx,
                   mxArray* Ny, mxArray* Xn, mxArray* Yn, mxArray* Tmn, mxArray* Etot_mv) {
    return korvane::callC(korvane::routine("escatm"), {},
                          {Xmv, Ymv, M, k0, V, Nx, Ny, Xn, Yn, Tmn, Etot_mv});
}

void mlxEscatm(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("escatm"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
