/*
 * Joins the forward models of several frequencies into one least-squares problem with real
 * unknowns and a single stacked data vector. The unknowns t hold the real permittivity of the N
 * cells and, with loss, N further values that each frequency scales by its own lossScale. The
 * constructor fixes which receiver values count and where each frequency's segment starts; gather
 * and spread move between that vector and M x V fields, and fields, data and derivatives go
 * through the same layout and weights. frequencyProblems builds such problems, one per frequency
 * or one for all.
 */
#include "korvane/physical_model/physical_inversion.h"

#include <memory>
#include <string>

#include "korvane/physical_model/te_model.h"

namespace korvane {

// The cast decides, not the polarisation: a model that is not a PhysicalModel throws, with the
// caller's method named in the message. The reference returned is to the same object, so it lives
// only as long as the model passed in.
const PhysicalModel& tmModelOf(const FieldModel& model, const char* method) {
    const auto* physical = dynamic_cast<const PhysicalModel*>(&model);
    if (physical == nullptr) {
        throw Error(std::string(method) +
                    " has no TE form: TE data are inverted by Gauss-Newton, DBIM, CSI or MR-CSI");
    }
    return *physical;
}

PhysicalInversion::PhysicalInversion(std::vector<FrequencyModel> frequencies, bool lossy)
    : models_(std::move(frequencies)), lossy_(lossy) {
    // Must come before front() below, which is undefined on an empty vector.
    if (models_.empty()) {
        throw Error("the inversion needs at least one frequency");
    }
    const PhysicalScene& first = models_.front().model->scene();
    n_ = first.n;
    m_ = first.receivers();
    v_ = first.transmitters();
    for (const FrequencyModel& f : models_) {
        const PhysicalScene& s = f.model->scene();
        if (s.n != n_ || s.receivers() != m_ || s.transmitters() != v_) {
            throw Error("the frequencies' scenes must share the mesh, receivers and transmitters");
        }
        std::vector<Index> rows;
        for (Index r = 0; r < m_ * v_; ++r) {
            // An empty mask means that every receiver measured. reshaped() runs down the columns,
            // so r = m + M v, the row numbering that FieldModel::jacobian expects.
            if (s.layout.measured.size() == 0 || s.layout.measured.reshaped()(r)) {
                rows.push_back(r);
            }
        }
        // The offset is stored before the total grows: frequencies with 5 and 3 measured values
        // start at 0 and 5, and data_ ends at 8.
        first_.push_back(data_);
        data_ += static_cast<Index>(rows.size());
        measured_.push_back(std::move(rows));
    }
}

// One t gives a different complex map at each frequency. With lossScale 0.5, a cell with 3 in the
// head and 0.4 in the tail becomes 3 - 0.2j. With loss t must have 2N entries, or head and tail
// would overlap.
VectorXcd PhysicalInversion::permittivity(const VectorXd& t, Index f) const {
    const Index cells = n_ * n_;
    VectorXcd eps = t.head(cells).cast<cdouble>();
    if (lossy_) {
        eps -= j * models_[static_cast<std::size_t>(f)].lossScale * t.tail(cells);
    }
    return eps;
}

// Writes only the segment of frequency f, so out must already have data_ rows and is complete once
// each frequency has been gathered. The weight is applied here, which is why callers pass
// unweighted fields.
void PhysicalInversion::gather(const MatrixXcd& field, Index f, MatrixXcd& out) const {
    const auto k = static_cast<std::size_t>(f);
    const auto values = field.reshaped();
    for (std::size_t r = 0; r < measured_[k].size(); ++r) {
        out(first_[k] + static_cast<Index>(r), 0) = models_[k].weight * values(measured_[k][r]);
    }
}

// The transpose of gather: it puts the segment back at its receivers, leaves 0 where nothing was
// measured, and applies the weight once more rather than dividing by it. adjointTimes relies on
// this to match times.
MatrixXcd PhysicalInversion::spread(const VectorXcd& data, Index f) const {
    const auto k = static_cast<std::size_t>(f);
    MatrixXcd out = MatrixXcd::Zero(m_, v_);
    auto values = out.reshaped();
    for (std::size_t r = 0; r < measured_[k].size(); ++r) {
        values(measured_[k][r]) = models_[k].weight * data(first_[k] + static_cast<Index>(r));
    }
    return out;
}

// With eps_f = eps' - j s_f q: J p = w_f J_f (a - j s_f b) for p = [a; b], and the real transpose
// Re(J^H y) = [w_f Re(g); -w_f s_f Im(g)] summed over f, g = J_f^H y_f.
class PhysicalInversion::Products final : public JacobianProducts {
  public:
    // The derivatives at t are made once here and reused by each product, so the object stays tied
    // to that t.
    Products(const PhysicalInversion& inversion, const VectorXd& t)
        : inversion_(inversion), derivatives_(inversion.derivatives(t)) {}

