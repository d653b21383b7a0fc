#include "korvane/forward_model.h"

#include <algorithm>

#include "korvane/scattering.h"
#include "korvane/shapes.h"

namespace korvane {

ForwardModel::ForwardModel(const Scene& scene, const MatrixXcd& eincNv)
    : n_(scene.n),
      m_(scene.m),
      v_(scene.v),
      s_(1.0 / static_cast<double>(scene.n)),
      h0_(2 * scene.n, scene.n),
      eincNv_(eincNv) {
    const MatrixXcd h0 =
        inDomainOperator(scene.k0, static_cast<double>(scene.nx), scene.xn, scene.yn);
    h0_.topRows(n_) = h0.real();
    h0_.bottomRows(n_) = h0.imag();
    requireSameShape(n_, v_, eincNv.rows(), eincNv.cols(), "Einc_nv");
    requireAtLeast(scene.xmv, m_, v_, "Xmv");
    requireAtLeast(scene.ymv, m_, v_, "Ymv");
    h0m_.reserve(static_cast<std::size_t>(v_));
    for (Index v = 0; v < v_; ++v) {
        h0m_.push_back(measurementKernel(scene.k0, scene.xmv.col(v).head(m_),
                                         scene.ymv.col(v).head(m_), scene.xn, scene.yn));
    }
}

MatrixXcd ForwardModel::fields(const MatrixXd& pop) const {
    requireSameShape(pop.rows(), n_, pop.rows(), pop.cols(), "pop");
    const Index popH = pop.rows();

    const Index fieldsCount = v_ * popH;

    // Cell-weighted incident field TE of every candidate and incidence, incidence by incidence:
    // real parts on the left, imaginary parts on the right.
    MatrixXd te(n_, 2 * fieldsCount);
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < popH; ++i) {
            for (Index k = 0; k < n_; ++k) {
                const cdouble weighted = eincNv_(k, v) * pop(i, k);
                te(k, v * popH + i) = weighted.real();
                te(k, fieldsCount + v * popH + i) = weighted.imag();
            }
        }
    }

    // H0 TE from the four real blocks of [Re H0; Im H0] [Re TE, Im TE].
    MatrixXd blocks(2 * n_, 2 * fieldsCount);
    blocks.noalias() = h0_ * te;
    const auto reRe = blocks.topLeftCorner(n_, fieldsCount);
    const auto reIm = blocks.topRightCorner(n_, fieldsCount);
    const auto imRe = blocks.bottomLeftCorner(n_, fieldsCount);
    const auto imIm = blocks.bottomRightCorner(n_, fieldsCount);

    // Escat_Lv = (H0 TE) S, then the cell-weighted total field (Escat_Lv + Einc_nv) .* Tnv.
    MatrixXcd tot(n_, fieldsCount);
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < popH; ++i) {
            for (Index k = 0; k < n_; ++k) {
                const Index col = v * popH + i;
                const cdouble product(reRe(k, col) - imIm(k, col), reIm(k, col) + imRe(k, col));
                tot(k, col) = (product * s_ + eincNv_(k, v)) * pop(i, k);
            }
        }
    }

    MatrixXcd out(m_, fieldsCount);
    for (Index v = 0; v < v_; ++v) {
        out.middleCols(v * popH, popH).noalias() = h0m_[v] * tot.middleCols(v * popH, popH);
    }
    out *= s_;
    return out;
}

MatrixXcd ForwardModel::scatteredField(const VectorXd& tmn) const {
    return fields(tmn.transpose());
}

VectorXd ForwardModel::scores(const MatrixXd& pop, const MatrixXcd& escatMv) const {
    requireSameShape(m_, v_, escatMv.rows(), escatMv.cols(), "Escat_mv");
    const Index popH = pop.rows();
    const MatrixXcd simulated = fields(pop);
    VectorXd value(popH);
    MatrixXcd residual(m_, v_);
    for (Index i = 0; i < popH; ++i) {
        for (Index v = 0; v < v_; ++v) {
            residual.col(v) = simulated.col(v * popH + i) - escatMv.col(v);
        }
        // ||A||_2^2 is the largest eigenvalue of the V x V Hermitian form A^H A.
        const MatrixXcd gram = residual.adjoint() * residual;
        const Eigen::SelfAdjointEigenSolver<MatrixXcd> eigen(gram, Eigen::EigenvaluesOnly);
        value(i) = v_ > 0 ? std::max(eigen.eigenvalues().maxCoeff(), 0.0) : 0.0;
    }
    return value;
}

}  // namespace korvane
