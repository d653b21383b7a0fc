#include "korvane/physical_model/physical_inversion.h"

#include <string>

namespace korvane {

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

MatrixXcd PhysicalInversion::masked(const MatrixXcd& field, Index f) const {
    const FrequencyModel& fm = models_[static_cast<std::size_t>(f)];
    const MaskXb& measured = fm.model->scene().layout.measured;
    MatrixXcd out = fm.weight * field;
    if (measured.size() != 0) {
        out = measured.select(out, cdouble(0.0));
    }
    return out;
}

MatrixXcd PhysicalInversion::field(const VectorXd& t) const {
    MatrixXcd out(m_, v_ * frequencies());
    for (Index f = 0; f < frequencies(); ++f) {
        const PhysicalModel& model = *models_[static_cast<std::size_t>(f)].model;
        out.middleCols(f * v_, v_) = masked(model.field(permittivity(t, f)), f);
    }
    return out;
}

MatrixXcd PhysicalInversion::data(const std::vector<MatrixXcd>& measured) const {
    if (static_cast<Index>(measured.size()) != frequencies()) {
        throw Error("the measurement must hold one field per frequency");
    }
    MatrixXcd out(m_, v_ * frequencies());
    for (Index f = 0; f < frequencies(); ++f) {
        const MatrixXcd& d = measured[static_cast<std::size_t>(f)];
        if (d.rows() != m_ || d.cols() != v_) {
            throw Error("the measured field of frequency " + std::to_string(f + 1) + " must be " +
                        std::to_string(m_) + " x " + std::to_string(v_));
        }
        out.middleCols(f * v_, v_) = masked(d, f);
    }
    return out;
}

void PhysicalInversion::jacobian(const VectorXd& t, MatrixXcd& jac) const {
    const Index cells = n_ * n_;
    const Index rows = m_ * v_;
    jac.resize(rows * frequencies(), maps() * cells);
    MatrixXcd jf;
    for (Index f = 0; f < frequencies(); ++f) {
        const FrequencyModel& fm = models_[static_cast<std::size_t>(f)];
        fm.model->jacobian(permittivity(t, f), jf);
        jf *= fm.weight;
        const MaskXb& measured = fm.model->scene().layout.measured;
        if (measured.size() != 0) {
            const auto unmeasured = (!measured).reshaped();  // row m + M v
            for (Index r = 0; r < rows; ++r) {
                if (unmeasured(r)) {
                    jf.row(r).setZero();
                }
            }
        }
        jac.block(f * rows, 0, rows, cells) = jf;
        if (lossy_) {
            jac.block(f * rows, cells, rows, cells) = (-j * fm.lossScale) * jf;
        }
    }
}

}  // namespace korvane
