// The scattered-field model of one scene for the optimiser's inner loop. The parts that depend
// only on the scene (the in-domain operator with its self term, the measurement kernel of every
// incidence, the incident field) are built once. The population is cut into groups of a fixed
// number of candidates, which the machine's cores take in turn; a group is scored with one
// product by the in-domain operator (dense or by FFT, see domain_operator.h) and one product per
// incidence by the measurement kernel. A group's numbers are the same whichever thread computes
// them, so the scores do not depend on the number of threads.
// The results equal those of escat and caculate_value up to rounding.
#pragma once

#include <memory>
#include <vector>

#include "korvane/domain_operator.h"
#include "korvane/scene.h"

namespace korvane {

struct ForwardModelOptions {
    OperatorPath path = OperatorPath::automatic;
    int threads = 0;  // 0: as many as OpenMP offers (every core unless OMP_NUM_THREADS says)
};

class ForwardModel {
  public:
    // eincNv: N x V incident field of the scene
    ForwardModel(const Scene& scene, const MatrixXcd& eincNv,
                 const ForwardModelOptions& options = {});

    // M x V scattered field of the map tmn (N x 1), as escat gives it.
    MatrixXcd scatteredField(const VectorXd& tmn) const;

    // pop_h x 1 scores of the candidates pop (pop_h x N, one per row) against the measurement
    // escatMv (M x V), as caculate_value gives them.
    VectorXd scores(const MatrixXd& pop, const MatrixXcd& escatMv) const;

  private:
    // The matrices of one group's fields, kept from one generation to the next.
    struct Workspace {
        MatrixXcd te, tot, out;
    };

    // M x (V count) in work.out: the scattered field of candidate first + i for incidence v in
    // column v count + i.
    void fields(const MatrixXd& pop, Index first, Index count, Workspace& work) const;
    int threadsFor(Index groups) const;

    Index n_, m_, v_;
    double s_;  // 1/N, the weight of one cell
    std::unique_ptr<DomainOperator> h0_;
    std::vector<MatrixXcd> h0m_;  // V of M x N
    MatrixXcd eincNv_;            // N x V
    int threads_;
    // One per group of candidates: scores may not run on two threads at once for one model.
    mutable std::vector<Workspace> workspaces_;
};

}  // namespace korvane
