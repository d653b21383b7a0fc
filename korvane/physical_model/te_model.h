// The physical forward model in TE: the magnetic field along the cylinders' axis, the electric
// field E = (E_x, E_y) in the plane. The unknown is the flux density D = eps E on the cells'
// faces (field_solver/te_operator.h): D_x on the vertical faces, D_y on the horizontal ones, each
// standing for the square of a cell about its face. With w = chi E = kappa D, kappa = 1 - 1 / eps,
// the scattering equation E - G_TE w = E_inc reads
//   (I - K - G_TE K) D = E_inc,  K = diag(kappa) on the faces,
// solved by BiCGSTAB as in TM, and the receivers measure the scattered field's component along
// their circle about the origin, E_theta = theta^ . (G_S,TE K D). A face's kappa is the mean of
// the two cells' it parts (a cell outside the mesh has none): the mean of 1 / eps over its square,
// right for the component normal to an edge along the face, which is where E jumps and D does
// not. With E on the cells' centres the error was of the first order in the cell even where no
// cell is cut; here it is of the second order there, and on a cylinder's map within 0.02 to 0.7 %
// of the map's own exact field at 64 x 64 (the map's staircase, of the first order in TE, is 1.5 to
// 2.9 % from a cylinder of eps 2.5 to 3 and radius 0.15 to 0.2 wavelength: README, "TE
// polarisation").
//
// Fields are in units of eta0 H: the TE incident fields are those of a magnetic field H_z equal
// to the TM incident E_z,
//   a plane wave of direction phi: H_z = exp(-j k0 (x cos phi + y sin phi)),
//                                  E = (-sin phi, cos phi) H_z;
//   a magnetic line current at r_t: H_z = -(j/4) H0^(2)(k0 R), E = (1/4) H1^(2)(k0 R) (R^ x z^),
// from E = (1/(j k0)) grad H_z x z^ with R = r - r_t.
#pragma once

#include <array>
#include <memory>
#include <mutex>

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

// The TE equation on the cells' centres in the contrast-source form that CSI and MR-CSI take,
//   (I - G_TE diag(chi, chi)) E = E_inc,  w = chi E,  E_theta = theta^ . (G_S,TE w),
// E = (E_x, E_y) in every cell (2N: the x components, then the y ones), G_TE = k0^2 + grad div of
// the TM cell coupling by central differences (field_solver/te_operator.h). Their closed-form
// contrast updates need a source that is the cell's own chi times the cell's field; the flux form
// of TeModel has the mean of two cells' 1 / eps on a face instead.
class TeContrastForm {
  public:
    TeContrastForm(const PhysicalScene& scene, const CellCoupling& coupling, KrylovOptions krylov);

    const MatrixXcd& incident() const { return incident_; }         // 2N x V, E_inc in the cells
    const MatrixXcd& receiverKernel() const { return receivers_; }  // M x 2N, to E_theta
    // out = (I - G_TE diag(chi, chi)) x for every column of x (2N x K).
    void applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x, MatrixXcd& out) const;
    // 2N x V, E in the cells of the permittivities eps.
    MatrixXcd internalFields(const VectorXcd& eps) const;

  private:
    Index n_;
    KrylovOptions krylov_;
    std::unique_ptr<TeOperator> g_;
    MatrixXcd incident_;
    MatrixXcd receivers_;
};

class TeModel final : public LinearisedModel, public FieldModel {
  public:
    explicit TeModel(PhysicalScene scene, const KrylovOptions& krylov = {});

    Index side() const override { return scene_.n; }
    Index receivers() const override { return scene_.receivers(); }
    Index incidences() const override { return scene_.transmitters(); }
    Polarisation polarisation() const override { return Polarisation::te; }
    const PhysicalScene& scene() const override { return scene_; }
    Index faces() const { return g_->faces(); }                     // F of either orientation
    const MatrixXcd& incident() const { return incident_; }         // 2F x V, E_inc on the faces
    const MatrixXcd& receiverKernel() const { return receivers_; }  // M x 2F, to E_theta
    const TeContrastForm& contrastForm() const;

