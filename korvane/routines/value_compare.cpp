#include "korvane/routines/value_compare.h"
#include "korvane/korvane.h"

namespace korvane {

Ranked value_compare(const MatrixXd& value) {
    Ranked r{at(value, 1, "value"), 1};
    for (Index i = 1; i <= value.rows(); ++i) {
        const double v = at(value, i, "value");
        if (v < r.best) {
            r = {v, i};
        }
    }
    return r;
}

Outputs value_compareBody(const Inputs& in, int) {
    const Ranked r = value_compare(in.real(0));
    return {Array(MatrixXd{{r.best}}), Array(MatrixXd{{static_cast<double>(r.bestElement)}})};
}

}  // namespace korvane

extern "C" {

mxArray* mlfValue_compare(mxArray** best_element, mxArray* value) {
    return korvane::callC(korvane::routine("value_compare"), {best_element}, {value});
}

void mlxValue_compare(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("value_compare"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
