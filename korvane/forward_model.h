// The scattered-field model of one scene for the optimiser's inner loop. The parts that depend
// only on the scene (the in-domain operator with its self term, the measurement kernel of every
// incidence, the incident field) are built once; a whole population is then scored with one
// product by the in-domain operator and one product per incidence by the measurement kernel.
// The in-domain product runs in real arithmetic, [Re H0; Im H0] by [Re TE, Im TE], which this
// machine's matrix product does about 1.5 times faster than the complex one.
// The results equal those of escat and caculate_value up to rounding.
#pragma once

#include <vector>

#include "korvane/scene.h"

namespace korvane {

class ForwardModel {
  public:
    // eincNv: N x V incident field of the scene
    ForwardModel(const Scene& scene, const MatrixXcd& eincNv);

    // M x V scattered field of the map tmn (N x 1), as escat gives it.
    MatrixXcd scatteredField(const VectorXd& tmn) const;

    // pop_h x 1 scores of the candidates pop (pop_h x N, one per row) against the measurement
    // escatMv (M x V), as caculate_value gives them.
    VectorXd scores(const MatrixXd& pop, const MatrixXcd& escatMv) const;

  private:
    // M x (V pop_h): the scattered field of candidate i for incidence v in column v pop_h + i.
    MatrixXcd fields(const MatrixXd& pop) const;

    Index n_, m_, v_;
    double s_;                    // 1/N, the weight of one cell
    MatrixXd h0_;                 // 2N x N: the in-domain operator, real part over imaginary
    std::vector<MatrixXcd> h0m_;  // V of M x N
    MatrixXcd eincNv_;            // N x V
};

}  // namespace korvane
