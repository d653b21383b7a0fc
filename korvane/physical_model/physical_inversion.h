// What Gauss-Newton inverts for a physical scene at one or several frequencies, lossless or lossy.
// The unknowns are eps' of every cell and, when the loss is reconstructed too, q = eps'' at the
// reference frequency f_ref (the lowest), so that at frequency f
//   eps_f = eps' - j q f_ref / f      (a conductivity sigma = 2 pi f_ref eps0 q, the same at every
//   f);
// t = [eps'; q], two maps in the cell order. The data are the frequencies' fields side by side,
// M x (V F), frequency by frequency, each times its weight; the receivers that did not measure a
// transmitter give zero, in the data and in the model alike.
#pragma once

#include <memory>
#include <vector>

#include "korvane/physical_model/physical_model.h"

namespace korvane {

struct FrequencyModel {
    std::shared_ptr<const PhysicalModel> model;
    double lossScale = 1;  // f_ref / f: eps'' at f per unit of q
    double weight = 1;     // of this frequency's data
};

class PhysicalInversion final : public LinearisedModel {
  public:
    // Raises korvane::Error for no frequency, or frequencies whose scenes differ in mesh,
    // receivers or transmitters.
    PhysicalInversion(std::vector<FrequencyModel> frequencies, bool lossy);

    Index side() const override { return n_; }
    Index receivers() const override { return m_; }
    Index incidences() const override { return v_ * frequencies(); }
    Index maps() const override { return lossy_ ? 2 : 1; }
    Index frequencies() const { return static_cast<Index>(models_.size()); }

    // eps_f of the unknowns t at frequency f.
    VectorXcd permittivity(const VectorXd& t, Index f) const;
    MatrixXcd field(const VectorXd& t) const override;
    // Rows as the field's, columns d/d eps' then d/d q: J_f and -j (f_ref / f) J_f, each frequency
    // weighted and masked as its data.
    using LinearisedModel::jacobian;
    void jacobian(const VectorXd& t, MatrixXcd& j) const override;

    // M x (V F): the measurement of each frequency (M x V), weighted and masked as the model.
    MatrixXcd data(const std::vector<MatrixXcd>& measured) const;

  private:
    MatrixXcd masked(const MatrixXcd& field, Index f) const;

    std::vector<FrequencyModel> models_;
    bool lossy_;
    Index n_, m_, v_;
};

}  // namespace korvane
