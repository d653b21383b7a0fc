#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// New candidates around a centre, at scales falling geometrically from 1 to 1/1000.
// Inputs:
//   localBest  1 by N centre
//   r          number of new candidates
//   fieldDR    2 by N: row 1 lower bounds, row 2 upper bounds
// Outputs:
//   r by N, y(i, j) = localBest(j) + (1 - 2u) * P(j) * h(i), clipped to the upper bound and
//   then to the lower one, with P = (upper - lower) / 2 and h(i) = h(i - 1) / 1000^(1/(r - 1));
//   u drawn variable by variable (outer), candidate by candidate (inner)
MatrixXd move(const MatrixXd& localBest, Index r, const MatrixXd& fieldDR);

Outputs moveBody(const Inputs& in, int nargout);

}  // namespace korvane
