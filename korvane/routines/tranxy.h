#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

struct Flattened {
    VectorXd xn, yn, tmn;  // N by 1, cell n = (i - 1) Nx + j
    MatrixXd xmv, ymv;     // the shape of Vmv
};

// Grid-shaped cell data to columns indexed by cell number, measurement angles to points.
// Inputs:
//   nx, ny         cell columns and rows
//   xin, yin, tm   at least ny by nx: cell-centre x, y and cell value of row i, column j
//   vmv            measurement angles, any shape
//   rm             radius of the measurement circle
// Outputs:
//   xn, yn, tmn    N by 1, cells numbered row by row from the top, left to right
//   xmv, ymv       rm cos(vmv), rm sin(vmv), element by element
Flattened tranxy(Index nx, Index ny, const MatrixXd& xin, const MatrixXd& yin, const MatrixXd& tm,
                 const MatrixXd& vmv, double rm);

Outputs tranxyBody(const Inputs& in, int nargout);

}  // namespace korvane
