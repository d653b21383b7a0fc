#include "korvane/routines/tranxy.h"

#include <cmath>

#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"

namespace korvane {

Flattened tranxy(Index nx, Index ny, const MatrixXd& xin, const MatrixXd& yin, const MatrixXd& tm,
                 const MatrixXd& vmv, double rm) {
    const Index n = cellCount(nx, ny);
    requireAtLeast(xin, ny, nx, "Xin");
    requireAtLeast(yin, ny, nx, "Yin");
    requireAtLeast(tm, ny, nx, "Tm");
    Flattened f{VectorXd::Zero(n), VectorXd::Zero(n), VectorXd::Zero(n), MatrixXd(), MatrixXd()};
    // Row i, column j (from 0) is cell i nx + j.
    for (Index i = 0; i < ny; ++i) {
        for (Index j = 0; j < nx; ++j) {
            f.xn(i * nx + j) = xin(i, j);
            f.yn(i * nx + j) = yin(i, j);
            f.tmn(i * nx + j) = tm(i, j);
        }
    }
    f.xmv = rm * vmv.array().cos();
    f.ymv = rm * vmv.array().sin();
    return f;
}

// M is accepted and never read.
Outputs tranxyBody(const Inputs& in, int) {
    const Index nx = in.count(0);
    const Index ny = in.count(1);
    const MatrixXd& xin = in.real(2);
    const MatrixXd& yin = in.real(3);
    const MatrixXd& tm = in.real(4);
    const MatrixXd& vmv = in.real(5);
    const double rm = in.scalar(7);
    Flattened f = tranxy(nx, ny, xin, yin, tm, vmv, rm);
    return {Array(MatrixXd(std::move(f.xn))), Array(MatrixXd(std::move(f.yn))),
            Array(MatrixXd(std::move(f.tmn))), Array(std::move(f.xmv)), Array(std::move(f.ymv))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfTranxy(mxArray** Yn, mxArray** Tmn, mxArray** Xmv, mxArray** Ymv, mxArray* Nx,
                   mxArray* Ny, mxArray* Xin, mxArray* Yin, mxArray* Tm, mxArray* Vmv, mxArray* M,
                   mxArray* rm) {
    return korvane::callC(korvane::routine("tranxy"), {Yn, Tmn, Xmv, Ymv},
                          {Nx, Ny, Xin, Yin, Tm, Vmv, M, rm});
}

void mlxTranxy(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("tranxy"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
