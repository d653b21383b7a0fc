#pragma once

#include "korvane/frame/frame.h"

namespace korvane {

// Tiles a matrix by index arithmetic.
// Inputs:
//   matIn  N_D by N_L
//   repn   at least 2 elements: copies downwards, copies across
// Outputs:
//   (repn(1)*N_D) by (repn(2)*N_L), block (p, q) equal to matIn
MatrixXd rep(const MatrixXd& matIn, const MatrixXd& repn);

Outputs repBody(const Inputs& in, int nargout);

}  // namespace korvane
