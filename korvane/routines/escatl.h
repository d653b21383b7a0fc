#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The field that the cells scatter inside the domain: one application of the in-domain
// operator to the cell-weighted incident field.
// Inputs:
//   k0       wavenumber
//   v        number of incidences
//   nx, ny   cell columns and rows, N = nx ny
//   xn, yn   at least N cell-centre coordinates
//   tmn      N by 1 cell values
//   eincNv   N by v incident field
// Outputs:
//   N by v, Escat_Lv = (H0 (repmat(tmn, 1, v) .* eincNv)) / N, with H0 the kernel off the
//   diagonal and the self term on it
MatrixXcd escatl(double k0, Index v, Index nx, Index ny, const MatrixXd& xn, const MatrixXd& yn,
                 const MatrixXd& tmn, const MatrixXcd& eincNv);

Outputs escatlBody(const Inputs& in, int nargout);

}  // namespace korvane
