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
      h0_(inDomainOperator(scene.k0, static_cast<double>(scene.nx), scene.xn, scene.yn)),
      eincNv_(eincNv) {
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

    // Cell-weighted incident field of every candidate and incidence, incidence by incidence.
    MatrixXcd te(n_, v_ * popH);
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < popH; ++i) {
            for (Index k = 0; k < n_; ++k) {
                te(k, v * popH + i) = eincNv_(k, v) * pop(i, k);
            }
        }
    }

    // Escat_Lv = (H0 TE) S, then the cell-weighted total field (Escat_Lv + Einc_nv) .* Tnv.
    MatrixXcd tot(n_, v_ * popH);
    tot.noalias() = h0_ * te;
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < popH; ++i) {
            for (Index k = 0; k < n_; ++k) {
                const Index col = v * popH + i;
                tot(k, col) = (tot(k, col) * s_ + eincNv_(k, v)) * pop(i, k);
            }
        }
    }

    MatrixXcd out(m_, v_ * popH);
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