    // 2F, kappa of every face: the mean of 1 - 1 / eps of the cells it parts, x-faces then
    // y-faces. Raises korvane::Error for a map of another size, with a value that is not finite
    // or with a zero.
    VectorXcd faceContrast(const VectorXcd& eps) const;

    // Inputs:
    //   eps  N x 1 relative permittivities in the cell order, eps' - j eps'' for a lossy cell
    // Scattering::internal holds D on the faces, 2F x V. Raises korvane::Error as faceContrast.
    Scattering scatter(const VectorXcd& eps) const;
    // M x V, E_theta of the scattered field. The internal fields of the last map are kept for
    // the Jacobian of that map.
    MatrixXcd field(const VectorXcd& eps) const override;
    MatrixXcd field(const VectorXd& eps) const override {
        return field(VectorXcd(eps.cast<cdouble>()));
    }
    // The same, its solve started from the kept fields, as PhysicalModel::fieldNearLast: a
    // Gauss-Newton step's trial maps lie close to the map before them.
    MatrixXcd fieldNearLast(const VectorXcd& eps) const override;
    MatrixXcd fieldNearLast(const VectorXd& eps) const override {
        return fieldNearLast(VectorXcd(eps.cast<cdouble>()));
    }
    // (M V) x N, d E_theta / d eps: with u_m = (I - K - G_TE K)^-1 r_m, r_m row m of the receivers'
    // kernel (the operator transposed, as G_TE is symmetric), row m + M v is
    //   sum over the faces f of cell n of u_m(f) D_v(f) / (2 eps_n^2),
    // d kappa_f / d eps_n = 1 / (2 eps_n^2). Holomorphic in eps, as in TM.
    void jacobian(const VectorXcd& eps, MatrixXcd& j) const;
    // The Jacobian at eps as its factors on the faces, u_m^T and D, with the cells' faces and
    // their 1 / (2 eps_n^2) as its face map: u_m solved as PhysicalModel::derivative's, from the
    // last derivative's to a tolerance of at least 1e-4.
    FieldDerivative derivative(const VectorXcd& eps) const;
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

    // out = (I - K - G_TE K) x for every column of x (2F x K), kappa the faces' contrast.
    void applyScatteringOperator(const VectorXcd& kappa, const MatrixXcd& x, MatrixXcd& out) const;
    // x = (I - K - G_TE K)^-1 b, from the start x if it has b's shape.
    KrylovReport solve(const VectorXcd& kappa, const MatrixXcd& b, MatrixXcd& x) const;

  private:
    // The same `batch` columns a solve, to other options than the model's.
    KrylovReport solve(const VectorXcd& kappa, const MatrixXcd& b, MatrixXcd& x, Index batch,
                       const KrylovOptions& krylov) const;
    // scatter with its solve started from start (from zero when it has not the fields' shape).
    Scattering scatterFrom(const VectorXcd& eps, MatrixXcd start) const;
    // E_theta of scatterFrom, its fields kept.
    MatrixXcd solveAndKeep(const VectorXcd& eps, MatrixXcd start) const;
    MatrixXcd receiverRows(const VectorXcd& kappa) const;  // 2F x M, u_m by column
    MatrixXcd steeringRows(const VectorXcd& kappa) const;  // the same, as derivative solves them
    MatrixXcd internalFields(const VectorXcd& eps) const;  // through the kept ones
    std::array<Index, 4> facesOf(Index i, Index j) const;

    PhysicalScene scene_;
    KrylovOptions krylov_;
    CellCoupling coupling_;
    std::unique_ptr<TeFaceOperator> g_;
    std::unique_ptr<TeFaceOperator> single_;  // the same, one column's two fields a transform
    MatrixXcd incident_;
    MatrixXcd receivers_;
    mutable KeptFields kept_;
    mutable std::once_flag contrastFormOnce_;
    mutable std::unique_ptr<TeContrastForm> contrastForm_;
};

}  // namespace korvane
