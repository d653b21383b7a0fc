#include "korvane/runs/reconstruct.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "korvane/field_solver/noise.h"
#include "korvane/methods/backpropagation.h"
#include "korvane/methods/first_order_model.h"
#include "korvane/methods/mesh_resampling.h"
#include "korvane/physical_model/physical_inversion.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/te_model.h"
#include "korvane/platform/progress_writer.h"
#include "korvane/platform/run_stop.h"
#include "korvane/routines/einc.h"
#include "korvane/runs/contrast_hopping.h"
#include "korvane/runs/frequency_hop.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"

namespace korvane {

namespace {

std::ostream& logOf(const RunOptions& options) {
    return options.log != nullptr ? *options.log : std::cout;
}

double processCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The progress file of an iterative run: the map at most once a second of processor time.
class ProgressThrottle {
  public:
    explicit ProgressThrottle(const RunOptions& options)
        : options_(options),
          cputime_(options.cputime ? options.cputime : processCpuSeconds),
          last_(cputime_()) {}

    void offer(const RowVectorXd& map) {
        const double e = cputime_() - last_;
        if (options_.writeProgress && (e > 1 || e < 0)) {
            last_ = cputime_();
            writeProgressFile(map);
        }
    }

  private:
    const RunOptions& options_;
    std::function<double()> cputime_;
    double last_;
};

// Whether the run was asked to stop, through the library or the caller's flag.
bool stopAsked(const StopRequestScope& requests, const RunOptions& options) {
    return requests.requested() || (options.stop != nullptr && options.stop->load());
}

int iterationLimit(double nIter) {
    if (!std::isfinite(nIter) || nIter < 1 || nIter > 1e9 || nIter != std::floor(nIter)) {
        throw Error("nIter must be a whole number of at least 1, not " + std::to_string(nIter));
    }
    return static_cast<int>(nIter);
}

// The relative noise level ||noise|| / ||d|| of noise at snrDb: the noise power per element is
// the mean signal power divided by 10^(snrDb / 10).
double noiseLevel(double snrDb) {
    return std::pow(10.0, -snrDb / 20.0);
}

void printSummary(std::ostream& out, const GaussNewtonResult& result) {
    out.precision(17);
    out << "iterations = " << result.iterations << "\n\nmisfit = " << result.misfit
        << "\n\nret =\n";
    for (Index k = 0; k < result.t.size(); ++k) {
        out << "  " << result.t(k) << "\n";
    }
    out << std::endl;
}

MatrixXcd withNoise(const MatrixXcd& field, const RunOptions& options) {
    return options.snrDb ? addNoise(field, *options.snrDb) : field;
}

// The measurement as the search makes it: the field of the true map, with noise drawn from the
// library's random numbers when a signal-to-noise ratio is given.
HopProblem specifiedProblem(const Scene& scene, const RunOptions& options) {
    const MatrixXcd eincNv = einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
    const ForwardModel forward(scene, eincNv);
    MatrixXcd measured = withNoise(forward.scatteredField(scene.tmn), options);
    return {std::make_shared<FirstOrderModel>(scene, eincNv), std::move(measured)};
}

// One lossless frequency in TM: the model itself is inverted, with the data as they are.
bool isPlainPhysicalRun(const RunOptions& options) {
    return options.frequencies.size() <= 1 && !options.loss && !options.dataLoss &&
           !options.lossy && options.polarisation == Polarisation::tm;
}

// The physical model of a scene in the run's polarisation.
std::shared_ptr<const FieldModel> modelIn(Polarisation polarisation, PhysicalScene scene) {
    if (polarisation == Polarisation::te) {
        return std::make_shared<const TeModel>(std::move(scene));
    }
    return std::make_shared<const PhysicalModel>(std::move(scene));
}

// The field that eps scatters in the scene, with the solve of its scattering equation.
Scattering scatteringIn(Polarisation polarisation, PhysicalScene scene, const VectorXcd& eps) {
    if (polarisation == Polarisation::te) {
        return TeModel(std::move(scene)).scatter(eps);
    }
    return PhysicalModel(std::move(scene)).scatter(eps);
}

double lowestFrequency(const RunOptions& options) {
    return *std::min_element(options.frequencies.begin(), options.frequencies.end());
}

// eps'' at the lowest frequency per unit of the options' loss: 1 for eps'' itself, and
// 1 / (2 pi f eps0) for a conductivity.
double epsPerLossUnit(const RunOptions& options) {
    return options.frequencies.empty()
               ? 1.0
               : 1.0 / (2.0 * std::numbers::pi * lowestFrequency(options) * kVacuumPermittivity);
}

// f_ref / f for each scene: the loss eps'' at its frequency per unit of eps'' at the lowest.
double lossScale(const PhysicalSettings& scene, const PhysicalSettings& lowest) {
    return scene.wavelength / lowest.wavelength;
}

// eps' - j eps'' of a map and its loss at the scene's frequency, in the cell order.
VectorXcd complexMap(const VectorXd& real, const VectorXd& loss, double epsPerUnit) {
    VectorXcd eps = real.cast<cdouble>();
    if (loss.size() != 0) {
        if (loss.size() != real.size() || !loss.allFinite() || (loss.array() < 0).any()) {
            throw Error("the loss map must have one value of at least 0 for each of the " +
                        std::to_string(real.size()) + " cells");
        }
        eps -= j * epsPerUnit * loss;
    }
    return eps;
}

VectorXd cellsOf(const std::optional<MatrixXd>& map) {
    return map ? VectorXd(map->reshaped()) : VectorXd();
}

// The physical model measures the data map on its own mesh (the true map when there is none),
// one field per frequency; the inversion runs on the true map's mesh. A map laid out as
// matPermittivity is in the cell order when read column by column.
std::vector<MatrixXcd> physicalMeasurement(const Scene& scene, const MatrixXd& matPermittivity,
                                           const RunOptions& options) {
    const MatrixXd& data = options.dataMap ? *options.dataMap : matPermittivity;
    if (data.rows() != data.cols() || data.rows() < 1) {
        throw Error("the data map must be square, not " + std::to_string(data.rows()) + " x " +
                    std::to_string(data.cols()));
    }
    const VectorXd loss = cellsOf(options.dataMap ? options.dataLoss : options.loss);
    const std::vector<PhysicalSettings> settings =
        physicalSettingsByFrequency(scene.wl, static_cast<double>(scene.m), options);
    std::vector<MatrixXcd> fields;
    for (const PhysicalSettings& at : settings) {
        const double perUnit = epsPerLossUnit(options) * lossScale(at, settings.front());
        const Scattering s = scatteringIn(options.polarisation, makePhysicalScene(at, data.rows()),
                                          complexMap(data.reshaped(), loss, perUnit));
        char residual[16];
        std::snprintf(residual, sizeof residual, "%.1e", s.solve.residual);
        logOf(options) << "scattering equation: " << s.solve.iterations
                       << " BiCGSTAB iterations, relative residual " << residual << std::endl;
        fields.push_back(withNoise(s.measured, options));
    }
    return fields;
}

// The physical model's frequencies on the true map's mesh, with the loss's scale.
HopFrequencies runFrequencies(const Scene& scene, const RunOptions& options) {
    const std::vector<PhysicalSettings> settings =
        physicalSettingsByFrequency(scene.wl, static_cast<double>(scene.m), options);
    HopFrequencies frequencies{
        .side = settings.front().side, .upper = settings.front().upper, .n = scene.nx};
    for (const PhysicalSettings& at : settings) {
        frequencies.wavelengths.push_back(at.wavelength);
    }
    frequencies.modelOn = [settings, polarisation = options.polarisation](std::size_t f, Index n) {
        return FrequencyModel{modelIn(polarisation, makePhysicalScene(settings[f], n)),
                              lossScale(settings[f], settings.front()), 1.0};
    };
    return frequencies;
}

std::vector<FrequencyModel> frequencyModels(const Scene& scene, const RunOptions& options) {
    return modelsOnRunMesh(runFrequencies(scene, options));
}

// The problems that Gauss-Newton solves one after the other: one for a lossless run of one
// frequency, of the model itself with the data as they are; otherwise those of the hop through
// the frequencies (the default) or of all of them at once (joint).
HopProblems physicalProblems(const Scene& scene, const MatrixXd& matPermittivity,
                             const RunOptions& options) {
    std::vector<MatrixXcd> fields = physicalMeasurement(scene, matPermittivity, options);
    if (isPlainPhysicalRun(options)) {
        return singleProblem(
            {std::make_shared<PhysicalModel>(makePhysicalScene(
                 physicalSettings(scene.wl, static_cast<double>(scene.m), options), scene.nx)),
             std::move(fields.front())});
    }
    return hopProblems(runFrequencies(scene, options), std::move(fields), options.lossy,
                       options.joint);
}

Scene sceneOf(double nMesh, double waveLength, const MatrixXd& matPermittivity, double nMesurement,
              const RunOptions& options) {
    return makeScene(nMesh, waveLength, matPermittivity, nMesurement,
                     static_cast<double>(options.incidences));
}

// eps' of Gauss-Newton's unknowns (eps' of each cell, then its loss when that is reconstructed)
// as the result.
RowVectorXd permittivityOf(const VectorXd& t, Index cells) {
    return t.head(cells).transpose();
}

RowVectorXd reconstructByGaussNewton(double nMesh, double waveLength,
                                     const MatrixXd& matPermittivity, double nIter,
                                     double nMesurement, const RunOptions& options) {
    std::ostream& out = logOf(options);
    const StopRequestScope requests;

    GaussNewtonOptions gn;
    gn.regularization = options.regularization;
    gn.lambda = options.lambda;
    gn.maxIterations = iterationLimit(nIter);
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    HopProblems problems;
    if (options.model == Model::physical) {
        problems = physicalProblems(scene, matPermittivity, options);
        gn.upper = options.upper;
        gn.lossUpper = options.upperLoss;
        gn.lCurveEachStep = true;
    } else {
        problems = singleProblem(specifiedProblem(scene, options));
    }
    if (options.snrDb) {
        gn.noiseLevel = noiseLevel(*options.snrDb);
    }

    const Index cells = scene.nx * scene.nx;
    ProgressThrottle progress(options);
    HopSettings hop;
    hop.onIteration = [&](const IterationReport& report, const VectorXd& t) {
        const RowVectorXd map = permittivityOf(t, cells);
        if (options.onIteration) {
            options.onIteration(report, map);
        }
        progress.offer(map);
    };
    gn.stop = [&requests, &options] { return stopAsked(requests, options); };
    GaussNewtonResult result = hopGaussNewton(problems, gn, hop).last;
    if (options.writeProgress) {
        writeProgressFile(permittivityOf(result.t, cells));
    }
    if (options.lossy && options.lossOut != nullptr) {
        *options.lossOut = result.t.tail(cells).transpose() / epsPerLossUnit(options);
    }
    result.t.conservativeResize(cells);
    printSummary(out, result);
    return result.t.transpose();
}

// ||w_f (E_f(ret) - E_f(true))|| over ||w_f E_f(true)||, summed over the frequencies, each
// weighted by its own norm when there are several.
double physicalDataMisfitOverFrequencies(const Scene& scene, const MatrixXd& matPermittivity,
                                         const RowVectorXd& ret, const RowVectorXd& retLoss,
                                         const RunOptions& options) {
    const std::vector<FrequencyModel> models = frequencyModels(scene, options);
    const VectorXd trueLoss = cellsOf(options.loss);
    double difference = 0, norm = 0;
    for (const FrequencyModel& fm : models) {
        const double perUnit = epsPerLossUnit(options) * fm.lossScale;
        const MatrixXcd truth =
            fm.model->field(complexMap(matPermittivity.reshaped(), trueLoss, perUnit));
        const MatrixXcd fit =
            fm.model->field(complexMap(ret.transpose(), retLoss.transpose(), perUnit));
        const double w = models.size() > 1 && truth.norm() > 0 ? 1.0 / truth.norm() : 1.0;
        difference += w * w * (fit - truth).squaredNorm();
        norm += w * w * truth.squaredNorm();
    }
    if (norm == 0) {
        return difference == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return std::sqrt(difference / norm);
}

// The specified model has no polarisation: it is TM's scalar field.
void checkPolarisation(const RunOptions& options) {
    if (options.polarisation == Polarisation::te && options.model != Model::physical) {
        throw Error("the specified model has no polarisation: a TE run takes the physical model");
    }
}

}  // namespace

PhysicalSettings physicalSettings(double waveLength, double nMesurement,
                                  const RunOptions& options) {
    const double wavelength =
        options.frequencies.empty() ? waveLength : wavelengthAt(lowestFrequency(options));
    PhysicalSettings settings;
    settings.wavelength = wavelength;
    settings.side = options.side.value_or(wavelength);
    settings.radius = options.radius.value_or(3.0 * wavelength);
    settings.incidences = options.incidences;
    settings.receivers = static_cast<Index>(nMesurement);
    settings.upper = options.upper;
    settings.sourceRadius = options.sourceRadius;
    return settings;
}

std::vector<PhysicalSettings> physicalSettingsByFrequency(double waveLength, double nMesurement,
                                                          const RunOptions& options) {
    std::vector<double> frequencies = options.frequencies;
    for (const double f : frequencies) {
        if (!std::isfinite(f) || f <= 0 || !std::isfinite(wavelengthAt(f))) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", f);
            throw Error(std::string("a frequency must be a positive number of Hz, not ") + text);
        }
    }
    std::sort(frequencies.begin(), frequencies.end());
    if (std::adjacent_find(frequencies.begin(), frequencies.end()) != frequencies.end()) {
        throw Error("the frequencies must differ from each other");
    }
    const PhysicalSettings lowest = physicalSettings(waveLength, nMesurement, options);
    if (frequencies.empty()) {
        return {lowest};
    }
    std::vector<PhysicalSettings> settings;
    for (const double f : frequencies) {
        PhysicalSettings at = lowest;
        at.wavelength = wavelengthAt(f);
        settings.push_back(at);
    }
    return settings;
}

MatrixXcd synthesiseMeasurement(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                                double nMesurement, const RunOptions& options) {
    checkPolarisation(options);
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    if (options.model != Model::physical) {
        return specifiedProblem(scene, options).data;
    }
    const std::vector<MatrixXcd> fields = physicalMeasurement(scene, matPermittivity, options);
    MatrixXcd all(fields.front().rows(), fields.front().cols() * static_cast<Index>(fields.size()));
    for (std::size_t f = 0; f < fields.size(); ++f) {
        all.middleCols(static_cast<Index>(f) * fields[f].cols(), fields[f].cols()) = fields[f];
    }
    return all;
}

namespace {

// Whether a physical Gauss-Newton run follows one path of weights: given a noise level, a weight
// or the L-curve of its Tikhonov penalty. Without them it follows several from the start, one
// after the other in its reports, and returns the end of the best.
bool followsOnePath(const RunOptions& options) {
    return options.snrDb || options.lambda || options.regularization == Regularization::tikhonov;
}

}  // namespace

std::optional<double> reportedMapMisfit(const RunOptions& options,
                                        const std::vector<double>& misfits) {
    if (misfits.empty()) {
        return std::nullopt;
    }
    switch (options.method) {
        case Method::gaussNewton:
            return followsOnePath(options) ? std::optional(misfits.back()) : std::nullopt;
        case Method::born:
        case Method::bornIterative:
            return *std::min_element(misfits.begin(), misfits.end());
        default:
            return std::nullopt;
    }
}

bool reportsSourcesMisfit(Method method) {
    return method == Method::csi || method == Method::mrCsi || method == Method::som;
}

double physicalDataMisfit(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                          double nMesurement, const RowVectorXd& ret, const RunOptions& options,
                          const RowVectorXd& retLoss) {
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    if (!isPlainPhysicalRun(options) || retLoss.size() != 0) {
        return physicalDataMisfitOverFrequencies(scene, matPermittivity, ret, retLoss, options);
    }
    const PhysicalModel model(makePhysicalScene(
        physicalSettings(scene.wl, static_cast<double>(scene.m), options), scene.nx));
    const MatrixXcd measured = model.field(VectorXd(matPermittivity.reshaped()));
    const double difference = (model.field(VectorXd(ret.transpose())) - measured).norm();
    if (measured.norm() == 0) {
        // Nothing scatters: only a reconstruction that scatters nothing either fits.
        return difference == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return difference / measured.norm();
}

namespace {

// Backpropagation's eps' = 1 + Re chi within the bounds from one frequency's measurement, or the
// sampling indicator, the frequencies' combined.
RowVectorXd reconstructInClosedForm(double nMesh, double waveLength,
                                    const MatrixXd& matPermittivity, double nMesurement,
                                    const RunOptions& options) {
    if (options.method == Method::backpropagation && options.frequencies.size() > 1) {
        throw Error("backpropagation takes one frequency");
    }
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    const std::vector<MatrixXcd> fields = physicalMeasurement(scene, matPermittivity, options);
    if (options.method == Method::linearSampling) {
        std::vector<VectorXd> indicators;
        const std::vector<FrequencyModel> models = frequencyModels(scene, options);
        for (std::size_t f = 0; f < models.size(); ++f) {
            indicators.push_back(
                linearSampling(models[f].tm("the linear sampling method"), fields[f]));
        }
        return combinedIndicator(indicators).transpose();
    }
    const MatrixXcd& measured = fields.front();
    const PhysicalModel model(makePhysicalScene(
        physicalSettings(scene.wl, static_cast<double>(scene.m), options), scene.nx));
    const VectorXd eps = (1.0 + backpropagation(model, measured).real().array())
                             .cwiseMax(1.0)
                             .cwiseMin(options.upper);
    return eps.transpose();
}

// The contrast methods on the measurement, hopping through its frequencies: eps' is the result,
// and with a lossy run eps'' goes to the options' loss map.
RowVectorXd reconstructByContrastMethod(double nMesh, double waveLength,
                                        const MatrixXd& matPermittivity, double nIter,
                                        double nMesurement, const RunOptions& options) {
    if (options.joint) {
        throw Error(
            "born, bim, csi, mr-csi and som hop through the frequencies; only gauss-newton "
            "inverts them jointly");
    }
    const StopRequestScope requests;
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    const std::vector<MatrixXcd> measured = physicalMeasurement(scene, matPermittivity, options);
    ContrastOptions contrast{.lossy = options.lossy,
                             .upper = options.upper,
                             .upperLoss = options.upperLoss,
                             .maxIterations = iterationLimit(nIter)};
    if (options.snrDb) {
        contrast.noiseLevel = noiseLevel(*options.snrDb);
    }
    ProgressThrottle progress(options);
    contrast.onIteration = [&](const IterationReport& report, const VectorXcd& eps) {
        const RowVectorXd map = eps.real().transpose();
        if (options.onIteration) {
            options.onIteration(report, map);
        }
        progress.offer(map);
    };
    contrast.stop = [&requests, &options] { return stopAsked(requests, options); };
    const ContrastResult result =
        hopContrastMethod(frequencyModels(scene, options), measured, contrast, options.method);
    if (options.writeProgress) {
        writeProgressFile(result.eps.real().transpose());
    }
    if (options.lossy && options.lossOut != nullptr) {
        *options.lossOut = -result.eps.imag().transpose() / epsPerLossUnit(options);
    }
    GaussNewtonResult summary;
    summary.t = result.eps.real();
    summary.iterations = result.iterations;
    summary.misfit = result.misfit;
    printSummary(logOf(options), summary);
    return summary.t.transpose();
}

}  // namespace

RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options) {
    const bool closedForm =
        options.method == Method::backpropagation || options.method == Method::linearSampling;
    if (options.model == Model::physical && options.method == Method::search) {
        throw Error(
            "the physical model is not inverted by the search: Gauss-Newton or another method "
            "inverts it");
    }
    if (closedForm && options.model != Model::physical) {
        throw Error("backpropagation and the linear sampling method work on the physical model");
    }
    checkPolarisation(options);
    if (options.polarisation == Polarisation::te) {
        requireTeForm(options.method);
    }
    if (closedForm) {
        return reconstructInClosedForm(nMesh, waveLength, matPermittivity, nMesurement, options);
    }
    if (isContrastMethod(options.method)) {
        if (options.model != Model::physical) {
            throw Error("born, bim, csi, mr-csi and som work on the physical model");
        }
        return reconstructByContrastMethod(nMesh, waveLength, matPermittivity, nIter, nMesurement,
                                           options);
    }
    if (options.method == Method::gaussNewton) {
        return reconstructByGaussNewton(nMesh, waveLength, matPermittivity, nIter, nMesurement,
                                        options);
    }
    const DriverOptions driver{.cputime = options.cputime,
                               .log = options.log,
                               .onGeneration = options.onGeneration,
                               .stop = options.stop,
                               .snrDb = options.snrDb,
                               .writeProgress = options.writeProgress,
                               .incidences = options.incidences};
    return ovrin(nMesh, waveLength, matPermittivity, nIter, nMesurement, driver);
}

}  // namespace korvane
