// Tikhonov-regularised least squares within bounds,
//   min ||A x - b||^2 + alpha ||x||^2  over  lower <= x <= upper,
// that is min x^T H x / 2 - f^T x with H = A^T A + alpha I and f = A^T b. Its optimality
// conditions, with the multiplier lambda = f - H x, are that each unknown is free, within its
// bounds with lambda_i = 0, or held at its lower bound with lambda_i <= 0, or at its upper bound
// with lambda_i >= 0. They are solved by block principal pivoting (Júdice and Pires, "A block
// principal pivoting algorithm for large-scale strictly monotone linear complementarity
// problems", Comput. Oper. Res. 21, 1994): given which unknowns are held, the free ones solve
// H_FF x_F = f_F - H_FH x_H; every unknown that breaks its condition then changes sides at once,
// while that lowers the number of those that break it (or for kBlockTries passes after it last
// did; the paper's three left two discs at 2,319 passes where ten needed 57), and otherwise only
// the last of them, which cannot cycle for a positive definite H. The nearly unregularised
// problems at the end of a Born iterative run can take thousands of such single changes.
#pragma once

#include "korvane/regularisation/tikhonov_problem.h"

namespace korvane {

// The passes allowed: a problem that needs more ends with its last x held within the bounds. On
// noise-free Born iterative runs of six objects every solve that ended did so within 59 passes;
// the last problems of four runs, nearly unregularised, had not ended after 200, and the runs set
// those iterations' maps aside (their misfit rose). 100 gives the same maps, up to 15 % sooner.
inline constexpr int kBoundedPasses = 100;

// From the problem's normal equations (tikhonov_problem.h) and start (any x: where it lies on or
// outside a bound, the unknown starts held there, so that the last solution of a similar problem
// is a good start); alpha > 0.
VectorXd boundedTikhonov(const NormalEquations& normal, double alpha, const VectorXd& lower,
                         const VectorXd& upper, const VectorXd& start);

// The same from the problem's rows A and data b, for a problem of fewer rows than unknowns: every
// pass solves its free unknowns in the smaller of their space and the data's, so that A^T A is
// never formed; the same solution as from the normal equations, to rounding.
VectorXd boundedTikhonov(const MatrixXd& a, const VectorXd& b, double alpha, const VectorXd& lower,
                         const VectorXd& upper, const VectorXd& start);

}  // namespace korvane