    VectorXcd times(const VectorXd& p) const override {
        const Index cells = inversion_.n_ * inversion_.n_;
        std::vector<VectorXcd> dEps;
        for (Index f = 0; f < inversion_.frequencies(); ++f) {
            dEps.push_back(p.head(cells).cast<cdouble>());
            if (inversion_.lossy_) {
                // A step in the tail of p moves the imaginary part of each frequency by that
                // frequency's own scale, so the perturbations differ between frequencies although
                // p is shared.
                dEps.back() -= j * lossScale(f) * p.tail(cells);
            }
        }
        const std::vector<MatrixXcd> fields = FieldDerivative::times(derivatives_, dEps);
        MatrixXcd out(inversion_.data_, 1);
        for (Index f = 0; f < inversion_.frequencies(); ++f) {
            inversion_.gather(fields[static_cast<std::size_t>(f)], f, out);
        }
        return out.reshaped();
    }

    // Spreads y to the receivers, applies each frequency's adjoint and adds up the results,
    // because all frequencies share the same unknowns. The weight is already in the spread values
    // and must not be applied again.
    VectorXd adjointTimes(const VectorXcd& y) const override {
        const Index cells = inversion_.n_ * inversion_.n_;
        std::vector<MatrixXcd> ys;
        for (Index f = 0; f < inversion_.frequencies(); ++f) {
            ys.push_back(inversion_.spread(y, f));
        }
        const std::vector<VectorXcd> gs = FieldDerivative::adjointTimes(derivatives_, ys);
        VectorXd out = VectorXd::Zero(inversion_.maps() * cells);
        for (Index f = 0; f < inversion_.frequencies(); ++f) {
            const VectorXcd& g = gs[static_cast<std::size_t>(f)];
            out.head(cells) += g.real();
            if (inversion_.lossy_) {
                // The unknown is real and enters as -j s, so its part is Re(j s g) = -s Im(g): g =
                // 2 + 3j with s = 0.5 adds 2 to the head and -1.5 to the tail.
                out.tail(cells) -= lossScale(f) * g.imag();
            }
        }
        return out;
    }

    VectorXd columnSquaredNorms() const override {
        const Index cells = inversion_.n_ * inversion_.n_;
        VectorXd out = VectorXd::Zero(inversion_.maps() * cells);
        for (Index f = 0; f < inversion_.frequencies(); ++f) {
            const FrequencyModel& fm = inversion_.models_[static_cast<std::size_t>(f)];
            // Squared norms take the weight squared. The factor -j has modulus 1, so the loss
            // columns below need only the same norms times lossScale squared, without another pass
            // over the derivative.
            const VectorXd norms =
                fm.weight * fm.weight *
                derivative(f).columnSquaredNorms(fm.model->scene().layout.measured);
            out.head(cells) += norms;
            if (inversion_.lossy_) {
                out.tail(cells) += fm.lossScale * fm.lossScale * norms;
            }
        }
        return out;
    }

