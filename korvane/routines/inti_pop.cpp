/*
 * Draws a random starting population by scaling uniform numbers to the bounds of each variable.
 * The bound rows are tiled to the population's size, so that the scaling is plain elementwise
 * arithmetic.
 */
#include "korvane/routines/inti_pop.h"

#include "korvane/korvane.h"
#include "korvane/platform/random.h"
#include "korvane/routines/rep.h"

namespace korvane {

namespace {

// Both row and the b + 1 below count from 1, as at expects, while r is indexed from 0.
RowVectorXd boundRow(const MatrixXd& fieldDR, Index row) {
    RowVectorXd r(fieldDR.cols());
    for (Index b = 0; b < r.size(); ++b) {
        r(b) = at(fieldDR, row, b + 1, "FieldDR");
    }
    return r;
}

}  // namespace

MatrixXd inti_pop(Index nind, const MatrixXd& fieldDR) {
    const MatrixXd byCandidates = MatrixXd{{static_cast<double>(nind), 1.0}};
    const MatrixXd range = rep(boundRow(fieldDR, 2) - boundRow(fieldDR, 1), byCandidates);
    const MatrixXd lower = rep(boundRow(fieldDR, 1), byCandidates);
    const MatrixXd u = uniform(nind, fieldDR.cols());
    // With bounds 1 and 4, a draw of 0.5 gives 0.5 * 3 + 1 = 2.5.
    return u.cwiseProduct(range) + lower;
}

Outputs inti_popBody(const Inputs& in, int) {
    const Index nind = in.count(0);
    return {Array(inti_pop(nind, in.real(1)))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfInti_pop(mxArray* Nind, mxArray* FieldDR) {
    return korvane::callC(korvane::routine("inti_pop"), {}, {Nind, FieldDR});
}

void mlxInti_pop(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("inti_pop"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
