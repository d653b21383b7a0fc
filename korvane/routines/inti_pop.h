#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The initial population: every element uniform between its variable's bounds.
// Inputs:
//   nind     number of candidates
//   fieldDR  2 by Nvar: row 1 lower bounds, row 2 upper bounds
// Outputs:
//   nind by Nvar, Chrom(a, b) = lower(b) + U(a, b) * (upper(b) - lower(b)),
//   U drawn in one nind by Nvar call, column-major
MatrixXd inti_pop(Index nind, const MatrixXd& fieldDR);

Outputs inti_popBody(const Inputs& in, int nargout);

}  // namespace korvane