  private:
    const FieldDerivative& derivative(Index f) const {
        return derivatives_[static_cast<std::size_t>(f)];
    }
    double lossScale(Index f) const {
        return inversion_.models_[static_cast<std::size_t>(f)].lossScale;
    }

    // Held by reference, so the inversion must outlive the products that jacobianProducts hands
    // out.
    const PhysicalInversion& inversion_;
    std::vector<FieldDerivative> derivatives_;
};

std::unique_ptr<const JacobianProducts> PhysicalInversion::jacobianProducts(
    const VectorXd& t) const {
    return std::make_unique<const Products>(*this, t);
}

// The TM models solve for their derivatives together; a TE model solves for its own.
std::vector<FieldDerivative> PhysicalInversion::derivatives(const VectorXd& t) const {
    if (allTm()) {
        return PhysicalModel::derivatives(tmModels("Gauss-Newton"), permittivities(t));
    }
    std::vector<FieldDerivative> out;
    for (Index f = 0; f < frequencies(); ++f) {
        const FieldModel& model = *models_[static_cast<std::size_t>(f)].model;
        const auto* te = dynamic_cast<const TeModel*>(&model);
        // In a mixed set each model is tried as TE first and then as TM; one that is neither makes
        // tmModelOf throw.
        out.push_back(te != nullptr
                          ? te->derivative(permittivity(t, f))
                          : tmModelOf(model, "Gauss-Newton").derivative(permittivity(t, f)));
    }
    return out;
}

MatrixXcd PhysicalInversion::field(const VectorXd& t) const {
    const std::vector<MatrixXcd> each = fields(t);
    // Not initialised: the segments of the frequencies tile all data_ rows, so the gathers below
    // write every entry.
    MatrixXcd out(data_, 1);
    for (Index f = 0; f < frequencies(); ++f) {
        gather(each[static_cast<std::size_t>(f)], f, out);
    }
    return out;
}

// The TM models solve their frequencies together; a TE model solves its own.
std::vector<MatrixXcd> PhysicalInversion::fields(const VectorXd& t) const {
    if (allTm()) {
        return PhysicalModel::fields(tmModels("Gauss-Newton"), permittivities(t));
    }
    std::vector<MatrixXcd> out;
    for (Index f = 0; f < frequencies(); ++f) {
        out.push_back(models_[static_cast<std::size_t>(f)].model->field(permittivity(t, f)));
    }
    return out;
}

// The TM models solve their frequencies together; a TE model solves its own.
MatrixXcd PhysicalInversion::fieldNearLast(const VectorXd& t) const {
    // Has the same layout and weights as field(t), but the solves may start from kept fields, so
    // the values can differ from it within the solver's tolerance.
    MatrixXcd out(data_, 1);
    if (!allTm()) {
        for (Index f = 0; f < frequencies(); ++f) {
            gather(models_[static_cast<std::size_t>(f)].model->fieldNearLast(permittivity(t, f)), f,
                   out);
        }
        return out;
    }
    const std::vector<MatrixXcd> fields =
        PhysicalModel::fieldsNearLast(tmModels("Gauss-Newton"), permittivities(t));
    for (Index f = 0; f < frequencies(); ++f) {
        gather(fields[static_cast<std::size_t>(f)], f, out);
    }
    return out;
}

// Chooses between solving the frequencies together and one by one; a single model of another
// polarisation sends the whole set down the second path.
bool PhysicalInversion::allTm() const {
    for (const FrequencyModel& f : models_) {
        if (f.model->polarisation() != Polarisation::tm) {
            return false;
        }
    }
    return true;
}

// The pointers do not own the models and are in frequency order, which has to match the order of
// permittivities(t), as the two lists are passed together.
std::vector<const PhysicalModel*> PhysicalInversion::tmModels(const char* method) const {
    std::vector<const PhysicalModel*> out;
    for (const FrequencyModel& fm : models_) {
        out.push_back(&tmModelOf(*fm.model, method));
    }
    return out;
}

std::vector<VectorXcd> PhysicalInversion::permittivities(const VectorXd& t) const {
    std::vector<VectorXcd> out;
    for (Index f = 0; f < frequencies(); ++f) {
        out.push_back(permittivity(t, f));
    }
    return out;
}

// Passes measured fields through the same gather as field(t), so the two vectors can be subtracted
// entry by entry and the difference is already weighted.
MatrixXcd PhysicalInversion::data(const std::vector<MatrixXcd>& measured) const {
    if (static_cast<Index>(measured.size()) != frequencies()) {
        throw Error("the measurement must hold one field per frequency");
    }
    MatrixXcd out(data_, 1);
    for (Index f = 0; f < frequencies(); ++f) {
        const MatrixXcd& d = measured[static_cast<std::size_t>(f)];
        // gather indexes by m + M v without a check of its own, so a field of another shape would
        // be read at the wrong receivers or past its end.
        if (d.rows() != m_ || d.cols() != v_) {
            throw Error("the measured field of frequency " + std::to_string(f + 1) + " must be " +
                        std::to_string(m_) + " x " + std::to_string(v_));
        }
        gather(d, f, out);
    }
    return out;
}

// Builds the dense matrix, data_ rows by one or two blocks of N columns. Each model is asked only
// for its measured rows, in the order of the data vector, so row i here belongs to entry i of
// field(t) and data().
void PhysicalInversion::jacobian(const VectorXd& t, MatrixXcd& jac) const {
    const Index cells = n_ * n_;
    jac.resize(data_, maps() * cells);
    MatrixXcd jf;
    for (Index f = 0; f < frequencies(); ++f) {
        const auto k = static_cast<std::size_t>(f);
        const FrequencyModel& fm = models_[k];
        fm.model->jacobian(permittivity(t, f), measured_[k], jf);
        const auto rows = static_cast<Index>(measured_[k].size());
        jac.block(first_[k], 0, rows, cells) = fm.weight * jf;
        if (lossy_) {
            // By the chain rule d eps / d q = -j lossScale, so the loss columns are the
            // permittivity columns times a constant and need no second Jacobian from the model.
            jac.block(first_[k], cells, rows, cells) = (-j * fm.lossScale * fm.weight) * jf;
        }
    }
}

// Separate problems come back in the order of the models, each with its one field; a joint problem
// is a single entry with all the data stacked.
std::vector<FrequencyProblem> frequencyProblems(std::vector<FrequencyModel> models,
                                                const std::vector<MatrixXcd>& fields, bool lossy,
                                                bool joint) {
    std::vector<FrequencyProblem> problems;
    if (!joint) {
        for (std::size_t f = 0; f < models.size(); ++f) {
            auto model =
                std::make_unique<PhysicalInversion>(std::vector<FrequencyModel>{models[f]}, lossy);
            // The data are computed while the local pointer still owns the inversion, since the
            // next line moves it away.
            MatrixXcd data = model->data({fields[f]});
            problems.push_back({std::move(model), std::move(data)});
        }
        return problems;
    }
    // The second condition leaves the weight of a lone frequency as it came, as there is nothing
    // to balance it against.
    for (std::size_t f = 0; f < models.size() && models.size() > 1; ++f) {
        const double norm = fields[f].norm();
        // Gives each frequency's data unit norm, so a strong one does not drown a weak one: norms
        // of 10 and 0.1 get weights 0.1 and 10. A field that is all zero keeps weight 1 instead of
        // a division by zero.
        models[f].weight = norm > 0 ? 1.0 / norm : 1.0;
    }
    // The weights have to be set before this move, because data() below reads them from the
    // inversion's own models.
    auto model = std::make_unique<PhysicalInversion>(std::move(models), lossy);
    MatrixXcd data = model->data(fields);
    problems.push_back({std::move(model), std::move(data)});
    return problems;
}

}  // namespace korvane
