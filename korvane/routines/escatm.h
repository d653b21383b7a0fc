#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// The field that the cells radiate to the measurement points of every incidence.
// Inputs:
//   xmv, ymv  at least m by v measurement points, column v for incidence v
//   m         measurement points per incidence
//   k0        wavenumber
//   v         number of incidences
//   nx, ny    cell columns and rows, N = nx ny
//   xn, yn    at least N cell-centre coordinates
//   tmn       N by 1 cell values
//   etotMv    N by v total field at the cell centres
// Outputs:
//   m by v, Escat_mv(m, v) = (H0m_v(m, :) (tmn .* etotMv(:, v))) / N, with
//   H0m_v(m, n) = g(|r(m, v) - r(n)|) rebuilt for every incidence
MatrixXcd escatm(const MatrixXd& xmv, const MatrixXd& ymv, Index m, double k0, Index v, Index nx,
                 Index ny, const MatrixXd& xn, const MatrixXd& yn, const MatrixXd& tmn,
                 const MatrixXcd& etotMv);

Outputs escatmBody(const Inputs& in, int nargout);

}  // namespace korvane
