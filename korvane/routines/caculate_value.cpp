/*
 * Scores a population by running the forward simulation once per candidate row and measuring the
 * distance to the measured field. The typed function does the work, the body unpacks its arguments
 * by position, and the two C entry points reach the routine by looking up its name.
 */
#include "korvane/routines/caculate_value.h"

#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"
#include "korvane/routines/escat.h"

namespace korvane {

VectorXd caculate_value(const MatrixXd& pop, const MatrixXcd& escatMv, const MatrixXd& xmv,
                        const MatrixXd& ymv, Index m, double k0, Index v, Index nx, Index ny,
                        const MatrixXd& xn, const MatrixXd& yn, const MatrixXcd& eincNv) {
    VectorXd value = VectorXd::Zero(pop.rows());
    // A population without rows skips the loop and gives an empty score vector.
    for (Index i = 0; i < pop.rows(); ++i) {
        // A candidate is a row of pop, while escat takes its cell values as a column.
        const MatrixXd tt = pop.row(i).transpose();
        const MatrixXcd escatT = escat(xmv, ymv, m, k0, v, nx, ny, xn, yn, tt, eincNv);
        requireSameShape(escatT.rows(), escatT.cols(), escatMv.rows(), escatMv.cols(), "Escat_mv");
        const MatrixXcd residual = escatT - escatMv;
        // For a 2 by 2 residual with 3 and 4 on the diagonal and zeros elsewhere the score is 4 *
        // 4 = 16, where the sum of squared entries would be 25.
        const double s1 = norm2(residual);
        value(i) = s1 * s1;
    }
    return value;
}

// The positions read here must stay in the argument order that mlfCaculate_value passes.
Outputs caculate_valueBody(const Inputs& in, int) {
    const MatrixXd& pop = in.real(0);
    const MatrixXcd escatMv = in.complex(1);
    const MatrixXd& xmv = in.real(2);
    const MatrixXd& ymv = in.real(3);
    const Index m = in.count(4);
    const double k0 = in.scalar(5);
    const Index v = in.count(6);
    const Index nx = in.count(7);
    const Index ny = in.count(8);
    const MatrixXd& xn = in.real(9);
    const MatrixXd& yn = in.real(10);
    const MatrixXcd eincNv = in.complex(11);
    return {
        Array(MatrixXd(caculate_value(pop, escatMv, xmv, ymv, m, k0, v, nx, ny, xn, yn, eincNv)))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfCaculate_value(mxArray* pop, mxArray* Escat_mv, mxArray* Xmv, mxArray* Ymv, mxArray* M,
                           mxArray* k0, mxArray* V, mxArray* Nx, mxArray* Ny, mxArray* Xn,
                           mxArray* Yn, mxArray* Einc_nv) {
    return korvane::callC(korvane::routine("caculate_value"), {},
                          {pop, Escat_mv, Xmv, Ymv, M, k0, V, Nx, Ny, Xn, Yn, Einc_nv});
}

void mlxCaculate_value(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("caculate_value"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
