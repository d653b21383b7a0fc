// The physical forward model in TE: the magnetic field along the cylinders' axis, the electric
// field E = (E_x, E_y) in the plane. E in the cells solves
//   (I - G_TE diag(chi, chi)) E = E_inc,  chi = eps - 1,
// G_TE = k0^2 + grad div of the TM cell coupling (field_solver/te_operator.h), by BiCGSTAB as in
// TM, and the receivers measure the scattered field's component along their circle about the
// origin, E_theta = theta^ . (G_S,TE diag(chi, chi) E). Fields are in units of eta0 H: the TE
// incident fields are those of a magnetic field H_z equal to the TM incident E_z,
//   a plane wave of direction phi: H_z = exp(-j k0 (x cos phi + y sin phi)),
//                                  E = (-sin phi, cos phi) H_z;
//   a magnetic line current at r_t: H_z = -(j/4) H0^(2)(k0 R), E = (1/4) H1^(2)(k0 R) (R^ x z^),
// from E = (1/(j k0)) grad H_z x z^ with R = r - r_t.
#pragma once

#include <memory>

#include "korvane/field_solver/krylov.h"
#include "korvane/field_solver/linearised_model.h"
#include "korvane/field_solver/te_operator.h"
#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/kept_fields.h"
#include "korvane/physical_model/physical_model.h"

namespace korvane {

// The TE incident E = (E_x, E_y) of the transmitter at (x, y), for a wavenumber k0.
Eigen::Vector2cd teIncidentField(const Transmitter& t, double k0, double x, double y);

// theta^ = (-sin theta, cos theta) of a point at polar angle theta about the origin: the
// direction along the receivers' circle whose component they measure.
Eigen::Vector2d alongCircle(double x, double y);

class TeModel final : public LinearisedModel, public FieldModel {
  public:
    explicit TeModel(PhysicalScene scene, const KrylovOptions& krylov = {});

    Index side() const override { return scene_.n; }
    Index receivers() const override { return scene_.receivers(); }
    Index incidences() const override { return scene_.transmitters(); }
    Polarisation polarisation() const override { return Polarisation::te; }
    const PhysicalScene& scene() const override { return scene_; }
    const MatrixXcd& incident() const { return incident_; }         // 2N x V, E_inc in the cells
    const MatrixXcd& receiverKernel() const { return receivers_; }  // M x 2N, to E_theta

    // Inputs:
    //   eps  N x 1 relative permittivities in the cell order, eps' - j eps'' for a lossy cell
    // Raises korvane::Error for a map of another size or with a value that is not finite.
    Scattering scatter(const VectorXcd& eps) const;
    // M x V, E_theta of the scattered field. The internal fields of the last map are kept for
    // the Jacobian of that map.
    MatrixXcd field(const VectorXcd& eps) const override;
    MatrixXcd field(const VectorXd& eps) const override {
        return field(VectorXcd(eps.cast<cdouble>()));
    }
    // (M V) x N, d E_theta / d eps: row m + M v is w_m^T diag(E_v) summed over the two
    // components, w_m = (I - G_TE diag(chi, chi))^-1 r_m with r_m row m of the receivers' kernel
    // (G_TE is symmetric). Holomorphic in eps, as in TM.
    void jacobian(const VectorXcd& eps, MatrixXcd& j) const;
    // Only the rows m + M v listed, in their order.
    void jacobian(const VectorXcd& eps, const std::vector<Index>& rows,
                  MatrixXcd& j) const override;
    MatrixXcd jacobian(const VectorXcd& eps) const {
        MatrixXcd j;
        jacobian(eps, j);
        return j;
    }
    void jacobian(const VectorXd& eps, MatrixXcd& j) const override {
        jacobian(VectorXcd(eps.cast<cdouble>()), j);
    }
    using LinearisedModel::jacobian;

    // out = (I - G_TE diag(chi, chi)) x for every column of x (2N x K).
    void applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x, MatrixXcd& out) const;
    // x = (I - G_TE diag(chi, chi))^-1 b, from the start x if it has b's shape.
    KrylovReport solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const;

  private:
    MatrixXcd receiverRows(const VectorXcd& chi) const;  // 2N x M, w_m by column
    VectorXcd contrast(const VectorXcd& eps) const;
    MatrixXcd internalFields(const VectorXcd& eps) const;  // through the kept ones

    PhysicalScene scene_;
    KrylovOptions krylov_;
    CellCoupling coupling_;
    std::unique_ptr<TeOperator> g_;
    MatrixXcd incident_;
    MatrixXcd receivers_;
    mutable KeptFields kept_;
};

}  // namespace korvane
