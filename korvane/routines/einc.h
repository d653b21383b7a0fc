#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The incident field at every cell centre for every incidence.
// Inputs:
//   v         number of incidences
//   nx, ny    cell columns and rows
//   xin, yin  at least ny by nx cell-centre coordinates on the grid
//   vinc      at least v incidence angles
// Outputs:
//   (nx ny) by v, Einc_nv(n, v) = exp(j (x cos(phi) + y sin(phi))) for cell n = (i - 1) nx + j
//   at (x, y) and angle phi = vinc(v); the phase carries no wavenumber
MatrixXcd einc(Index v, Index nx, Index ny, const MatrixXd& xin, const MatrixXd& yin,
               const MatrixXd& vinc);

Outputs eincBody(const Inputs& in, int nargout);

}  // namespace korvane
