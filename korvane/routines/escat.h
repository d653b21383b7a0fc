#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The scattered field at the measurement points: the in-domain scattered field plus the
// incident field, radiated to the measurement points.
// Inputs: as escatm, with the incident field eincNv (N by v) in the last place.
// Outputs:
//   m by v, escatm(..., tmn, escatl(..., tmn, eincNv) + eincNv)
MatrixXcd escat(const MatrixXd& xmv, const MatrixXd& ymv, Index m, double k0, Index v, Index nx,
                Index ny, const MatrixXd& xn, const MatrixXd& yn, const MatrixXd& tmn,
                const MatrixXcd& eincNv);

Outputs escatBody(const Inputs& in, int nargout);

}  // namespace korvane
