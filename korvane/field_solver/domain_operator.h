// The product of the in-domain operator H0 (g(|r_i - r_j|) between two cells, the self term on
// the diagonal) with fields on the cells, in two forms: the dense N x N matrix for small meshes,
// and for larger ones a convolution by FFT. On the regular grid H0's entry depends only on the
// offset between two cells, so H0 x is a 2-D convolution of the field with the kernel, done on a
// zero-padded 2n x 2n grid with the kernel's spectrum computed once: O(N) memory, O(N log N)
// time per field.
#pragma once

#include <functional>
#include <memory>

#include "korvane/frame/array.h"

namespace korvane {

enum class OperatorPath { automatic, dense, fft };

// Meshes of at least this many cells (16 x 16) take the FFT path: measured on this machine, the
// two cost the same for 50 fields there and the FFT wins by more and more above it.
inline constexpr Index kFftFromCells = 256;

class DomainOperator {
  public:
    virtual ~DomainOperator() = default;
    // out = H0 x for every column of x (N x K); out keeps its storage when it has the shape
    // already. Safe to call from several threads at once, as is totalFields.
    virtual void apply(const MatrixXcd& x, MatrixXcd& out) const = 0;

    // The cell-weighted total fields of K candidates under V incident fields, split into real and
    // imaginary parts: with the map t_i (column i of maps, N x K) and the incident field u_v
    // (column v of u, N x V), t_i .* (u_v + s H0 (t_i .* u_v)) goes to columns
    // v stride + 2 i (real parts) and v stride + 2 i + 1 (imaginary parts) of out.
    virtual void totalFields(const MatrixXcd& u, const MatrixXd& maps, double s, Index stride,
                             Eigen::Ref<MatrixXd> out) const = 0;
};

// The kernel of a block-Toeplitz operator on an n x n grid: its entry between two cells that lie
// di rows and dj columns apart, 0 <= di, dj < n; the same for (+-di, +-dj).
using OffsetKernel = std::function<cdouble(Index di, Index dj)>;

// H0 on the dense path, from its N x N matrix; a model builds its own (the specified one:
// makeDomainOperator in forward_model.h).
std::unique_ptr<DomainOperator> makeDenseOperator(const MatrixXcd& h0);
// H0 of an n x n grid on the FFT path, from its kernel by offset; the fields go through the
// transforms `batch` at a time.
std::unique_ptr<DomainOperator> makeFftOperator(Index n, Index batch, const OffsetKernel& kernel);

// Any such operator applied as the same FFT convolution, its kernel's spectrum computed once, on
// a grid of the least side from 2n on that has no prime factor above 7.
class GridConvolution {
  public:
    virtual ~GridConvolution() = default;
    // out = K x for every column of x (N x count, cells row by row); safe to call from several
    // threads at once.
    virtual void apply(const MatrixXcd& x, MatrixXcd& out) const = 0;
};

// The fields go through the transforms `batch` at a time.
std::unique_ptr<GridConvolution> makeGridConvolution(Index n, Index batch,
                                                     const OffsetKernel& kernel);

}  // namespace korvane
