// The internal fields of the last map whose field a model gave, kept so that the Jacobian of that
// map right after does not solve for them again, and so that the solves of a nearby map and of
// the next derivative's adjoint fields start from the last ones. Safe to use from several threads
// at once.
#pragma once

#include <mutex>
#include <optional>

#include "korvane/frame/array.h"

namespace korvane {

class KeptFields {
  public:
    void keep(const VectorXcd& eps, MatrixXcd internal) {
        const std::lock_guard lock(mutex_);
        eps_ = eps;
        internal_ = std::move(internal);
    }

    // The kept fields, when they are those of eps.
    std::optional<MatrixXcd> of(const VectorXcd& eps) const {
        const std::lock_guard lock(mutex_);
        if (eps_.size() == eps.size() && eps_ == eps) {
            return internal_;
        }
        return std::nullopt;
    }

    // The kept fields whatever their map (empty before the first).
    MatrixXcd last() const {
        const std::lock_guard lock(mutex_);
        return internal_;
    }

    // The receivers' adjoint fields of the last derivative (empty before the first).
    void keepAdjoint(MatrixXcd adjoint) {
        const std::lock_guard lock(mutex_);
        adjoint_ = std::move(adjoint);
    }
    MatrixXcd lastAdjoint() const {
        const std::lock_guard lock(mutex_);
        return adjoint_;
    }

  private:
    mutable std::mutex mutex_;
    VectorXcd eps_;
    MatrixXcd internal_;
    MatrixXcd adjoint_;
};

}  // namespace korvane
