/*
 * Draws r random candidates around the best point, one per row, with one column per dimension. The
 * spread around the point shrinks from row to row, so early rows explore the range and late rows
 * refine the point, and results are clamped to the bounds in FieldDR. moveBody unpacks the inputs
 * for move, while the two C entry points go through the routine registered as "move".
 */
#include "korvane/move.h"

#include <cmath>
#include <vector>

#include "korvane/random.h"

namespace korvane {

MatrixXd move(const MatrixXd& localBest, Index r, const MatrixXd& fieldDR) {
    constexpr double step = 1000.0;
    const Index n = localBest.cols();
    MatrixXd y = MatrixXd::Zero(r, n);
    std::vector<double> h(static_cast<std::size_t>(r));
    for (Index j = 1; j <= n; ++j) {
        const double lower = at(fieldDR, 1, j, "FieldDR");
        const double upper = at(fieldDR, 2, j, "FieldDR");
        const double p = (upper - lower) / 2.0;
        for (Index i = 1; i <= r; ++i) {
            // One draw per entry, taken column by column; swapping the loops would hand the draws
            // to other entries.
            const double k1 = 1.0 - 2.0 * uniform();
            if (i == 1) {
                h[0] = 1.0;
            } else {
                // Makes the scales fall geometrically from 1 to 1/1000: r = 4 gives ck = 10 and
                // scales 1, 0.1, 0.01, 0.001. With r = 1 this branch is not reached, which avoids
                // dividing by r - 1 = 0.
                const double ck = std::pow(step, 1.0 / static_cast<double>(r - 1));
                h[i - 1] = h[i - 2] / ck;
            }
            double v = at(localBest, j, "local_best") + k1 * p * h[i - 1];
            if (v > upper) {
                v = upper;
            }
            if (v < lower) {
                v = lower;
            }
            y(i - 1, j - 1) = v;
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
