#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The score of every candidate: how far its simulated scattered field lies from the
// measurement. Lower is better.
// Inputs:
//   pop       pop_h by N candidates, one per row, in the cell order
//   escatMv   M by V measured scattered field
//   the scene values that escat takes, passed through
// Outputs:
//   pop_h by 1, value(i) = ||escat(..., pop(i, :)', eincNv) - escatMv||_2 ^ 2, the square of the
//   residual's largest singular value (not its Frobenius norm)
VectorXd caculate_value(const MatrixXd& pop, const MatrixXcd& escatMv, const MatrixXd& xmv,
                        const MatrixXd& ymv, Index m, double k0, Index v, Index nx, Index ny,
                        const MatrixXd& xn, const MatrixXd& yn, const MatrixXcd& eincNv);

Outputs caculate_valueBody(const Inputs& in, int nargout);

}  // namespace korvane
