#include "korvane/forward_model.h"

#include <omp.h>

#include <algorithm>

#include "korvane/largest_eigenvalue.h"
#include "korvane/scattering.h"
#include "korvane/shapes.h"

namespace korvane {

namespace {

// Candidates per group: a generation of ten makes one group for each of the two cores.
constexpr Index kGroup = 5;

// Below this many cells a generation costs less on one core than waking a second.
constexpr Index kThreadsFromCells = 256;

Index groupsOf(Index candidates) {
    return (candidates + kGroup - 1) / kGroup;
}

// ||A||_2^2 of the M x V residual A: the largest eigenvalue of the V x V Hermitian form A^H A.
double largestSingularValueSquared(const MatrixXcd& residual) {
    const SmallHermitian gram = residual.adjoint() * residual;
    return largestEigenvalue(gram);
}

}  // namespace

ForwardModel::ForwardModel(const Scene& scene, const MatrixXcd& eincNv,
                           const ForwardModelOptions& options)
    : n_(scene.n),
      m_(scene.m),
      v_(scene.v),
      s_(1.0 / static_cast<double>(scene.n)),
      eincNv_(eincNv),
      threads_(options.threads > 0 ? options.threads : omp_get_max_threads()) {
    requireSameShape(n_, v_, eincNv.rows(), eincNv.cols(), "Einc_nv");
    if (v_ > SmallHermitian::MaxRowsAtCompileTime) {
        throw Error("The forward model takes at most " +
                    std::to_string(SmallHermitian::MaxRowsAtCompileTime) + " incidences");
    }
    requireAtLeast(scene.xmv, m_, v_, "Xmv");
    requireAtLeast(scene.ymv, m_, v_, "Ymv");
    h0_ = makeDomainOperator(scene, options.path);
    h0m_.reserve(static_cast<std::size_t>(v_));
    for (Index v = 0; v < v_; ++v) {
        h0m_.push_back(measurementKernel(scene.k0, scene.xmv.col(v).head(m_),
                                         scene.ymv.col(v).head(m_), scene.xn, scene.yn));
    }
}

int ForwardModel::threadsFor(Index groups) const {
    if (n_ < kThreadsFromCells) {
        return 1;
    }
    return static_cast<int>(std::min<Index>(threads_, groups));
}

void ForwardModel::fields(const MatrixXd& pop, Index first, Index count, Workspace& work) const {
    const Index columns = v_ * count;

    // Cell-weighted incident field TE of every candidate and incidence.
    MatrixXcd& te = work.te;
    te.resize(n_, columns);
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < count; ++i) {
            for (Index k = 0; k < n_; ++k) {
                te(k, v * count + i) = eincNv_(k, v) * pop(first + i, k);
            }
        }
    }

    // Escat_Lv = (H0 TE) S, then the cell-weighted total field (Escat_Lv + Einc_nv) .* Tnv.
    MatrixXcd& tot = work.tot;
    h0_->apply(te, tot);
    for (Index v = 0; v < v_; ++v) {
        for (Index i = 0; i < count; ++i) {
            for (Index k = 0; k < n_; ++k) {
                const Index col = v * count + i;
                tot(k, col) = (tot(k, col) * s_ + eincNv_(k, v)) * pop(first + i, k);
            }
        }
    }

    MatrixXcd& out = work.out;
    out.resize(m_, columns);
    for (Index v = 0; v < v_; ++v) {
        out.middleCols(v * count, count).noalias() = h0m_[v] * tot.middleCols(v * count, count);
    }
    out *= s_;
}

MatrixXcd ForwardModel::scatteredField(const VectorXd& tmn) const {
    requireSameShape(n_, 1, tmn.rows(), tmn.cols(), "Tmn");
    Workspace work;
    fields(tmn.transpose(), 0, 1, work);
    return work.out;
}

VectorXd ForwardModel::scores(const MatrixXd& pop, const MatrixXcd& escatMv) const {
    requireSameShape(pop.rows(), n_, pop.rows(), pop.cols(), "pop");
    requireSameShape(m_, v_, escatMv.rows(), escatMv.cols(), "Escat_mv");
    const Index popH = pop.rows();
    const Index groups = groupsOf(popH);
    VectorXd value(popH);
    if (static_cast<Index>(workspaces_.size()) < groups) {
        workspaces_.resize(static_cast<std::size_t>(groups));
    }
#pragma omp parallel for schedule(static) num_threads(threadsFor(groups))
    for (Index group = 0; group < groups; ++group) {
        const Index first = group * kGroup;
        const Index count = std::min(kGroup, popH - first);
        Workspace& work = workspaces_[static_cast<std::size_t>(group)];
        fields(pop, first, count, work);
        const MatrixXcd& simulated = work.out;
        MatrixXcd residual(m_, v_);
        for (Index i = 0; i < count; ++i) {
            for (Index v = 0; v < v_; ++v) {
                residual.col(v) = simulated.col(v * count + i) - escatMv.col(v);
            }
            value(first + i) = largestSingularValueSquared(residual);
        }
    }
    return value;
}

}  // namespace korvane
