// A real symmetric matrix reduced to tridiagonal form by Householder reflections, G = Q T Q^T,
// Q = H_0 H_1 ... H_{n-2}, H_g = I - tau_g v_g v_g^T, v_g zero above row g + 1 and one there.
//
// The reflections are made a panel of kPanel columns at a time (Dongarra, Hammarling and
// Sorensen, "Block reduction of matrices to condensed forms for eigenvalue computations",
// J. Comput. Appl. Math. 27, 1989): within the panel each column takes the reflections before it
// from the panel's V and W, with the trailing matrix as it was when the panel began,
//   w_g = tau (G_trailing v - V (W^T v) - W (V^T v)),  w_g <- w_g - (tau w_g^T v / 2) v,
// and at the panel's end the trailing matrix takes them all at once, G <- G - V W^T - W V^T,
// as matrix products. Both the products G_trailing v and the trailing update are spread over the
// threads in blocks of columns fixed by the matrix's size alone, whose partial sums are added in
// the blocks' order, so that T and Q are the same on any number of threads.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

class TridiagonalReduction {
  public:
    // lower: the matrix's lower triangle (what lies above it is never read).
    explicit TridiagonalReduction(MatrixXd lower);

    const VectorXd& diagonal() const { return d_; }
    const VectorXd& subDiagonal() const { return e_; }
    VectorXd qTransposeTimes(VectorXd r) const;  // Q^T r
    VectorXd qTimes(VectorXd y) const;           // Q y

    static constexpr Index kPanel = 32;         // columns reduced before each trailing update
    static constexpr Index kColumnBlock = 128;  // columns of a product's block on one thread
    // Below this many trailing rows the products stay on the calling thread: waking the others for
    // each column cost more than it saved (a matrix of 1,000 took 0.15 s on the threads, 0.08 s
    // on one).
    static constexpr Index kThreadedFrom = 1024;

  private:
    void reducePanel(Index first, Index width, MatrixXd& w);
    void updateTrailing(Index first, Index width, const MatrixXd& w);
    void reflect(Index g, VectorXd& r) const;  // r <- H_g r

    MatrixXd a_;  // below the diagonal, column g from row g + 1 on: v_g
    VectorXd tau_, d_, e_;
};

}  // namespace korvane
