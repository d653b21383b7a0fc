// The largest eigenvalue of a small Hermitian matrix, for the optimiser's scores: the matrix is
// reduced to a real symmetric tridiagonal one by Householder reflections, whose characteristic
// polynomial p has only real roots; Newton's method on p started above the largest root (at the
// Frobenius norm) falls monotonically onto it. Several times faster than a full eigen-solve at
// 5 x 5 and as accurate, to a few units of rounding relative to the largest |eigenvalue|.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// Hermitian matrices of up to 8 x 8, held without touching the heap.
using SmallHermitian = Eigen::Matrix<cdouble, Eigen::Dynamic, Eigen::Dynamic, 0, 8, 8>;

// The largest eigenvalue of h, which must be Hermitian and positive semi-definite; 0 for an empty
// or zero matrix, NaN when h holds a NaN.
double largestEigenvalue(const SmallHermitian& h);

}  // namespace korvane
