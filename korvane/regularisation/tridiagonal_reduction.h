// The reduction of a real symmetric matrix to tridiagonal form by Householder reflections,
//   G = Q T Q^T,  Q = H_0 H_1 ... H_{n-3},  H_k = I - tau_k v_k v_k^T,
// v_k zero above row k + 1 and one there (Golub and Van Loan, "Matrix Computations", 8.3.1), as
// Eigen's Tridiagonalization makes it, with the columns of each step spread over the threads.
// Step k updates the trailing matrix by the last reflection, A <- A - v w^T - w v^T, and in the
// same pass over each column takes its product with the next v, so that the matrix, too large
// for the caches from about 1,000 rows, is read once a step instead of twice and by every thread.
// Each column goes through the same arithmetic whichever thread takes it.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

class TridiagonalReduction {
  public:
    TridiagonalReduction() = default;
    // From the lower triangle of G.
    explicit TridiagonalReduction(const MatrixXd& lowerGram);

    const VectorXd& diagonal() const { return diagonal_; }
    const VectorXd& subDiagonal() const { return subDiagonal_; }
    VectorXd applyQ(const VectorXd& y) const;           // Q y
    VectorXd applyQTranspose(const VectorXd& y) const;  // Q^T y

  private:
    MatrixXd reflections_;  // v_k in column k below the diagonal
    VectorXd tau_, diagonal_, subDiagonal_;
};

}  // namespace korvane
