// What Gauss-Newton inverts for a physical scene at one or several frequencies, lossless or lossy.
// The unknowns are eps' of every cell and, when the loss is reconstructed too, q = eps'' at the
// reference frequency f_ref (the lowest), so that at frequency f
//   eps_f = eps' - j q f_ref / f      (a conductivity sigma = 2 pi f_ref eps0 q, the same at every
//   f);
// t = [eps'; q], two maps in the cell order. The data are the measured values of every frequency
// in one column, frequency by frequency and within one in the order m + M v of its M x V field,
// each times the frequency's weight; a receiver that did not measure a transmitter has no row.
#pragma once

#include <memory>
#include <vector>

#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/physical_model.h"

namespace korvane {

// The model as the TM one, for a method that has no TE form. Raises korvane::Error naming
// `method` for a TE model.
const PhysicalModel& tmModelOf(const FieldModel& model, const char* method);

struct FrequencyModel {
    std::shared_ptr<const FieldModel> model;  // a PhysicalModel in TM, a TeModel in TE
    double lossScale = 1;                     // f_ref / f: eps'' at f per unit of q
    double weight = 1;                        // of this frequency's data

    // The TM model, for the methods that have no TE form. Raises korvane::Error naming `method`
    // in TE.
    const PhysicalModel& tm(const char* method) const { return tmModelOf(*model, method); }
};

class PhysicalInversion final : public LinearisedModel {
  public:
    // Raises korvane::Error for no frequency, or frequencies whose scenes differ in mesh,
    // receivers or transmitters.
    PhysicalInversion(std::vector<FrequencyModel> frequencies, bool lossy);

    Index side() const override { return n_; }
    Index receivers() const override { return data_; }  // every measured value
    Index incidences() const override { return 1; }
    Index maps() const override { return lossy_ ? 2 : 1; }
    Index frequencies() const { return static_cast<Index>(models_.size()); }

    // eps_f of the unknowns t at frequency f.
    VectorXcd permittivity(const VectorXd& t, Index f) const;
    std::vector<VectorXcd> permittivities(const VectorXd& t) const;  // of every frequency
    MatrixXcd field(const VectorXd& t) const override;
    // Each frequency's M x V field of the unknowns t, neither weighted nor masked.
    std::vector<MatrixXcd> fields(const VectorXd& t) const;
    MatrixXcd fieldNearLast(const VectorXd& t) const override;
    // Rows as the field's, columns d/d eps' then d/d q: J_f and -j (f_ref / f) J_f, each frequency
    // weighted and masked as its data.
    using LinearisedModel::jacobian;
    void jacobian(const VectorXd& t, MatrixXcd& j) const override;
    // The same as products of each frequency's FieldDerivative, TM's on the cells and TE's on
    // the faces.
    std::unique_ptr<const JacobianProducts> jacobianProducts(const VectorXd& t) const override;

    // The measurement of each frequency (M x V) as the model's data: the measured values, weighted.
    MatrixXcd data(const std::vector<MatrixXcd>& measured) const;

  private:
    class Products;

    bool allTm() const;
    std::vector<FieldDerivative> derivatives(const VectorXd& t) const;  // of every frequency
    // Every frequency's TM model, in the frequencies' order; raises korvane::Error naming method
    // when one is TE.
    std::vector<const PhysicalModel*> tmModels(const char* method) const;

    // Frequency f's measured values of an M x V field, weighted, into out from row first(f).
    void gather(const MatrixXcd& field, Index f, MatrixXcd& out) const;
    // The transpose of gather: frequency f's rows of data, weighted, as an M x V field (zero
    // where nothing was measured).
    MatrixXcd spread(const VectorXcd& data, Index f) const;

    std::vector<FrequencyModel> models_;
    bool lossy_;
    Index n_, m_, v_;
    std::vector<std::vector<Index>> measured_;  // per frequency, the rows m + M v measured
    std::vector<Index> first_;                  // per frequency, its first row of the data
    Index data_ = 0;
};

// One inversion Gauss-Newton solves: the model and its data.
struct FrequencyProblem {
    std::unique_ptr<PhysicalInversion> model;
    MatrixXcd data;
};

// The problems that Gauss-Newton solves one after the other for the fields of each frequency
// (M x V, the lowest frequency first): one per frequency when hopping, each starting where the
// last ended, or one for all of them at once (joint), each frequency's data relative to their own
// norm.
std::vector<FrequencyProblem> frequencyProblems(std::vector<FrequencyModel> models,
                                                const std::vector<MatrixXcd>& fields, bool lossy,
                                                bool joint);

}  // namespace korvane
