#include "korvane/routines/rep.h"
#include "korvane/korvane.h"

namespace korvane {

namespace {

// rem(0 : copies*n - 1, n) + 1
RowVectorXd repeatedIndices(double copies, Index n) {
    RowVectorXd index = colon(0.0, copies * static_cast<double>(n) - 1.0);
    for (Index k = 0; k < index.size(); ++k) {
        index(k) = rem(index(k), static_cast<double>(n)) + 1.0;
    }
    return index;
}

}  // namespace

MatrixXd rep(const MatrixXd& matIn, const MatrixXd& repn) {
    const RowVectorXd indD = repeatedIndices(at(repn, 1, "REPN"), matIn.rows());
    const RowVectorXd indL = repeatedIndices(at(repn, 2, "REPN"), matIn.cols());
    MatrixXd matOut(indD.size(), indL.size());
    for (Index c = 0; c < indL.size(); ++c) {
        for (Index r = 0; r < indD.size(); ++r) {
            matOut(r, c) =
                at(matIn, static_cast<Index>(indD(r)), static_cast<Index>(indL(c)), "MatIn");
        }
    }
    return matOut;
}

Outputs repBody(const Inputs& in, int) {
    const MatrixXd& matIn = in.real(0);
    return {Array(rep(matIn, in.real(1)))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfRep(mxArray* MatIn, mxArray* REPN) {
    return korvane::callC(korvane::routine("rep"), {}, {MatIn, REPN});
}

void mlxRep(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("rep"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
