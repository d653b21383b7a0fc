// What an inversion asks of a forward model at one frequency, in either polarisation: the
// scene, the field at the receivers of a map and the rows of its Jacobian that were measured.
#pragma once

#include <vector>

#include "korvane/physical_model/physical_scene.h"

namespace korvane {

// TM: the electric field along the cylinders' axis; TE: the magnetic field along it, the
// electric field in the plane.
enum class Polarisation { tm, te };

// chi = eps - 1 of a map of an n x n mesh. Raises korvane::Error for a map of another size or
// with a value that is not finite.
VectorXcd contrastOf(const VectorXcd& eps, Index n);

class FieldModel {
  public:
    virtual ~FieldModel() = default;
    virtual Polarisation polarisation() const = 0;
    virtual const PhysicalScene& scene() const = 0;
    // M x V at the receivers, of N relative permittivities eps' - j eps'' in the cell order.
    virtual MatrixXcd field(const VectorXcd& eps) const = 0;
    // The same, its solve started from the last map's fields where the model keeps them: equal
    // to field(eps) within the solver's tolerance.
    virtual MatrixXcd fieldNearLast(const VectorXcd& eps) const { return field(eps); }
    // d field / d eps, only the rows m + M v listed, in their order.
    virtual void jacobian(const VectorXcd& eps, const std::vector<Index>& rows,
                          MatrixXcd& j) const = 0;
};

}  // namespace korvane
