// The internal fields of the last map whose field a model gave, kept so that the Jacobian of that
// map right after does not solve for them again. Safe to use from several threads at once.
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

  private:
    mutable std::mutex mutex_;
    VectorXcd eps_;
    MatrixXcd internal_;
};

}  // namespace korvane
