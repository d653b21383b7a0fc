#include "korvane/field_solver/te_operator.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The least side from `least` up whose transform grid, twice as wide, has no prime factor above
// 5: FFTW transforms such grids several times as fast as 2 (n + 2) for most n.
Index smoothSide(Index least) {
    for (Index side = least;; ++side) {
        Index rest = 2 * side;
        for (const Index p : {2, 3, 5}) {
            while (rest % p == 0) {
                rest /= p;
            }
        }
        if (rest == 1) {
            return side;
        }
    }
}

// k0^2 A on a side x side grid of cells of side d: TM's cell coupling by FFT.
std::unique_ptr<GridConvolution> cellPotential(Index side, Index batch,
                                               const CellCoupling& coupling, double d) {
    return makeGridConvolution(side, batch, [&](Index di, Index dj) {
        if (di == 0 && dj == 0) {
            return coupling.self();
        }
        return coupling.between(d * std::hypot(static_cast<double>(di), static_cast<double>(dj)));
    });
}

}  // namespace

TeOperator::TeOperator(Index n, double d, const CellCoupling& coupling, double k0, Index batch)
    : n_(n),
      side_(smoothSide(n + 2)),
      d_(d),
      k0_(k0),
      potential_(cellPotential(side_, batch, coupling, d)) {}

// On the wide grid, cell (i, j) of the mesh is (i + 1, j + 1), rows running down (y falls) and
// columns across (x rises). With p = k0^2 A:
//   E_x = p_x + (d_xx p_x + d_xy p_y) / k0^2,  E_y = p_y + (d_xy p_x + d_yy p_y) / k0^2,
// d_xx and d_yy the three-point second differences, d_xy the four-point mixed one.
void TeOperator::apply(const MatrixXcd& w, MatrixXcd& out) const {
    const Index cells = n_ * n_;
    const Index side = side_;
    const Index columns = w.cols();
    MatrixXcd wide = MatrixXcd::Zero(side * side, 2 * columns);
    for (Index k = 0; k < columns; ++k) {
        for (Index part = 0; part < 2; ++part) {
            for (Index i = 0; i < n_; ++i) {
                wide.col(2 * k + part).segment((i + 1) * side + 1, n_) =
                    w.col(k).segment(part * cells + i * n_, n_);
            }
        }
    }
    MatrixXcd p;
    potential_->apply(wide, p);
    out.resize(2 * cells, columns);
    const double scale = 1.0 / (k0_ * k0_ * d_ * d_);
    for (Index k = 0; k < columns; ++k) {
        const auto px = p.col(2 * k);
        const auto py = p.col(2 * k + 1);
        for (Index i = 0; i < n_; ++i) {
            for (Index jj = 0; jj < n_; ++jj) {
                const Index c = (i + 1) * side + jj + 1;
                const Index up = c - side, down = c + side;
                const cdouble dxx = px(c + 1) - 2.0 * px(c) + px(c - 1);
                const cdouble dyy = py(up) - 2.0 * py(c) + py(down);
                const auto dxy = [&](const auto& f) {
                    return (f(up + 1) - f(up - 1) - f(down + 1) + f(down - 1)) / 4.0;
                };
                out(i * n_ + jj, k) = px(c) + scale * (dxx + dxy(py));
                out(cells + i * n_ + jj, k) = py(c) + scale * (dxy(px) + dyy);
            }
        }
    }
}

TeFaceOperator::TeFaceOperator(Index n, double d, const CellCoupling& coupling, double k0,
                               Index batch)
    : n_(n),
      side_(smoothSide(n + 3)),
      d_(d),
      k0_(k0),
      potential_(cellPotential(side_, batch, coupling, d)) {}

