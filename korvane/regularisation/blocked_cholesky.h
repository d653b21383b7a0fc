// The Cholesky factor of a symmetric positive definite matrix, A = L L^T, by blocks of
// kCholeskyBlock columns, right-looking: each block's diagonal part is factored, the rows below it
// solved, L21 = A21 L11^-T, and the trailing matrix updated, A22 <- A22 - L21 L21^T, the solve by
// blocks of rows and the update by blocks of columns spread over the threads. The blocks are fixed
// by the matrix's size alone, so that the factor is the same on any number of threads.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// lower: A's lower triangle, overwritten by L (above the diagonal it is spoilt within the
// diagonal blocks, and never read). Of a matrix that is not positive definite to rounding, the
// factor stops where a pivot fails, as Eigen's LLT does.
void blockedCholesky(MatrixXd& lower);

// x = A^-1 b from the factor.
VectorXd choleskySolve(const MatrixXd& factor, const VectorXd& b);

inline constexpr Index kCholeskyBlock = 128;

}  // namespace korvane
