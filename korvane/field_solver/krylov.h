// BiCGSTAB for a linear system with several right-hand sides at once: every column is its own
// BiCGSTAB run, but the operator is applied to all the columns that still run in one call, so
// that it can transform them in batches.
#pragma once

#include <functional>
#include <vector>

#include "korvane/frame/array.h"

namespace korvane {

// ax = A x for every column of x; ax keeps its storage when it has the shape already.
using LinearOperator = std::function<void(const MatrixXcd& x, MatrixXcd& ax)>;

struct KrylovOptions {
    double tolerance = 1e-10;    // on ||b - A x|| / ||b||, for every column
    Index maxIterations = 5000;  // per column
};

struct KrylovReport {
    Index iterations = 0;   // the most that any column took
    Index products = 0;     // applications of A, each to the columns that still ran
    double residual = 0.0;  // the largest final relative residual ||b - A x|| / ||b||
};

// Solves A x = b (N x K), starting from x when it has b's shape and from zero otherwise.
// A column of b that is zero gets x = 0. Raises korvane::Error when a column has not reached the
// tolerance after maxIterations.
KrylovReport bicgstab(const LinearOperator& a, const MatrixXcd& b, MatrixXcd& x,
                      const KrylovOptions& options = {});

// bicgstab on the columns of b in batches of `batch`, each core solving its batches from start to
// end, so that the cores meet once per solve rather than at every product. The batches are the
// same whatever the number of cores: an operator that transforms a batch's running columns
// together rounds a column by the columns beside it. The report holds the batches' most
// iterations and largest residual, and the sum of their products.
KrylovReport bicgstabInBatches(const LinearOperator& a, const MatrixXcd& b, MatrixXcd& x,
                               Index batch, const KrylovOptions& options = {});

// The report of solves in parts: their most iterations, their products' sum and their largest
// residual.
KrylovReport combinedReport(const std::vector<KrylovReport>& parts);

}  // namespace korvane
