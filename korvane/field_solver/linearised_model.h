// The view of a forward model that the Gauss-Newton reconstruction needs: the field at the
// receivers of a map and its derivative with respect to the cell values.
#pragma once

#include <memory>

#include "korvane/frame/array.h"

namespace korvane {

// The derivative J of a model's field at one map as products, never formed as a matrix.
class JacobianProducts {
  public:
    virtual ~JacobianProducts() = default;
    // J p, (M V) x 1 in the field's order m + M v, for a real direction p of the maps.
    virtual VectorXcd times(const VectorXd& p) const = 0;
    // Re(J^H y) for y, (M V) x 1: the transpose of the real map p -> J p.
    virtual VectorXd adjointTimes(const VectorXcd& y) const = 0;
    // The squared norms of J's columns.
    virtual VectorXd columnSquaredNorms() const = 0;
};

// clang-format off
// A forward model that a reconstruction can linearise.
class LinearisedModel {
  public:
    virtual ~LinearisedModel() = default;
    virtual Index side() const = 0;  // n: the map has n x n cells, in the cell order (row by row from the top)
    virtual Index receivers() const = 0;   // M
    virtual Index incidences() const = 0;  // V
    virtual Index maps() const { return 1; }  // t holds this many n x n maps, one after the other
    virtual MatrixXcd field(const VectorXd& t) const = 0;     // M x V field at the receivers of the maps t (maps() N x 1)
    // The same field solved from where the last one left off, for a map close to the last: equal to field(t) within the
    // model's solver tolerance, not to the last bit.
    virtual MatrixXcd fieldNearLast(const VectorXd& t) const { return field(t); }
    // (M V) x (maps() N) into j, resized when its shape differs: row m + M v is d field(m, v) / d t. A caller that
    // keeps j from one map to the next spares the allocation of a large matrix.
    virtual void jacobian(const VectorXd& t, MatrixXcd& j) const = 0;
    MatrixXcd jacobian(const VectorXd& t) const { MatrixXcd j; jacobian(t, j); return j; }
    // J at the maps t as products, for a model that has them; none: J only as a matrix.
    virtual std::unique_ptr<const JacobianProducts> jacobianProducts(const VectorXd&) const { return nullptr; }
};
// clang-format on

}  // namespace korvane
