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

}  // namespace

TeOperator::TeOperator(Index n, double d, const CellCoupling& coupling, double k0, Index batch)
    : n_(n), side_(smoothSide(n + 2)), d_(d), k0_(k0) {
    potential_ = makeGridConvolution(side_, batch, [&](Index di, Index dj) {
        if (di == 0 && dj == 0) {
            return coupling.self();
        }
        return coupling.between(d * std::hypot(static_cast<double>(di), static_cast<double>(dj)));
    });
}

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

Eigen::Matrix<cdouble, 2, Eigen::Dynamic> teCouplingAt(const CellCoupling& coupling, double k0,
                                                       double x, double y, const VectorXd& xn,
                                                       const VectorXd& yn) {
    const Index cells = xn.size();
    Eigen::Matrix<cdouble, 2, Eigen::Dynamic> row(2, 2 * cells);
    for (Index n = 0; n < cells; ++n) {
        const double rx = x - xn(n), ry = y - yn(n);
        const double rho = std::hypot(rx, ry);
        const double ux = rx / rho, uy = ry / rho;  // rho^; phi^ = (-uy, ux)
        const double x0 = k0 * rho;
        const cdouble h1 = hankel2(1, x0) / x0;
        const cdouble radial = coupling.factor() * h1;
        const cdouble across = coupling.factor() * (hankel2(0, x0) - h1);
        row(0, n) = radial * ux * ux + across * uy * uy;
        row(0, cells + n) = (radial - across) * ux * uy;
        row(1, n) = (radial - across) * ux * uy;
        row(1, cells + n) = radial * uy * uy + across * ux * ux;
    }
    return row;
}

}  // namespace korvane
