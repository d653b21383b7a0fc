// The physical forward model: the field inside the domain solves the scattering equation
//   (I - G diag(chi)) E = E_inc,  chi = eps - 1,
// for every incidence, by BiCGSTAB on the block-Toeplitz operator G applied as an FFT
// convolution, and the receivers measure E_s = G_S diag(chi) E. The background (eps = 1) does
// not scatter.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/SparseCore>

#include "korvane/field_solver/domain_operator.h"
#include "korvane/field_solver/green_function.h"
#include "korvane/field_solver/krylov.h"
#include "korvane/field_solver/linearised_model.h"
#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/kept_fields.h"
#include "korvane/physical_model/physical_scene.h"

namespace korvane {

// a x for a receivers' kernel a (M x N) and fields on the cells x (N x K), and a^H y (N x K) for
// y (M x K): spread over the threads by blocks of cells, the blocks' terms of a x summed in their
// order, so that the products are the same whatever the number of threads.
MatrixXcd productToReceivers(const MatrixXcd& a, const MatrixXcd& x);
MatrixXcd adjointToCells(const MatrixXcd& a, const MatrixXcd& y);
// The same of several pairs (a[k], x[k]) at once, all their blocks over the threads together;
// each product as it comes alone.
std::vector<MatrixXcd> productsToReceivers(const std::vector<const MatrixXcd*>& a,
                                           const std::vector<const MatrixXcd*>& x);
std::vector<MatrixXcd> adjointsToCells(const std::vector<const MatrixXcd*>& a,
                                       const std::vector<const MatrixXcd*>& y);

using SparseMatrixXcd = Eigen::SparseMatrix<cdouble>;

// How a map's cells enter a derivative whose factors live on the cells' faces (TE): the faces'
// contrast is a symmetric matrix K on the faces, and a change p of the cells' eps moves its entry
// K(f, g) = K(g, f) of pair k = (f, g), f <= g, by the sum over the cells n of slopes(k, n) p(n).
struct FaceMap {
    Eigen::Matrix<Index, Eigen::Dynamic, 2> pairs;  // P x 2, the faces (f, g) of every pair
    SparseMatrixXcd slopes;                         // P x N, d K(f, g) / d eps_n
};

// d E_s / d eps at one map as its two factors, never formed as the (M V) x N matrix: row m + M v
// of the Jacobian is R(m, :) .* E_v^T, with R = G_S (I - diag(chi) G)^-1 (M x N) and E_v the
// internal field of incidence v. A product costs M N V and the factors hold N (M + V) values.
// With a face map the factors are on the F faces (R M x F, E F x V) and J p = R dK(p) E, dK(p)
// the change of K that p makes.
class FieldDerivative {
  public:
    FieldDerivative(MatrixXcd rows, MatrixXcd internal, std::optional<FaceMap> faces = {});

    // J p as an M x V field: R diag(p) E (R dK(p) E).
    MatrixXcd times(const VectorXcd& p) const;
    // J^H y for an M x V field y: sum over v of conj(E_v) .* (R^H y_v) (and its face pairs').
    VectorXcd adjointTimes(const MatrixXcd& y) const;
    // The squared norms of J's columns over the rows (m, v) that the M x V mask holds (empty:
    // every row): sum over them of |R(m, n)|^2 |E_v(n)|^2; with a face map, of |J_{mv,n}|^2 by
    // forming each column once.
    VectorXd columnSquaredNorms(const MaskXb& mask) const;
    // Column n of J as an M x V field; with a face map only.
    MatrixXcd faceColumn(Index n) const;
    // times and adjointTimes of several derivatives (a frequency each) at once: d[k] with p[k]
    // or y[k], their products' blocks over the threads together.
    static std::vector<MatrixXcd> times(const std::vector<FieldDerivative>& d,
                                        const std::vector<VectorXcd>& p);
    static std::vector<VectorXcd> adjointTimes(const std::vector<FieldDerivative>& d,
                                               const std::vector<MatrixXcd>& y);

  private:
    static std::vector<MatrixXcd> timesOf(const std::vector<const FieldDerivative*>& d,
                                          const std::vector<const VectorXcd*>& p);
    static std::vector<VectorXcd> adjointTimesOf(const std::vector<const FieldDerivative*>& d,
                                                 const std::vector<const MatrixXcd*>& y);

    // dK(p) E on the faces, and, for q = R^H y on the faces, the cells' sum over the pairs k of
    // conj(slopes(k, n)) times sum over v of q(f) conj(E(g)) + q(g) conj(E(f)) (once if f = g).
    MatrixXcd onFaces(const VectorXcd& p) const;
    VectorXcd onCells(const MatrixXcd& q) const;
    VectorXd faceColumnSquaredNorms(const MatrixXd& measured) const;

    MatrixXcd rows_;      // R, M x N (M x F)
    MatrixXcd internal_;  // E, N x V (F x V)
    std::optional<FaceMap> faces_;
};

// The tolerance of the receivers' adjoint fields of a derivative, which only steer Gauss-Newton's
// steps (each trial's field is solved to the model's own): on the synthetic laboratory-size file
// (36 x 49 of 72, 1-8 GHz, 30 dB) 1e-4 in place of 1e-8 took half those solves' products, the map
// the same within 2.5e-4, its cylinders the same to the digits of their accuracy.
inline constexpr double kSteeringTolerance = 1e-4;

struct Scattering {
    MatrixXcd internal;  // N x V, E in the cells
    MatrixXcd measured;  // M x V, E_s at the receivers
    KrylovReport solve;  // of the scattering equation
};

class PhysicalModel final : public LinearisedModel, public FieldModel {
  public:
    explicit PhysicalModel(PhysicalScene scene, const KrylovOptions& krylov = {});

