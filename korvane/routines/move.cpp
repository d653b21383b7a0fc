/*
 * Spreads new candidates around one centre, with steps that shrink from candidate to candidate, so
 * that a single population searches both widely and finely. Each variable is handled as one
 * column: it is filled with uniform numbers, which are then replaced in place by the clipped
 * positions.
 */
#include "korvane/routines/move.h"

#include <cmath>
#include <vector>

#include "korvane/korvane.h"
#include "korvane/platform/random.h"

namespace korvane {

namespace {

// The scale of candidate i: h(1) = 1, h(i) = h(i - 1) / 1000^(1/(r - 1)).
std::vector<double> stepScales(Index r) {
    constexpr double step = 1000.0;
    std::vector<double> h(static_cast<std::size_t>(r), 1.0);
    // A single candidate keeps scale 1; the exponent 1 / (r - 1) would divide by zero. For r = 4
    // the divisor is 1000^(1/3) = 10, which gives 1, 0.1, 0.01 and 0.001.
    if (r > 1) {
        const double ck = std::pow(step, 1.0 / static_cast<double>(r - 1));
        for (std::size_t i = 1; i < h.size(); ++i) {
            h[i] = h[i - 1] / ck;
        }
    }
    return h;
}

}  // namespace

MatrixXd move(const MatrixXd& localBest, Index r, const MatrixXd& fieldDR) {
    const Index n = localBest.cols();
    const std::vector<double> h = stepScales(r);
    MatrixXd y(r, n);
    for (Index j = 1; j <= n; ++j) {
        const double lower = at(fieldDR, 1, j, "FieldDR");
        const double upper = at(fieldDR, 2, j, "FieldDR");
        const double p = (upper - lower) / 2.0;
        // A column of y is contiguous in memory, so it can serve as the buffer for the draws.
        double* column = y.col(j - 1).data();
        fillUniform(column, r);
        // With no candidates asked for, the centre is not read at all.
        const double centre = r > 0 ? at(localBest, j, "local_best") : 0.0;
        for (Index i = 0; i < r; ++i) {
            const double k1 = 1.0 - 2.0 * column[i];
            // With bounds 1 and 4, centre 3.5, u = 0.1 and scale 1, the step is 0.8 * 1.5 = 1.2,
            // and 4.7 is then clipped to 4.
            double v = centre + k1 * p * h[static_cast<std::size_t>(i)];
            if (v > upper) {
                v = upper;
            }
            if (v < lower) {
                v = lower;
            }
            column[i] = v;
        }
    }
    return y;
}

Outputs moveBody(const Inputs& in, int) {
    const MatrixXd& localBest = in.real(0);
    const Index r = in.count(1);
    return {Array(move(localBest, r, in.real(2)))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfMove(mxArray* local_best, mxArray* r, mxArray* FieldDR, mxArray* unused) {
    return korvane::callC(korvane::routine("move"), {}, {local_best, r, FieldDR, unused});
}

void mlxMove(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("move"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
