// The coupling operators of the TE scattering equation. The in-plane electric field
// E = (E_x, E_y) of a TE wave solves
//   E - (k0^2 + grad div) A = E_inc,  A = int g (eps - 1) E,  g = -(j/4) H0^(2)(k0 rho),
// a vector equation in E (or D = eps E) rather than one in H_z: E is the field the receivers
// measure, and the contrast acts on it point by point as in TM. The vector potential A of a
// contrast source is the TM convolution of each component (the cell integral of g over the disc
// of the cell's area, by FFT), computed on a grid wider than the mesh, where the source is zero;
// it is continuous with its first derivatives across a cylinder's edge, where E's normal
// component jumps, and needs only TM's kernel, even in both offsets.
//
// TeFaceOperator, the model's (physical_model/te_model.h), is the weak form for
// piecewise-constant contrasts: sources on the cells' faces, grad div as exact differences of A.
// It is of the second order in the cell where no edge cuts a cell (a square of eps 3: 0.69, 0.17,
// 0.05 % of the field at 32, 64, 128 cells). TeOperator, that of the contrast-source form that CSI
// and MR-CSI take, has the sources on the cells' centres and grad div A by central differences
// there, of the first order even so (1.41, 0.49, 0.21 %). A point-matched dyadic kernel
// (Richmond's TE) was measured too: 30 % closer than TeOperator to the series of a cylinder at 24
// to 48 cells, of the same first order, and its xy block would need a kernel odd in both offsets.
#pragma once

#include <memory>

#include "korvane/field_solver/domain_operator.h"
#include "korvane/field_solver/green_function.h"

namespace korvane {

// The operator on the cells' centres (2N: the x components, then the y ones).
class TeOperator {
  public:
    // An n x n grid of cells of side d at the wavenumber k0; the fields go through the transforms
    // `batch` columns at a time.
    TeOperator(Index n, double d, const CellCoupling& coupling, double k0, Index batch);

    // out = (k0^2 + grad div) A of the contrast source w for every column of w (2N x K: the
    // cells' x components, then their y components, each in the cell order); out keeps its
    // storage when it has the shape already. Safe to call from several threads at once.
    void apply(const MatrixXcd& w, MatrixXcd& out) const;

  private:
    Index n_;
    Index side_;  // of the grid of A: at least n + 2, the mesh and a ring of cells round it
    double d_, k0_;
    std::unique_ptr<GridConvolution> potential_;  // k0^2 A on the side_ x side_ grid
};

// The operator of the same equation on the faces of the cells, for the flux density D = eps E
// of te_model.h: the x components on the cells' vertical faces, n rows of n + 1 (x-face (i, j) the
// left face of cell (i, j)), the y components on their horizontal faces, n + 1 rows of n (y-face
// (i, j) the top face of cell (i, j)). Each face carries the rooftop of a cell's width across it,
// lumped onto the square of a cell about the face (the dual cell): A of each component is TM's
// convolution over its faces, and tested with the same rooftops grad div becomes exact differences
// of A, the divergence of each cell from its four faces, its gradient on a face from the two cells
// that the face parts. The operator is symmetric, as the kernel and the differences commute.
class TeFaceOperator {
  public:
    // An n x n grid of cells of side d at the wavenumber k0; the fields go through the transforms
    // `batch` columns at a time.
    TeFaceOperator(Index n, double d, const CellCoupling& coupling, double k0, Index batch);

    Index faces() const { return n_ * (n_ + 1); }  // of either orientation

    // out = (k0^2 + grad div) A of the face sources w for every column of w (2F x K: the x-faces,
    // then the y-faces, each row by row); out keeps its storage when it has the shape already.
    // Safe to call from several threads at once.
    void apply(const MatrixXcd& w, MatrixXcd& out) const;

  private:
    Index n_;
    Index side_;  // of the grid of A: at least n + 3, the faces and a ring of cells round them
    double d_, k0_;
    std::unique_ptr<GridConvolution> potential_;  // k0^2 A on the side_ x side_ grid
};

// Points in the plane.
struct PlanePoints {
    VectorXd x, y;
};

// The TE field at (x, y), outside the cells, of a contrast source: with rho the vector from a
// source to the point, x0 = k0 |rho| and the cell's factor c = -(j pi k0 a / 2) J1(k0 a),
//   E = c [(H1(x0) / x0) rho^ rho^ + (H0(x0) - H1(x0) / x0) phi^ phi^] w,
// (k0^2 + grad div) of the cell's disc integral of g. Returns the 2 x 2P row block that maps the
// sources' w (P x components at the points xs, then P y components at the points ys) to
// (E_x, E_y) at the point.
Eigen::Matrix<cdouble, 2, Eigen::Dynamic> teCouplingAt(const CellCoupling& coupling, double k0,
                                                       double x, double y, const PlanePoints& xs,
                                                       const PlanePoints& ys);
// The same with both components at the same points.
Eigen::Matrix<cdouble, 2, Eigen::Dynamic> teCouplingAt(const CellCoupling& coupling, double k0,
                                                       double x, double y,
                                                       const PlanePoints& sources);

}  // namespace korvane
