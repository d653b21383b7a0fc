// korvane/methods/ holds the reconstruction methods over the models below it: Gauss-Newton (this
// file) on any model that can be linearised, the specified model so seen (first_order_model), the
// closed-form images (backpropagation), Born and the Born iterative method (born), CSI and MR-CSI
// (contrast_source), the subspace optimisation method (subspace_optimisation), what the contrast
// methods share (contrast_run), and maps carried between a hop's meshes (mesh_resampling).
//
// Regularised Gauss-Newton reconstruction on any model that can be linearised: minimises
//   Phi(t) = ||F(t) - d||^2 / ||d||^2 + lambda R(t)
// over real maps t with lower <= t <= upper (a second map, the loss, within 0 and lossUpper), where
// F is the model's field at the receivers, d the measured field and R the penalty (regularizer.h).
// Each iteration forms the Jacobian J and takes a Levenberg-Marquardt step on the cells that are
// free to move (a cell at a bound whose gradient pushes it outwards stays there):
//   (J^T J + (lambda/2) C + mu I) dt = -(J^T r + (lambda/2) grad R),
// with J and r the real and imaginary parts of the Jacobian and the residual, scaled by 1/||d||,
// and C the penalty's curvature; the new map is t + dt cut back into the bounds. A step is taken
// only when it lowers Phi; otherwise mu grows and the step is solved again. The system is solved
// in the space of the data (Woodbury's identity, one sparse factorisation of the penalty part and
// a 2MV x 2MV dense one) when the cells outnumber the real data, and directly otherwise, so that
// memory grows as N M V, never as N^2 above small meshes. A model that has the Jacobian's products
// (JacobianProducts: the physical model's, from its adjoint fields) takes the step from them above
// small meshes, by conjugate gradients on the same system, never forming J: its memory grows as
// N (M + V) per frequency. The weight at each step's L-curve corner needs J as a matrix.
// With the weight chosen automatically and no noise level, the iterations follow one path of
// weights after the other (lambda_choice.h), numbered on across them and within one iteration
// limit, and the map that ends with the lowest Phi is the result.
#pragma once

#include <functional>
#include <optional>

#include "korvane/field_solver/linearised_model.h"
#include "korvane/regularisation/regularizer.h"

namespace korvane {

// What the Gauss-Newton method tells an observer after each accepted iteration.
struct IterationReport {
    int iteration;     // counted from 1
    double misfit;     // ||F(T) - d|| / ||d||, relative data misfit
    double penalty;    // R(T)
    double lambda;     // the weight of R in this iteration
    double objective;  // misfit^2 + lambda R(T)
};

struct GaussNewtonOptions {
    Regularization regularization = Regularization::tv;
    std::optional<double> lambda = std::nullopt;      // a fixed weight; none: chosen automatically
    std::optional<double> noiseLevel = std::nullopt;  // ||noise|| / ||d||, when known
    // Without either, the Tikhonov penalty's weight at each iteration's L-curve corner instead of
    // along the falling paths (lambda_choice.h). The physical model's runs take it: on its discs,
    // from data of the same mesh or a finer one, it gave errors of 0.67-2.0 % against 6.2-7.2 %;
    // the first-order model's noise-free fit of example-16 went from 5.4 to 9.2 % with it.
    bool lCurveEachStep = false;
    // With a noise level, whether the weight stops falling where the misfit stalls above it: the
    // error of a measurement from outside is more than its noise (lambda_choice.h).
    bool holdWhereStalled = false;
    // A weight that the data held in an earlier problem of a hop (GaussNewtonResult::heldLambda):
    // with a noise level, the path starts from it instead of its usual start.
    std::optional<double> heldLambda = std::nullopt;
    double lower = 1.0;
    double upper = 4.0;
    // The bound of the second map of a model that has two (the loss), whose lower bound is 0.
    double lossUpper = 2.0;
    int maxIterations = 100;
    double stepTolerance = 1e-4;  // ends the run once ||t_new - t|| <= tolerance ||t||
    // The first maps, maps() N x 1; none: the best of a few constant maps (see gauss_newton.cpp)
    // and no loss.
    std::optional<VectorXd> start = std::nullopt;
    // Called after every accepted iteration with the new map.
    std::function<void(const IterationReport&, const VectorXd&)> onIteration = {};
    // Asked before every iteration after the first: true ends the run.
    std::function<bool()> stop = {};
};

// noCorner: a weight at each iteration's corner found none above the floor of the L-curve's span.
enum class StopReason { smallStep, noiseLevel, iterationLimit, stopped, noDescent, noCorner };

struct GaussNewtonResult {
    VectorXd t;  // maps() N x 1, the reconstruction
    int iterations = 0;
    double misfit = 0;  // relative, of t
    double lambda = 0;  // the weight of the last iteration
    // The weight for the next iteration when the misfit stalled at it (holdWhereStalled).
    std::optional<double> heldLambda = std::nullopt;
    StopReason reason = StopReason::iterationLimit;
};

// Inputs:
//   model     the forward model
//   measured  M x V measured field
// Raises korvane::Error for a measurement of the wrong shape or zero, bounds that are not
// 0 < lower < upper, a start of the wrong size or outside the bounds, a lambda that is not a
// positive finite number, or fewer than 1 iteration.
GaussNewtonResult gaussNewton(const LinearisedModel& model, const MatrixXcd& measured,
                              const GaussNewtonOptions& options = {});

// One problem of a hop through several: the options' start, a map on the mesh `mesh`, is carried
// to the model's mesh first; on return mesh is the model's and the start the result's map.
GaussNewtonResult gaussNewtonAfter(const LinearisedModel& model, const MatrixXcd& measured,
                                   GaussNewtonOptions& options, Index& mesh);

}  // namespace korvane
