// The physical forward model in TE: the magnetic field along the cylinders' axis, the electric
// field E = (E_x, E_y) in the plane. The unknown is the flux density D = eps E on the cells'
// faces (field_solver/te_operator.h): D_x on the vertical faces, D_y on the horizontal ones, each
// standing for the square of a cell about its face. With w = chi E = K D, K = I - eps^-1 the
// contrast on the faces, the scattering equation E - G_TE w = E_inc reads
//   (I - K - G_TE K) D = E_inc,
// solved by BiCGSTAB as in TM, and the receivers measure the scattered field's component along
// their circle about the origin, E_theta = theta^ . (G_S,TE K D). A cell that a cylinder's edge
// cuts holds the mean of eps over it, right for E along the edge but not across it, where E jumps
// and D does not: each face reads its square from the map as the mixture of the two materials
// about it, with eps's tensor there (the harmonic mean across the interface, the arithmetic along
// it), K_xx on an x-face, K_yy on a y-face and K_xy coupling each face with the four of the other
// orientation about it, symmetric as the kernel is. A face between cells of one value, or along
// a straight edge of cells, keeps the mean of the two cells' 1 - 1 / eps, the mean of 1 / eps
// over its square. At 64 x 64 the model is within 0.13 to 0.70 % of the series of cylinders of eps
// 1.5 to 3 and radius 0.15 to 0.3 wavelength, where the faces' mean of 1 / eps alone left 0.5 to
// 3.2 % (README, "TE polarisation").
//
// Fields are in units of eta0 H: the TE incident fields are those of a magnetic field H_z equal
// to the TM incident E_z,
//   a plane wave of direction phi: H_z = exp(-j k0 (x cos phi + y sin phi)),
//                                  E = (-sin phi, cos phi) H_z;
//   a magnetic line current at r_t: H_z = -(j/4) H0^(2)(k0 R), E = (1/4) H1^(2)(k0 R) (R^ x z^),
// from E = (1/(j k0)) grad H_z x z^ with R = r - r_t.
#pragma once

#include <memory>
#include <mutex>

#include "korvane/field_solver/krylov.h"
#include "korvane/field_solver/linearised_model.h"
#include "korvane/field_solver/te_operator.h"
#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/kept_fields.h"
#include "korvane/physical_model/physical_model.h"

namespace korvane {

// The faces' contrast K, by rows: each row of w = K D sums the few faces that reach its face.
using FaceContrast = Eigen::SparseMatrix<cdouble, Eigen::RowMajor>;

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
// of TeModel has a face's tensor read from the cells about it instead.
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

    // 2F x 2F, the faces' contrast K, x-faces then y-faces: on its diagonal K_xx of the x-faces
    // and K_yy of the y-faces, between an x-face and a y-face of one cell the mean of their
    // K_xy / 4. Raises korvane::Error for a map of another size, with a value that is not finite
    // or with a zero, or with two neighbours whose values sum to zero.
    FaceContrast faceContrast(const VectorXcd& eps) const;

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
    // kernel (the operator transposed, as G_TE and K are symmetric), row m + M v is
    //   u_m^T (dK / d eps_n) D_v,
    // dK / d eps_n reaching the faces whose squares are read from cells about n. Holomorphic in
    // eps, as in TM, wherever no two cells about a face tie for its largest or smallest eps'.
    void jacobian(const VectorXcd& eps, MatrixXcd& j) const;
    // The Jacobian at eps as its factors on the faces, u_m^T and D, with the pairs of faces that
    // K couples and their slopes as its face map: u_m solved as PhysicalModel::derivative's, from
    // the last derivative's to a tolerance of at least 1e-4 (jacobian solves them to the model's).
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

    // out = (I - K - G_TE K) x for every column of x (2F x K), kappa the faces' contrast K.
    void applyScatteringOperator(const FaceContrast& kappa, const MatrixXcd& x,
                                 MatrixXcd& out) const;
    // x = (I - K - G_TE K)^-1 b, from the start x if it has b's shape.
    KrylovReport solve(const FaceContrast& kappa, const MatrixXcd& b, MatrixXcd& x) const;

  private:
    // The faces' contrast of a map with its slopes in the cells.
    struct FaceReading {
        FaceContrast kappa;
        FaceMap map;
    };

    void checkMap(const VectorXcd& eps) const;
    FaceReading readFaces(const VectorXcd& eps) const;
    // The derivative with u_m solved to the model's tolerance, for the formed Jacobian.
    FieldDerivative exactDerivative(const VectorXcd& eps) const;
    // The same `batch` columns a solve, to other options than the model's.
    KrylovReport solve(const FaceContrast& kappa, const MatrixXcd& b, MatrixXcd& x, Index batch,
                       const KrylovOptions& krylov) const;
    // scatter with its solve started from start (from zero when it has not the fields' shape).
    Scattering scatterFrom(const VectorXcd& eps, MatrixXcd start) const;
    // E_theta of scatterFrom, its fields kept.
    MatrixXcd solveAndKeep(const VectorXcd& eps, MatrixXcd start) const;
    MatrixXcd receiverRows(const FaceContrast& kappa) const;  // 2F x M, u_m by column
    MatrixXcd steeringRows(const FaceContrast& kappa) const;  // the same, as derivative solves them
    MatrixXcd internalFields(const VectorXcd& eps) const;     // through the kept ones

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