    Index side() const override { return scene_.n; }
    Index receivers() const override { return scene_.receivers(); }
    Index incidences() const override { return scene_.transmitters(); }
    Polarisation polarisation() const override { return Polarisation::tm; }
    const PhysicalScene& scene() const override { return scene_; }
    const MatrixXcd& receiverKernel() const { return gs_; }  // G_S, M x N

    // Inputs:
    //   eps  N x 1 relative permittivities in the cell order, eps' - j eps'' for a lossy cell
    // Raises korvane::Error for a map of another size or with a value that is not finite.
    Scattering scatter(const VectorXcd& eps) const;
    Scattering scatter(const VectorXd& eps) const {
        return scatter(VectorXcd(eps.cast<cdouble>()));
    }
    // M x V, E_s, solved from zero. The internal fields of the last map are kept, so that the
    // Jacobian of that map right after its field does not solve for them again.
    MatrixXcd field(const VectorXcd& eps) const override;
    MatrixXcd field(const VectorXd& eps) const override {
        return field(VectorXcd(eps.cast<cdouble>()));
    }
    // The same, its solve started from the kept fields: a Gauss-Newton step's trial maps lie
    // close to the map before them, and the kept map's own field asked again (a hop's factor
    // fitted to the map it ended with, that map's iterations run again from it) costs an
    // iteration.
    MatrixXcd fieldNearLast(const VectorXcd& eps) const override;
    MatrixXcd fieldNearLast(const VectorXd& eps) const override {
        return fieldNearLast(VectorXcd(eps.cast<cdouble>()));
    }
    // (M V) x N, d E_s / d eps: J_v = G_S (I - diag(chi) G)^-1 diag(E_v), formed row by row from
    // one solve of (I - G diag(chi)) w_m = g_m per receiver (G is symmetric), g_m row m of G_S.
    // The field is holomorphic in eps, so this is also its derivative along eps' and, times -j,
    // along eps''.
    void jacobian(const VectorXcd& eps, MatrixXcd& j) const;
    // The Jacobian at eps as its factors, from one solve for the receivers' adjoint fields that
    // starts from the last derivative's, to a tolerance of at least 1e-4.
    FieldDerivative derivative(const VectorXcd& eps) const;
    // Only the rows m + M v listed, in their order: J's rows of the values that were measured.
    void jacobian(const VectorXcd& eps, const std::vector<Index>& rows,
                  MatrixXcd& j) const override;
    MatrixXcd jacobian(const VectorXcd& eps) const {
        MatrixXcd j;
        jacobian(eps, j);
        return j;
    }
    using LinearisedModel::jacobian;
    void jacobian(const VectorXd& eps, MatrixXcd& j) const override {
        jacobian(VectorXcd(eps.cast<cdouble>()), j);
    }

    // out = (I - G diag(chi)) x for every column of x (N x K).
    void applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x, MatrixXcd& out) const;
    // x = (I - G diag(chi))^-1 b, from the start x if it has b's shape.
    KrylovReport solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const;
    // The same to other options than the model's.
    KrylovReport solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x,
                       const KrylovOptions& krylov) const;

    // fieldNearLast and derivative of several models (a frequency each) at once, eps[k] the map
    // of models[k]: their solves' batches share the threads, so that eight frequencies of 36
    // transmitters fill the cores where one frequency's nine batches leave some idle. Each
    // model's results are those it gives alone.
    static std::vector<MatrixXcd> fieldsNearLast(const std::vector<const PhysicalModel*>& models,
                                                 const std::vector<VectorXcd>& eps);
    static std::vector<FieldDerivative> derivatives(const std::vector<const PhysicalModel*>& models,
                                                    const std::vector<VectorXcd>& eps);
    // field of several models at once, their solves' batches sharing the threads.
    static std::vector<MatrixXcd> fields(const std::vector<const PhysicalModel*>& models,
                                         const std::vector<VectorXcd>& eps);

  private:
    // x = (I - G diag(chi))^-1 b of a model.
    struct Solve {
        const PhysicalModel* model;
        VectorXcd chi;
        MatrixXcd b, x;
        KrylovOptions krylov;
    };
    // The solves' batches of columns, dealt round the threads together.
    static std::vector<KrylovReport> solveTogether(std::vector<Solve>& solves);
    // E_s of each model's map eps[k] from its solve solves[k] of the incident fields, whose
    // internal fields it keeps.
    static std::vector<MatrixXcd> solveAndKeep(const std::vector<const PhysicalModel*>& models,
                                               const std::vector<VectorXcd>& eps,
                                               std::vector<Solve>& solves);
    // E_s of eps from its internal fields, which it keeps.
    MatrixXcd keep(const VectorXcd& eps, const VectorXcd& chi, MatrixXcd internal) const;
    MatrixXcd keptInternalFields() const;
    VectorXcd contrast(const VectorXcd& eps) const;
    MatrixXcd internalFields(const VectorXcd& eps) const;  // through the kept ones
    MatrixXcd receiverRows(const VectorXcd& chi) const;    // of the Jacobian, N x M

    PhysicalScene scene_;
    KrylovOptions krylov_;
    CellCoupling coupling_;
    std::unique_ptr<GridConvolution> g_;
    MatrixXcd gs_;
    mutable KeptFields kept_;
};

// Raises korvane::Error when the scene's fields leave the range that a double carries: a receiver
// or line source more than kFarthest wavelengths from the domain's centre (the phase k0 r would
// keep fewer than nine digits), or a first-order field of the domain filled with the bound,
// G_S (upper - 1) E_inc, whose squared norm is not finite a hundredfold or is below the least
// normal double.
inline constexpr double kFarthest = 1e6;
void checkFieldRange(const PhysicalModel& model);

}  // namespace korvane
