// Gauss-Newton, or one of the contrast methods (contrast_hopping.h), on a measurement that came
// from outside, with no true map: the physical model of each of its frequencies on an n x n mesh
// of a square domain, hopping through the frequencies from low to high (or, by Gauss-Newton, all
// at once), the loss held at 0 or reconstructed too.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/measurement.h"
#include "korvane/runs/frequency_hop.h"
#include "korvane/runs/reconstruct.h"

namespace korvane {

struct MeasurementRun {
    Method method = Method::gaussNewton;  // or a contrast method
    Index n = 32;
    double side = 0.15, cx = 0, cy = 0;  // the domain, in metres
    double upper = 4.0;
    bool lossy = false;
    double upperLoss = 2.0;  // of eps'' at the lowest frequency
    bool joint = false;      // Gauss-Newton only
    Regularization regularization = Regularization::tv;
    std::optional<double> lambda = std::nullopt;
    // ||noise|| / ||d||, when known; without it (and without lambda) Gauss-Newton estimates each
    // frequency's from the data.
    std::optional<double> noiseLevel = std::nullopt;
    int iterations = 20;  // per frequency when hopping
    // Each iteration's report, numbered on across the frequencies, and map (eps' in the cell
    // order, as MeasurementResult::eps).
    std::function<void(const IterationReport&, const VectorXd&)> onIteration = {};
    std::function<bool()> stop = {};
    // Called as each frequency's problem starts (hopping), with the frequency's index; once with 0
    // for a joint run. Gauss-Newton then calls onMesh with the side of the problem's mesh.
    std::function<void(std::size_t)> onFrequency = {};
    std::function<void(Index)> onMesh = {};
};

struct MeasurementResult {
    VectorXd eps;                 // N, eps' in the cell order
    VectorXd sigma;               // N, the conductivity in S/m; 0 unless the loss was reconstructed
    std::vector<double> misfits;  // per frequency, ||F_f - d_f|| / ||d_f|| over the measured values
    // Per frequency, the noise level that Gauss-Newton estimated from the data
    // (noise_estimate.h) when the run gave none; empty otherwise.
    std::vector<std::optional<double>> estimatedNoise;
    // Per frequency of estimatedNoise, the frequency whose data showed its level: itself, or the
    // nearest below it where its own receivers were too few to tell the noise (tooFewReceivers).
    std::vector<std::size_t> noiseFrom;
    // Per frequency, the complex factor alpha by which the reconstruction's field F is taken to
    // meet the data d, alpha = F^H d / ||F||^2, fitted to the map by a hopping Gauss-Newton run
    // with a noise level delta where alpha differs from 1 by more than noise could make it
    // (kFactorSignificance delta / sqrt(values)); 1 elsewhere. The misfits are
    // ||alpha F - d|| / ||d||.
    std::vector<cdouble> factors;
    int iterations = 0;
    bool stopped = false;
};

// The scene of one frequency of the measurement on the run's mesh.
PhysicalScene measurementScene(const Measurement& measurement, std::size_t frequency,
                               const MeasurementRun& run);

// Raises korvane::Error for a measurement or domain that cannot be inverted (checkMeasurement,
// makePhysicalScene, checkFieldRange), a measurement that is zero at some frequency, or a method
// that cannot take it (hopContrastMethod; a contrast method asked for a joint run).
MeasurementResult invertMeasurement(const Measurement& measurement, const MeasurementRun& run);

// Gauss-Newton on a TM and a TE measurement of the same target in the same layout together: at
// each frequency, hopping from the lowest, one problem of both polarisations' data on the run's
// mesh, each relative to its own norm (its noise level the root mean square of the two), the
// calibration's factors not fitted. CSI and MR-CSI: at each frequency one contrast from both
// polarisations' sources, each one's data and object errors relative to its own norms
// (contrast_source.h). The misfits and factors are the TM measurement's per frequency, then the
// TE one's. Raises korvane::Error as invertMeasurement does, and for measurements that are not TM
// and TE, hold other frequencies or layouts, or a run that is not a hop of Gauss-Newton, CSI or
// MR-CSI without the loss.
MeasurementResult invertBothPolarisations(const Measurement& tm, const Measurement& te,
                                          const MeasurementRun& run);

// A closed-form image of a measurement (backpropagation.h), the values of receivers that did not
// measure taken as 0: eps' = 1 + Re chi within [1, upper] from one frequency, or the linear
// sampling indicator, each frequency's on the run's mesh, combined (combinedIndicator). Raises
// korvane::Error as invertMeasurement does, and for backpropagation of several frequencies.
VectorXd imageMeasurement(const Measurement& measurement, const MeasurementRun& run,
                          bool linearSampling);

// The iterations per frequency that suit a method on a measurement when the user gives none: 5
// for Gauss-Newton (and DBIM) and BIM, which solve a linearised problem at each step and settle
// in a few, 200 for the contrast-source methods (CSI, MR-CSI, SOM), which take cheap steps along
// the gradient and need hundreds; Born and the closed forms take no count, and get 5.
int measurementIterations(Method method);

}  // namespace korvane
