// korvane/runs/ holds a run from its settings to its maps: the run of a true map with a choice of
// method (this file), the inversion of a measurement from outside (measurement_inversion),
// Gauss-Newton's frequency hop that both go through (frequency_hop), the contrast methods by name
// through several frequencies (contrast_hopping), and how good a run's map is (quality_metrics).
//
// One whole inversion by the method the caller picks: the measurement of the true map is
// synthesised on the scene, then the chosen method reconstructs the map from it. The search is
// the default, and reconstruct() with default options is exactly ovrin().
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "korvane/methods/gauss_newton.h"
#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/physical_scene.h"
#include "korvane/routines/ovrin.h"

namespace korvane {

// Backpropagation and the linear sampling method are closed-form images of the physical model's
// measurement (backpropagation.h); the latter gives an indicator of where the object is, not a
// permittivity. Born, the Born iterative method (born.h), contrast source inversion and its
// multiplicatively regularised form (contrast_source.h) and the subspace optimisation method
// (subspace_optimisation.h) reconstruct the physical model's contrast from one frequency. The
// distorted Born iterative method is Gauss-Newton with the Tikhonov penalty.
enum class Method {
    search,
    gaussNewton,
    backpropagation,
    linearSampling,
    born,
    bornIterative,
    csi,
    mrCsi,
    som
};
// The forward model that Gauss-Newton inverts: the specified one, or the physical one
// (korvane/physical_model/physical_model.h).
enum class Model { specified, physical };

struct RunOptions {
    Method method = Method::search;
    Regularization regularization = Regularization::tv;
    std::optional<double> lambda = std::nullopt;  // none: chosen automatically
    Index incidences = 5;                         // V, at angles (v - 1) 2 pi / V
    std::optional<double> snrDb = std::nullopt;   // noise added to the measurement
    std::function<double()> cputime = {};
    std::ostream* log = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool writeProgress = true;
    std::function<void(const GenerationReport&)> onGeneration = {};  // the search
    // The other iterative methods: each iteration's report and map (eps', 1 by nMesh^2 in the cell
    // order, as reconstruct() returns it), numbered on across the frequencies.
    std::function<void(const IterationReport&, const RowVectorXd&)> onIteration = {};
    // The physical model's scene and bound; the measurement is synthesised from dataMap (any
    // n x n mesh of the same domain, laid out as matPermittivity) when it is given, from the true
    // map otherwise. nMesurement is the number of receivers.
    Model model = Model::specified;
    std::optional<double> side = std::nullopt;    // none: one wavelength
    std::optional<double> radius = std::nullopt;  // none: three wavelengths
    double upper = 4.0;
    std::optional<MatrixXd> dataMap = std::nullopt;
    // The physical model's frequencies in Hz: lengths are then in metres, the side and radius
    // default to one and three wavelengths at the lowest frequency, and waveLength is not used.
    // Empty: one frequency, lengths in the unit of waveLength.
    std::vector<double> frequencies = {};
    // Line sources on a circle of this radius at the incidence angles; none: plane waves.
    std::optional<double> sourceRadius = std::nullopt;
    // The loss of the true map and of dataMap, laid out as they are: eps'' (eps = eps' - j eps'')
    // for one frequency in the wavelength's unit, the conductivity in S/m with frequencies.
    std::optional<MatrixXd> loss = std::nullopt;
    std::optional<MatrixXd> dataLoss = std::nullopt;
    // Reconstruct the loss too, as eps'' at the lowest frequency within [0, upperLoss]; the map of
    // the loss, in the unit of `loss`, goes to *lossOut.
    bool lossy = false;
    double upperLoss = 2.0;
    RowVectorXd* lossOut = nullptr;
    // Several frequencies all at once; otherwise one after the other, from low to high, each
    // starting from the last one's map (hopping), which avoids the wrong minima of large objects.
    bool joint = false;
    // The physical model's polarisation: TM, or TE, whose receivers measure the scattered E along
    // their circle; TE runs are inverted by Gauss-Newton (DBIM), CSI and MR-CSI. The specified
    // model has none and refuses TE.
    Polarisation polarisation = Polarisation::tm;
};

// The physical model's settings that reconstruct() takes from its inputs: the options' side,
// radius and bound, one wavelength and three for the side and the radius when they are not given.
PhysicalSettings physicalSettings(double waveLength, double nMesurement, const RunOptions& options);

// One physical scene per frequency, the lowest first: that of physicalSettings for a run without
// frequencies. Raises korvane::Error for a frequency that is not a positive number.
std::vector<PhysicalSettings> physicalSettingsByFrequency(double waveLength, double nMesurement,
                                                          const RunOptions& options);

// The measurement that reconstruct() inverts for the same inputs: M x V (M x V F, frequency by
// frequency, for several), the field of the true map
// (of options.dataMap for the physical model when it is given), with noise drawn from the
// library's random numbers when options.snrDb is given; reseeding the library before each call
// draws the same noise for both.
MatrixXcd synthesiseMeasurement(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                                double nMesurement, const RunOptions& options = {});

// The data misfit of the map that a run of `method` returned, relative over its measured values
// (their noise and the detail of a finer data mesh included), from the misfits that its
// iterations reported, in their order: Gauss-Newton returns its last map, Born and BIM their best
// one. None for the search and the closed forms, which report no misfit, for CSI, MR-CSI and SOM,
// whose iterations report the misfit of their contrast sources instead of that of the field their
// map scatters, for a Gauss-Newton run that follows several paths (whose reports do not tell
// which path's end it returned), and without reports.
std::optional<double> reportedMapMisfit(const RunOptions& options,
                                        const std::vector<double>& misfits);
// Whether a method's iterations report the misfit of its contrast sources: CSI, MR-CSI and SOM.
bool reportsSourcesMisfit(Method method);

// ||E_s(ret) - E_s(true)||_F / ||E_s(true)||_F of the physical model of options on the true map's
// mesh, over all receivers and incidences, without noise: its data misfit of the reconstruction
// ret (1 by nMesh^2, in the cell order). When the true map scatters nothing, 0 for a
// reconstruction that scatters nothing either and infinity otherwise.
// With several frequencies each one's field counts relative to its own norm; retLoss is the
// reconstructed loss in the unit of options.loss (none: lossless).
double physicalDataMisfit(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                          double nMesurement, const RowVectorXd& ret, const RunOptions& options,
                          const RowVectorXd& retLoss = {});

// Inputs as ovrin's; nIter is the iteration limit of either method.
// Outputs: 1 by nMesh^2, the reconstruction in the cell order.
RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options = {});

}  // namespace korvane