// On the wide grid, x-face (i, j) (the left face of cell (i, j)) and y-face (i, j) (the top face
// of cell (i, j)) are both at (i + 1, j + 1), and so is cell (i, j) itself, rows running down (y
// falls) and columns across (x rises). With p = k0^2 A, d times the divergence in cell (I, J) is
//   q(I, J) = p_x(I, J + 1) - p_x(I, J) + p_y(I, J) - p_y(I + 1, J),
// and the gradient of the divergence on a face is the difference of q over the two cells it
// parts:
//   E_x(I, J) = p_x(I, J) + (q(I, J) - q(I, J - 1)) / (k0 d)^2,
//   E_y(I, J) = p_y(I, J) + (q(I - 1, J) - q(I, J)) / (k0 d)^2.
void TeFaceOperator::apply(const MatrixXcd& w, MatrixXcd& out) const {
    const Index n = n_, side = side_, faces = this->faces(), columns = w.cols();
    MatrixXcd wide = MatrixXcd::Zero(side * side, 2 * columns);
    for (Index k = 0; k < columns; ++k) {
        for (Index i = 0; i < n; ++i) {
            wide.col(2 * k).segment((i + 1) * side + 1, n + 1) =
                w.col(k).segment(i * (n + 1), n + 1);
        }
        for (Index i = 0; i <= n; ++i) {
            wide.col(2 * k + 1).segment((i + 1) * side + 1, n) = w.col(k).segment(faces + i * n, n);
        }
    }
    MatrixXcd p;
    potential_->apply(wide, p);
    out.resize(2 * faces, columns);
    const double scale = 1.0 / (k0_ * k0_ * d_ * d_);
    VectorXcd q(side * side);
    for (Index k = 0; k < columns; ++k) {
        const auto px = p.col(2 * k);
        const auto py = p.col(2 * k + 1);
        for (Index row = 0; row <= n + 1; ++row) {
            for (Index col = 0; col <= n + 1; ++col) {
                const Index c = row * side + col;
                q(c) = px(c + 1) - px(c) + py(c) - py(c + side);
            }
        }
        for (Index i = 0; i < n; ++i) {
            for (Index jj = 0; jj <= n; ++jj) {
                const Index c = (i + 1) * side + jj + 1;
                out(i * (n + 1) + jj, k) = px(c) + scale * (q(c) - q(c - 1));
            }
        }
        for (Index i = 0; i <= n; ++i) {
            for (Index jj = 0; jj < n; ++jj) {
                const Index c = (i + 1) * side + jj + 1;
                out(faces + i * n + jj, k) = py(c) + scale * (q(c - side) - q(c));
            }
        }
    }
}

namespace {

// The 2 x 2 dyadic between the point (x, y) and a source at (sx, sy):
//   c [(H1(x0) / x0) rho^ rho^ + (H0(x0) - H1(x0) / x0) phi^ phi^].
Eigen::Matrix2cd dyadicAt(const CellCoupling& coupling, double k0, double x, double y, double sx,
                          double sy) {
    const double rx = x - sx, ry = y - sy;
    const double rho = std::hypot(rx, ry);
    const double ux = rx / rho, uy = ry / rho;  // rho^; phi^ = (-uy, ux)
    const double x0 = k0 * rho;
    const cdouble h1 = hankel2(1, x0) / x0;
    const cdouble radial = coupling.factor() * h1;
    const cdouble across = coupling.factor() * (hankel2(0, x0) - h1);
    Eigen::Matrix2cd t;
    t << radial * ux * ux + across * uy * uy, (radial - across) * ux * uy,
        (radial - across) * ux * uy, radial * uy * uy + across * ux * ux;
    return t;
}

}  // namespace

Eigen::Matrix<cdouble, 2, Eigen::Dynamic> teCouplingAt(const CellCoupling& coupling, double k0,
                                                       double x, double y,
                                                       const PlanePoints& sources) {
    const Index count = sources.x.size();
    Eigen::Matrix<cdouble, 2, Eigen::Dynamic> row(2, 2 * count);
    for (Index s = 0; s < count; ++s) {
        const Eigen::Matrix2cd t = dyadicAt(coupling, k0, x, y, sources.x(s), sources.y(s));
        row.col(s) = t.col(0);
        row.col(count + s) = t.col(1);
    }
    return row;
}

Eigen::Matrix<cdouble, 2, Eigen::Dynamic> teCouplingAt(const CellCoupling& coupling, double k0,
                                                       double x, double y, const PlanePoints& xs,
                                                       const PlanePoints& ys) {
    const Index count = xs.x.size();
    Eigen::Matrix<cdouble, 2, Eigen::Dynamic> row(2, 2 * count);
    for (Index s = 0; s < count; ++s) {
        row.col(s) = dyadicAt(coupling, k0, x, y, xs.x(s), xs.y(s)).col(0);
        row.col(count + s) = dyadicAt(coupling, k0, x, y, ys.x(s), ys.y(s)).col(1);
    }
    return row;
}

}  // namespace korvane
