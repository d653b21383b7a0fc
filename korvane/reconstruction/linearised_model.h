// The view of a forward model that the Gauss-Newton reconstruction needs: the field at the
// receivers of a map and its derivative with respect to the cell values.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

// clang-format off
// A forward model that a reconstruction can linearise.
class LinearisedModel {
  public:
    virtual ~LinearisedModel() = default;
    virtual Index side() const = 0;  // n: the map has n x n cells, in the cell order (row by row from the top)
    virtual Index receivers() const = 0;   // M
    virtual Index incidences() const = 0;  // V
    virtual MatrixXcd field(const VectorXd& t) const = 0;     // M x V field at the receivers of the map t (N x 1)
    virtual MatrixXcd jacobian(const VectorXd& t) const = 0;  // (M V) x N: row m + M v is d field(m, v) / d t
};
// clang-format on

}  // namespace korvane
