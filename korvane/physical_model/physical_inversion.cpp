#include "korvane/physical_model/physical_inversion.h"

#include <string>

namespace korvane {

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
            if (s.layout.measured.size() == 0 || s.layout.measured.reshaped()(r)) {
                rows.push_back(r);
            }
        }
        first_.push_back(data_);
        data_ += static_cast<Index>(rows.size());
        measured_.push_back(std::move(rows));
    }
}

VectorXcd PhysicalInversion::permittivity(const VectorXd& t, Index f) const {
    const Index cells = n_ * n_;
    VectorXcd eps = t.head(cells).cast<cdouble>();
    if (lossy_) {
        eps -= j * models_[static_cast<std::size_t>(f)].lossScale * t.tail(cells);
    }
    return eps;
}

void PhysicalInversion::gather(const MatrixXcd& field, Index f, MatrixXcd& out) const {
    const auto k = static_cast<std::size_t>(f);
    const auto values = field.reshaped();
    for (std::size_t r = 0; r < measured_[k].size(); ++r) {
        out(first_[k] + static_cast<Index>(r), 0) = models_[k].weight * values(measured_[k][r]);
    }
}

MatrixXcd PhysicalInversion::field(const VectorXd& t) const {
    MatrixXcd out(data_, 1);
    for (Index f = 0; f < frequencies(); ++f) {
        gather(models_[static_cast<std::size_t>(f)].model->field(permittivity(t, f)), f, out);
    }
    return out;
}

MatrixXcd PhysicalInversion::data(const std::vector<MatrixXcd>& measured) const {
    if (static_cast<Index>(measured.size()) != frequencies()) {
        throw Error("the measurement must hold one field per frequency");
    }
    MatrixXcd out(data_, 1);
    for (Index f = 0; f < frequencies(); ++f) {
        const MatrixXcd& d = measured[static_cast<std::size_t>(f)];
        if (d.rows() != m_ || d.cols() != v_) {
            throw Error("the measured field of frequency " + std::to_string(f + 1) + " must be " +
                        std::to_string(m_) + " x " + std::to_string(v_));
        }
        gather(d, f, out);
    }
    return out;
}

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
            jac.block(first_[k], cells, rows, cells) = (-j * fm.lossScale * fm.weight) * jf;
        }
    }
}

std::vector<FrequencyProblem> frequencyProblems(std::vector<FrequencyModel> models,
                                                const std::vector<MatrixXcd>& fields, bool lossy,
                                                bool joint) {
    std::vector<FrequencyProblem> problems;
    if (!joint) {
        for (std::size_t f = 0; f < models.size(); ++f) {
            auto model =
                std::make_unique<PhysicalInversion>(std::vector<FrequencyModel>{models[f]}, lossy);
            MatrixXcd data = model->data({fields[f]});
            problems.push_back({std::move(model), std::move(data)});
        }
        return problems;
    }
    for (std::size_t f = 0; f < models.size() && models.size() > 1; ++f) {
        const double norm = fields[f].norm();
        models[f].weight = norm > 0 ? 1.0 / norm : 1.0;
    }
    auto model = std::make_unique<PhysicalInversion>(std::move(models), lossy);
    MatrixXcd data = model->data(fields);
    problems.push_back({std::move(model), std::move(data)});
    return problems;
}

}  // namespace korvane
