// What the methods that reconstruct the contrast chi = eps - 1 of the physical model directly
// (born.h, contrast_source.h, subspace_optimisation.h) share: their options, their result, the
// bounds that hold the contrast and the pieces of the contrast-source equations
//   data:   f_v = G_S w_v at the receivers that measured,
//   object: w_v = chi E_v,  E_v = E_inc,v + G w_v,
// w_v the contrast source of transmitter v.
#pragma once

#include <functional>
#include <optional>

#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/te_model.h"

namespace korvane {

struct ContrastOptions {
    // A complex contrast (eps' - j eps''); otherwise a real one.
    bool lossy = false;
    double upper = 4.0;      // eps' within [1, upper]
    double upperLoss = 2.0;  // eps'' within [0, upperLoss]
    int maxIterations = 100;
    // ||noise|| / ||d|| when known: BIM then stops once its misfit is down to it (the discrepancy
    // principle).
    std::optional<double> noiseLevel = std::nullopt;
    // Whether CSI, MR-CSI and SOM end once their data misfit, above the noise level, stalls: a
    // measurement's error is more than its noise, and the sources' iterations on fit it
    // (contrast_source.h).
    bool endWhereStalled = false;
    // The permittivities (N) to start from, the last frequency's map when hopping; none: the
    // method's own start.
    std::optional<VectorXcd> start = std::nullopt;
    // Called after every iteration with the new permittivities (N).
    std::function<void(const IterationReport&, const VectorXcd&)> onIteration = {};
    // Asked before every iteration after the first: true ends the run.
    std::function<bool()> stop = {};
};

struct ContrastResult {
    VectorXcd eps;  // N, eps' - j eps''
    int iterations = 0;
    double misfit = 0;  // the method's own relative data misfit at the end
    bool stopped = false;
};

// The pieces of a forward model that the contrast-source methods take, in either polarisation: a
// source w_v holds components() values a cell, E_z's in TM, E_x's then E_y's in TE.
class ContrastModel {
  public:
    ContrastModel(const PhysicalModel& model) : tm_(&model) {}  // NOLINT: every TM model is one
    ContrastModel(const TeModel& model) : te_(&model) {}        // NOLINT: and every TE one
    // Raises korvane::Error for a model of neither kind.
    explicit ContrastModel(const FieldModel& model);

    const PhysicalScene& scene() const { return te_ ? te_->scene() : tm_->scene(); }
    Index components() const { return te_ ? 2 : 1; }
    Index receivers() const { return scene().receivers(); }
    Index incidences() const { return scene().transmitters(); }
    // M x (components() N) and (components() N) x V.
    const MatrixXcd& receiverKernel() const {
        return te_ ? te_->contrastForm().receiverKernel() : tm_->receiverKernel();
    }
    const MatrixXcd& incident() const {
        return te_ ? te_->contrastForm().incident() : tm_->scene().incident;
    }
    // out = (I - G diag(chi)) x, chi of the N cells on every component.
    void applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x, MatrixXcd& out) const;
    // The total fields in the cells of the permittivities eps, (components() N) x V.
    MatrixXcd internalFields(const VectorXcd& eps) const;

  private:
    const PhysicalModel* tm_ = nullptr;
    const TeModel* te_ = nullptr;
};

// chi on every component of a source: chi repeated components times.
VectorXcd onEachComponent(const VectorXcd& chi, Index components);
// The sum over the components of values held per component, N of (components N).
VectorXcd summedOverComponents(const VectorXcd& values, Index components);
VectorXd summedOverComponents(const VectorXd& values, Index components);

// Raises korvane::Error for a measurement of the wrong shape, zero or not finite, bounds that
// are not 1 < upper and 0 <= upperLoss, fewer than 1 iteration, or a start of the wrong size or
// not finite.
void checkContrastRun(const ContrastModel& model, const MatrixXcd& measured,
                      const ContrastOptions& options);

// chi held within the bounds: Re chi in [0, upper - 1], -Im chi in [0, upperLoss] (0 when the
// run is lossless).
VectorXcd boundedContrast(const VectorXcd& chi, const ContrastOptions& options);

// (components N) x V, the contrast sources w_v = chi E_v of the permittivities eps, with their
// total fields.
MatrixXcd sourcesOf(const ContrastModel& model, const VectorXcd& eps);

// M x V: 1 where the receiver measured the transmitter, 0 where it did not.
MatrixXd measuredMask(const ContrastModel& model);

// G x for every column of x.
MatrixXcd domainField(const ContrastModel& model, const MatrixXcd& x);
// G^H y = conj(G conj(y)): G is symmetric.
MatrixXcd adjointDomainField(const ContrastModel& model, const MatrixXcd& y);

}  // namespace korvane
