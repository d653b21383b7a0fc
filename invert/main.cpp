// korvane-invert: one inversion from the command line, for scripts, sweeps and machines without
// a display.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <numbers>
#include <random>
#include <utility>

#include "invert/field_file.h"
#include "invert/history.h"
#include "invert/measurement_data.h"
#include "invert/options.h"
#include "invert/progress_line.h"
#include "korvane/korvane.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/physical_scene.h"
#include "korvane/platform/allocator_policy.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/routines/einc.h"
#include "korvane/runs/measurement_inversion.h"
#include "korvane/runs/memory_estimate.h"
#include "korvane/runs/quality_metrics.h"
#include "korvane/runs/reconstruct.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"
#include "map_files/comparison_table.h"
#include "map_files/input_error.h"
#include "map_files/map_file.h"
#include "map_files/map_image.h"

namespace {

constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;
constexpr int kInterrupted = 130;  // the shell's status for a program ended by SIGINT

// What a TE run prints before it starts.
constexpr const char* kTeLine = "polarisation: TE, the electric field along the receivers' circle";

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// The first Ctrl+C asks the run to stop after its generation or iteration; a second one ends the
// program.
void stopOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::uint64_t freshSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The library, started for the run and stopped at the end however the run ends.
struct Library {
    Library() { korvaneInitialize(); }
    ~Library() { korvaneTerminate(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Run {
    map_files::PermittivityMap result;
    korvane::RowVectorXd loss;                           // with --lossy: the reconstructed loss
    std::vector<korvane::GenerationReport> generations;  // the search
    std::vector<korvane::IterationReport> iterations;    // the other iterative methods
    std::vector<invert::IterationErrors> errors;         // each iteration's, against the true map
};

// The map as the solver takes it: element k, column-major, is cell k of the cell order.
korvane::MatrixXd matrixOf(const map_files::PermittivityMap& map) {
    return Eigen::Map<const korvane::MatrixXd>(map.cells.data(), map.n, map.n);
}

bool isSearch(const invert::Options& options) {
    return options.method == korvane::Method::search;
}

// The loss of a map that has one, as the solver takes it.
std::optional<korvane::MatrixXd> lossOf(const map_files::PermittivityMap& map) {
    if (map.loss.empty()) {
        return std::nullopt;
    }
    return Eigen::Map<const korvane::MatrixXd>(map.loss.data(), map.n, map.n);
}

// The maps of a run: the object (with its loss, complex cells or --sigma-map) and the data map.
struct Maps {
    map_files::PermittivityMap object;
    std::optional<map_files::PermittivityMap> data;
};

// The run's scene, model and measurement; the method's callbacks are the caller's.
korvane::RunOptions runOptionsFor(const invert::Options& options, const Maps& maps,
                                  std::ostream& log) {
    const std::optional<map_files::PermittivityMap>& dataMap = maps.data;
    return {
        .method = options.method,
        .regularization = options.regularization,
        .lambda = options.lambda,
        .incidences = options.incidences,
        .snrDb = options.snrDb,
        .log = &log,
        .stop = &g_interrupted,
        .writeProgress = false,
        .model = options.model,
        .side = options.side,
        .radius = options.radius,
        .upper = options.upper.value_or(korvane::RunOptions{}.upper),
        .dataMap = dataMap ? std::optional(matrixOf(*dataMap)) : std::nullopt,
        .frequencies = options.frequencies,
        .sourceRadius = options.txRadius,
        .loss = lossOf(maps.object),
        .dataLoss = dataMap ? lossOf(*dataMap) : std::nullopt,
        .lossy = options.lossy,
        .upperLoss = options.upperLoss.value_or(korvane::RunOptions{}.upperLoss),
        .joint = options.joint,
        .polarisation = options.polarisation.value_or(korvane::Polarisation::tm),
    };
}

// The cells of a map in the cell order.
Eigen::Map<const korvane::VectorXd> cellsOf(const map_files::PermittivityMap& map) {
    return {map.cells.data(), static_cast<korvane::Index>(map.cells.size())};
}

// The domain's side in wavelengths (of the lowest frequency).
double sideInWavelengths(const invert::Options& options, const Maps& maps) {
    const map_files::PermittivityMap& object = maps.object;
    if (options.model == korvane::Model::physical) {
        std::ostream silent(nullptr);
        const korvane::PhysicalSettings s = korvane::physicalSettings(
            options.wavelength, options.receivers, runOptionsFor(options, maps, silent));
        return s.side / s.wavelength;
    }
    const korvane::Scene scene = korvane::makeScene(object.n, options.wavelength, matrixOf(object),
                                                    options.receivers, options.incidences);
    const double spacing =
        object.n > 1 ? (scene.xn.maxCoeff() - scene.xn.minCoeff()) / (object.n - 1) : 0.0;
    return spacing * object.n / options.wavelength;
}

// The permittivity errors of a map (eps' in the cell order) against the true map, in percent.
korvane::QualityMetrics truthErrors(const map_files::PermittivityMap& truth,
                                    const korvane::VectorXd& eps) {
    return korvane::assessPermittivity(truth.n, truth.cells.data(), eps.data());
}

// The errors of an iteration's map (eps' in the cell order) against the true map over a domain of
// side `side`, in the unit of the position error.
invert::IterationErrors iterationErrors(const map_files::PermittivityMap& truth,
                                        const korvane::VectorXd& map, double side) {
    const korvane::ObjectMetrics where = korvane::objectMetrics(cellsOf(truth), map, truth.n, side);
    return {truthErrors(truth, map).errorPercent / 100, where.positionError,
            where.shapeErrorPercent / 100};
}

Run invertMap(const invert::Options& options, const Maps& maps, std::uint64_t seed) {
    const map_files::PermittivityMap& object = maps.object;
    const double side = sideInWavelengths(options, maps);
    korvaneSetSeed(seed);
    std::ostream silent(nullptr);
    // The search runs at most iterations - 1 generations.
    invert::ProgressLine progress(
        stderr, isSearch(options) ? options.iterations - 1 : options.iterations, options.method);
    Run run;
    korvane::RunOptions runOptions =
        runOptionsFor(options, maps, options.verbose ? std::cerr : silent);
    runOptions.lossOut = &run.loss;
    runOptions.onGeneration = [&](const korvane::GenerationReport& report) {
        run.generations.push_back(report);
        progress.update(report);
    };
    runOptions.onIteration = [&](const korvane::IterationReport& report,
                                 const korvane::RowVectorXd& map) {
        run.iterations.push_back(report);
        run.errors.push_back(iterationErrors(object, korvane::VectorXd(map.transpose()), side));
        progress.update(report);
    };
    const korvane::RowVectorXd ret =
        korvane::reconstruct(object.n, options.wavelength, matrixOf(object), options.iterations,
                             options.receivers, runOptions);
    run.result = {object.n, std::vector<double>(ret.data(), ret.data() + ret.size())};
    return run;
}

// Where the specified model's measurement is taken: its receivers turn with the incidence.
invert::FieldLayout fieldLayout(const invert::Options& options, const Maps& maps) {
    const map_files::PermittivityMap& object = maps.object;
    const korvane::Scene scene = korvane::makeScene(object.n, options.wavelength, matrixOf(object),
                                                    options.receivers, options.incidences);
    return {scene.vinc, scene.xmv, scene.ymv};
}

// The physical model's measurement as --data reads it back: its scene, frequency by frequency
// (a run in the unit of the wavelength at c / wavelength, its lengths taken as metres).
korvane::Measurement physicalMeasurement(const invert::Options& options, const Maps& maps,
                                         const korvane::MatrixXcd& field) {
    std::ostream silent(nullptr);
    const korvane::RunOptions run = runOptionsFor(options, maps, silent);
    const std::vector<korvane::PhysicalSettings> settings =
        korvane::physicalSettingsByFrequency(options.wavelength, options.receivers, run);
    const korvane::SceneLayout layout = korvane::layoutOf(settings.front());
    korvane::Measurement m{layout.transmitters, layout.xr, layout.yr, {}, {}, {}};
    const korvane::Index v = options.incidences;
    for (std::size_t f = 0; f < settings.size(); ++f) {
        m.frequencies.push_back(korvane::kSpeedOfLight / settings[f].wavelength);
        m.fields.push_back(field.middleCols(static_cast<korvane::Index>(f) * v, v));
        m.measured.push_back(korvane::MaskXb::Constant(field.rows(), v, true));
    }
    return m;
}

// The measurement that the run inverts, drawn from the run's seed as the run draws it.
void writeMeasurement(const invert::Options& options, const Maps& maps, std::uint64_t seed) {
    korvaneSetSeed(seed);
    // The physical model reports its solve of the scattering equation here.
    const korvane::MatrixXcd field =
        korvane::synthesiseMeasurement(maps.object.n, options.wavelength, matrixOf(maps.object),
                                       options.receivers, runOptionsFor(options, maps, std::cout));
    if (options.model == korvane::Model::physical) {
        invert::writeMeasurementFile(*options.field, physicalMeasurement(options, maps, field));
    } else {
        invert::writeFieldFile(*options.field, field, fieldLayout(options, maps));
    }
}

// An output that cannot be written is refused before the run, not after it: an existing file is
// opened for appending, which changes nothing in it, and a new one is created and removed again.
void checkWritable(const char* option, const std::optional<std::string>& path) {
    namespace fs = std::filesystem;
    if (!path) {
        return;
    }
    const auto refuse = [&](const std::string& why) {
        throw map_files::InputError(std::string("korvane-invert: ") + option + ": " +
                                    map_files::quotedText(*path, std::string_view::npos) +
                                    " cannot be written: " + why);
    };
    std::error_code error;
    if (fs::is_directory(*path, error)) {
        refuse("it is a directory");
    }
    const bool existed = fs::exists(fs::symlink_status(*path, error));
    std::FILE* file = std::fopen(path->c_str(), "a");
    if (file == nullptr) {
        refuse(std::strerror(errno));
    }
    std::fclose(file);
    if (!existed) {
        fs::remove(*path, error);
    }
}

// The scene refuses a wavelength at which its own numbers overflow or vanish (checkWaveLength);
// farther in, the fields built on them can still leave the range of a double, and a run would go
// to its end on scores that are not finite. Both methods compare squared norms of differences of
// scattered fields, of the true map and of candidates bounded by 4 in every cell, so the field of
// their envelope, the larger of the true value and 4 in each cell, must be finite with room to
// spare, and not zero.
void checkTheFieldIsFinite(const invert::Options& options,
                           const map_files::PermittivityMap& object) {
    const std::string prefix =
        "korvane-invert: --wavelength: " + invert::numberText(options.wavelength);
    try {
        const korvane::Scene scene = korvane::makeScene(
            object.n, options.wavelength, matrixOf(object), options.receivers, options.incidences);
        const korvane::ForwardModel model(
            scene, korvane::einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc));
        const double envelope = model.scatteredField(scene.tmn.cwiseMax(4.0)).squaredNorm();
        // Scores and objectives are squared norms of differences of such fields, with
        // ||a - b||^2 <= 2 (||a||^2 + ||b||^2): a hundredfold leaves them room.
        if (!std::isfinite(100 * envelope) || !(envelope >= DBL_MIN)) {
            throw map_files::InputError(prefix +
                                        " takes the scattered field out of the range of a double");
        }
    } catch (const korvane::Error& e) {
        throw map_files::InputError(std::string("korvane-invert: --wavelength: ") + e.what());
    }
}

// The scenes of a physical run as the options set them up (reconstruct() makes the specified
// one too), refused before the run when they cannot be made or their fields would leave the range
// of a double.
void checkThePhysicalScene(const invert::Options& options, const Maps& maps) {
    std::ostream silent(nullptr);
    const map_files::PermittivityMap& object = maps.object;
    try {
        korvane::makeScene(object.n, options.wavelength, matrixOf(object), options.receivers,
                           options.incidences);
        for (const korvane::PhysicalSettings& settings : korvane::physicalSettingsByFrequency(
                 options.wavelength, options.receivers, runOptionsFor(options, maps, silent))) {
            korvane::checkFieldRange(
                korvane::PhysicalModel(korvane::makePhysicalScene(settings, object.n)));
        }
    } catch (const korvane::Error& e) {
        throw map_files::InputError(std::string("korvane-invert: --model physical: ") + e.what());
    }
}

void writeOutputs(const invert::Options& options, std::uint64_t seed,
                  const map_files::PermittivityMap& object, const Run& run) {
    if (options.out) {
        map_files::writeMapFile(*options.out, run.result);
    }
    if (options.outSigma) {
        map_files::writeMapFile(
            *options.outSigma,
            {run.result.n, std::vector<double>(run.loss.begin(), run.loss.end())});
    }
    if (options.image && options.method == korvane::Method::linearSampling) {
        map_files::writeIndicatorImage(*options.image, run.result, &object);
    } else if (options.image && options.lossy) {
        const map_files::PermittivityMap loss{
            run.result.n, std::vector<double>(run.loss.begin(), run.loss.end())};
        const map_files::PermittivityMap trueLoss{object.n, object.loss};
        map_files::writeComparisonImage(*options.image, object, run.result,
                                        object.loss.empty() ? nullptr : &trueLoss, &loss);
    } else if (options.image) {
        map_files::writeComparisonImage(*options.image, object, run.result);
    }
    if (options.history && isSearch(options)) {
        invert::writeHistoryFile(*options.history, seed, run.generations);
    } else if (options.history) {
        invert::writeHistoryFile(*options.history, seed, run.iterations, run.errors);
    }
}

// The data misfit over the measured values of a physical run's map, as its iterations reported it
// and as its progress line and history give it; none where they did not (reportedMapMisfit), or
// gave only the last frequency's of several that the run hopped through.
std::optional<double> reportedMisfitOf(const invert::Options& options,
                                       const korvane::RunOptions& runOptions, const Run& run) {
    if (options.frequencies.size() > 1 && !options.joint) {
        return std::nullopt;
    }
    std::vector<double> misfits;
    for (const korvane::IterationReport& report : run.iterations) {
        misfits.push_back(report.misfit);
    }
    return korvane::reportedMapMisfit(runOptions, misfits);
}

// The quality metrics of a run: the data misfit is that of the run's model, over the measured
// values where the run reported it.
korvane::QualityMetrics metricsOf(const invert::Options& options, const Maps& maps,
                                  const Run& run) {
    const map_files::PermittivityMap& object = maps.object;
    korvane::QualityMetrics metrics = korvane::assessReconstruction(
        object.n, options.wavelength, options.receivers, object.cells.data(),
        run.result.cells.data(), options.incidences);
    if (options.model != korvane::Model::physical) {
        return metrics;
    }
    std::ostream silent(nullptr);
    const korvane::RunOptions runOptions = runOptionsFor(options, {object, std::nullopt}, silent);
    if (const std::optional<double> reported = reportedMisfitOf(options, runOptions, run)) {
        metrics.dataMisfit = *reported;
    } else {
        const Eigen::Map<const korvane::RowVectorXd> ret(run.result.cells.data(),
                                                         object.n * object.n);
        metrics.dataMisfit =
            korvane::physicalDataMisfit(object.n, options.wavelength, matrixOf(object),
                                        options.receivers, ret, runOptions, run.loss);
    }
    return metrics;
}

// Where the reconstructed object is against the true one, the position in wavelengths.
korvane::ObjectMetrics objectMetricsOf(const invert::Options& options, const Maps& maps,
                                       const Run& run) {
    const map_files::PermittivityMap& object = maps.object;
    return korvane::objectMetrics(cellsOf(object), cellsOf(run.result), object.n,
                                  sideInWavelengths(options, maps));
}

// "generations: 1999" and "best score: ..." for the search, "iterations: 12" and "objective: ..."
// for Gauss-Newton, then the quality metrics.
// The permittivity errors compare the cells with the true map's; the data misfit is that of the
// run's model.
void printSummary(const invert::Options& options, const Maps& maps, const Run& run) {
    const map_files::PermittivityMap& object = maps.object;
    if (options.method == korvane::Method::linearSampling) {
        std::printf(
            "linear sampling: an indicator map, 1 where the object is and near 0 away "
            "from it\n");
        return;
    }
    const korvane::QualityMetrics metrics = metricsOf(options, maps, run);
    const char* interrupted = g_interrupted.load() ? " (interrupted)" : "";
    if (isSearch(options)) {
        const double best = run.generations.empty() ? 0 : run.generations.back().bestSoFar;
        std::printf("generations: %zu%s\nbest score: %.17g\n", run.generations.size(), interrupted,
                    best);
    } else if (options.method == korvane::Method::backpropagation) {
        std::printf("backpropagation: closed form, no iteration\n");
    } else {
        const double objective = run.iterations.empty() ? 0 : run.iterations.back().objective;
        std::printf("iterations: %zu%s\nobjective: %.17g\n", run.iterations.size(), interrupted,
                    objective);
    }
    std::printf("%s\n", metrics.format().c_str());
    const korvane::ObjectMetrics where = objectMetricsOf(options, maps, run);
    std::printf("object: position error %.3g wavelengths, shape error %.3g %%\n",
                where.positionError, where.shapeErrorPercent);
    if (options.lossy && !object.loss.empty()) {
        const Eigen::Map<const korvane::VectorXd> truth(object.loss.data(), object.n * object.n);
        const double norm = truth.norm();
        const double error = (run.loss.transpose() - truth).norm();
        std::printf("loss error %.4g %%\n", 100 * (norm > 0 ? error / norm : error));
    }
}

// A map file of an option; a file that is no map is refused with the option's name in front.
map_files::PermittivityMap readOptionMap(const char* option, const std::string& path,
                                         map_files::MapKind kind) {
    try {
        return map_files::readMapFile(path, kind);
    } catch (const map_files::InputError& e) {
        throw map_files::InputError(std::string("korvane-invert: ") + option + ": " + e.what());
    }
}

[[noreturn]] void refuse(const std::string& what) {
    throw map_files::InputError("korvane-invert: " + what);
}

// The cells of a conductivity map of the same mesh as `map`.
std::vector<double> conductivityOf(const char* option, const std::string& path,
                                   const map_files::PermittivityMap& map, const char* whose) {
    map_files::PermittivityMap sigma =
        readOptionMap(option, path, map_files::MapKind::conductivity);
    if (sigma.n != map.n) {
        refuse(std::string(option) + ": a " + std::to_string(sigma.n) + " x " +
               std::to_string(sigma.n) + " map for " + whose + "'s " + std::to_string(map.n) +
               " x " + std::to_string(map.n) + " mesh");
    }
    return std::move(sigma.cells);
}

// MAP with its loss, and the map of --data-map. Complex cells give eps'' at the one frequency of
// a run in the unit of the wavelength; with --frequencies the loss is a conductivity, from
// --sigma-map.
Maps readMaps(const invert::Options& options) {
    Maps maps{
        options.mapPath ? map_files::readMapFile(*options.mapPath) : map_files::defaultObject(),
        std::nullopt};
    if (options.dataMap) {
        maps.data = readOptionMap("--data-map", *options.dataMap, map_files::MapKind::permittivity);
    }
    for (const auto* map : {&maps.object, maps.data ? &*maps.data : nullptr}) {
        if (map == nullptr || map->loss.empty()) {
            continue;
        }
        const char* whose = map == &maps.object ? "MAP" : "--data-map";
        if (options.model != korvane::Model::physical) {
            refuse(std::string(whose) + ": lossy (complex) cells need --model physical");
        }
        if (!options.frequencies.empty()) {
            refuse(std::string(whose) +
                   ": complex cells give eps'' at one frequency; with --frequencies give the "
                   "conductivity in S/m with --sigma-map");
        }
    }
    if (options.sigmaMap) {
        maps.object.loss = conductivityOf("--sigma-map", *options.sigmaMap, maps.object, "MAP");
    }
    if (options.dataSigmaMap) {
        maps.data->loss =
            conductivityOf("--data-sigma-map", *options.dataSigmaMap, *maps.data, "--data-map");
    }
    return maps;
}

// The file of --data in the laboratory layout, with the layout that the options give in place of
// the file's; a file that fits neither campaign is told which of the options to give.
map_files::FresnelFile readFresnelData(const invert::Options& options) {
    try {
        return map_files::readFresnelFile(*options.data, options.fresnelLayout);
    } catch (const map_files::FresnelLayoutUnknown& e) {
        throw map_files::InputError(
            e.namingWhatToGive("--receivers", "--tx-radius", "--rx-radius"));
    }
}

// The measurement of --data, calibrated when it is in the laboratory layout (whose layout is
// printed), restricted to --frequencies when they are given.
korvane::Measurement readMeasurement(const invert::Options& options) {
    map_files::MeasurementFile file;
    if (options.dataFormat == invert::DataFormat::fresnel) {
        map_files::FresnelFile fresnel = readFresnelData(options);
        std::printf("%s\n", map_files::layoutLine(fresnel).c_str());
        std::fflush(stdout);
        file = std::move(fresnel.measurement);
        file.calibration = options.calibration == invert::Calibration::facing
                               ? KORVANE_CALIBRATION_FACING
                               : KORVANE_CALIBRATION_LEAST_SQUARES;
    } else {
        file = map_files::readMeasurementFile(*options.data);
    }
    if (options.polarisation == korvane::Polarisation::te) {
        file.polarisation = KORVANE_POLARISATION_TE;
        std::printf("%s\n", kTeLine);
    }
    map_files::turnTransmitters(file, options.txTurn * std::numbers::pi / 180);
    korvane::Measurement m = invert::measurementOf(file, *options.data);
    if (!options.frequencies.empty()) {
        try {
            m = korvane::withFrequencies(m, options.frequencies);
        } catch (const korvane::Error& e) {
            throw map_files::InputError("korvane-invert: --frequencies: " + std::string(e.what()));
        }
    }
    return m;
}

void printTruthErrors(const map_files::PermittivityMap& truth, const korvane::VectorXd& eps) {
    const korvane::QualityMetrics e = truthErrors(truth, eps);
    const auto zeroForNone = [](double v) { return std::isnan(v) ? 0.0 : v; };
    std::printf("permittivity error %.3g %% (object %.3g %%, background %.3g %%)\n", e.errorPercent,
                zeroForNone(e.objectErrorPercent), zeroForNone(e.backgroundErrorPercent));
}

// --truth of a run on --data, a map of --mesh cells a side.
std::optional<map_files::PermittivityMap> readTruth(const invert::Options& options) {
    if (!options.truth) {
        return std::nullopt;
    }
    map_files::PermittivityMap truth =
        readOptionMap("--truth", *options.truth, map_files::MapKind::permittivity);
    if (truth.n != *options.mesh) {
        refuse("--truth: a " + std::to_string(truth.n) + " x " + std::to_string(truth.n) +
               " map for a mesh of " + std::to_string(*options.mesh));
    }
    return truth;
}

bool isClosedForm(const invert::Options& options) {
    return options.method == korvane::Method::backpropagation ||
           options.method == korvane::Method::linearSampling;
}

// The options' method on the measurement: the map, its loss and, unless the method is a closed
// form, each frequency's misfit.
korvane::MeasurementResult runOnMeasurement(
    const invert::Options& options, const korvane::Measurement& measurement,
    const std::optional<korvane::Measurement>& te,
    const std::function<void(const korvane::IterationReport&, const korvane::VectorXd&)>&
        onIteration) {
    const korvane::MeasurementRun run{
        .method = options.method,
        .n = *options.mesh,
        .side = *options.side,
        .cx = options.centreX,
        .cy = options.centreY,
        .upper = options.upper.value_or(korvane::RunOptions{}.upper),
        .lossy = options.lossy,
        .upperLoss = options.upperLoss.value_or(korvane::RunOptions{}.upperLoss),
        .joint = options.joint,
        .regularization = options.regularization,
        .lambda = options.lambda,
        .noiseLevel =
            options.snrDb ? std::optional(std::pow(10.0, -*options.snrDb / 20.0)) : std::nullopt,
        .iterations = options.iterations,
        .onIteration = onIteration,
        .stop = [] { return g_interrupted.load(); },
    };
    korvane::MeasurementResult result;
    try {
        if (isClosedForm(options)) {
            result.eps = korvane::imageMeasurement(
                measurement, run, options.method == korvane::Method::linearSampling);
            result.sigma = korvane::VectorXd::Zero(result.eps.size());
        } else if (te) {
            result = korvane::invertBothPolarisations(measurement, *te, run);
        } else {
            result = korvane::invertMeasurement(measurement, run);
        }
    } catch (const korvane::Error& e) {
        throw map_files::InputError("korvane-invert: --data: " + std::string(e.what()));
    }
    return result;
}

map_files::PermittivityMap mapOf(const invert::Options& options, const korvane::VectorXd& cells) {
    return {*options.mesh, {cells.data(), cells.data() + cells.size()}};
}

// The TE measurement of --data-te, read as --data is.
std::optional<korvane::Measurement> readTeMeasurement(const invert::Options& options) {
    if (!options.dataTe) {
        return std::nullopt;
    }
    invert::Options te = options;
    te.data = options.dataTe;
    te.polarisation = korvane::Polarisation::te;
    return readMeasurement(te);
}

// The largest memory of the methods that the run makes (those of a comparison one after the
// other; a single run's is the options' method, Gauss-Newton on --data without --method); a run
// that needs more than the machine has free is refused before it starts.
void checkTheRunFits(const invert::Options& options, const korvane::RunSize& size) {
    double bytes = 0;
    for (const std::string& name : options.methods) {
        const korvane::Method method =
            options.compares() ? invert::methodNamed(name) : options.method;
        korvane::RunSize each = size;
        each.stepsByProducts = size.stepsByProducts && name != "dbim";  // its weight each step
        bytes = std::max(bytes, korvane::runMemoryBytes(method, options.model, each));
    }
    korvane::checkMemoryFor(bytes);
}

korvane::RunSize runSizeOf(const invert::Options& options, const Maps& maps) {
    const double cells = static_cast<double>(maps.object.n) * maps.object.n;
    const double dataSide = maps.data ? maps.data->n : maps.object.n;
    return {
        .cells = cells,
        .receivers = static_cast<double>(options.receivers),
        .incidences = static_cast<double>(options.incidences),
        .frequencies = static_cast<double>(std::max<std::size_t>(options.frequencies.size(), 1)),
        .joint = options.joint,
        .lossy = options.lossy,
        .dataCells = options.model == korvane::Model::physical ? dataSide * dataSide : 0,
        .te = options.polarisation == korvane::Polarisation::te};
}

// The size of a run on the measurement; withTe: together with --data-te's, whose data the one
// problem fits beside the measurement's.
korvane::RunSize runSizeOf(const invert::Options& options, const korvane::Measurement& m,
                           bool withTe = false) {
    const double side = options.mesh.value_or(0);
    return {.cells = side * side,
            .receivers = static_cast<double>(m.receivers()),
            .incidences = static_cast<double>(m.transmitters.size()),
            .frequencies = static_cast<double>(m.frequencies.size()),
            .joint = options.joint,
            .lossy = options.lossy,
            .stepsByProducts = options.regularization != korvane::Regularization::tikhonov,
            .te = withTe || m.polarisation == korvane::Polarisation::te,
            .polarisations = withTe ? 2.0 : 1.0};
}

// korvane-invert --data FILE: a measurement from outside, inverted without a true map.
int invertDataFile(const invert::Options& options) {
    const korvane::Measurement measurement = readMeasurement(options);
    const std::optional<korvane::Measurement> te = readTeMeasurement(options);
    checkTheRunFits(options, runSizeOf(options, measurement, te.has_value()));
    const std::optional<map_files::PermittivityMap> truth = readTruth(options);
    checkWritable("--out", options.out);
    checkWritable("--out-sigma", options.outSigma);
    checkWritable("--image", options.image);
    checkWritable("--history", options.history);
    if (options.threads) {
        korvane::setThreadCount(*options.threads);
    }
    stopOnInterrupt();
    const int frequencies = static_cast<int>(measurement.frequencies.size());
    invert::ProgressLine progress(
        stderr, options.joint ? options.iterations : options.iterations * frequencies,
        options.method);
    std::vector<korvane::IterationReport> history;
    std::vector<invert::IterationErrors> errors;  // with --truth, the position in metres
    const korvane::MeasurementResult result =
        runOnMeasurement(options, measurement, te,
                         [&](const korvane::IterationReport& report, const korvane::VectorXd& map) {
                             history.push_back(report);
                             if (truth) {
                                 errors.push_back(iterationErrors(*truth, map, *options.side));
                             }
                             progress.update(report);
                         });
    const map_files::PermittivityMap eps = mapOf(options, result.eps);
    const map_files::PermittivityMap sigma = mapOf(options, result.sigma);
    if (options.out) {
        map_files::writeMapFile(*options.out, eps);
    }
    if (options.outSigma) {
        map_files::writeMapFile(*options.outSigma, sigma);
    }
    if (options.image && options.method == korvane::Method::linearSampling) {
        map_files::writeIndicatorImage(*options.image, eps, truth ? &*truth : nullptr);
    } else if (options.image && truth) {
        map_files::writeComparisonImage(*options.image, *truth, eps, nullptr,
                                        options.lossy ? &sigma : nullptr);
    } else if (options.image) {
        map_files::writeReconstructionImage(*options.image, eps, options.lossy ? &sigma : nullptr);
    }

    if (options.history) {
        invert::writeHistoryFile(*options.history, 0, history, errors);
    }
    if (options.method == korvane::Method::linearSampling) {
        std::printf(
            "linear sampling: an indicator map, 1 where the object is and near 0 away "
            "from it\n");
        return 0;
    }
    if (isClosedForm(options)) {
        std::printf("backpropagation: closed form, no iteration\n");
    } else {
        std::printf("iterations: %d%s\n", result.iterations,
                    g_interrupted.load() ? " (interrupted)" : "");
    }
    const std::size_t count = measurement.frequencies.size();
    for (std::size_t f = 0; f < result.misfits.size(); ++f) {
        std::printf("%g GHz%s: data misfit %.3g %%\n", measurement.frequencies[f % count] / 1e9,
                    f < count ? "" : " (TE)", 100 * result.misfits[f]);
    }
    for (std::size_t f = 0; f < result.factors.size(); ++f) {
        if (result.factors[f] != 1.0) {
            std::printf("%g GHz: calibration factor %.3g at %.3g degrees (fitted to the map)\n",
                        measurement.frequencies[f] / 1e9, std::abs(result.factors[f]),
                        std::arg(result.factors[f]) * 180 / std::numbers::pi);
        }
    }
    for (std::size_t f = 0; f < result.estimatedNoise.size(); ++f) {
        if (!result.estimatedNoise[f]) {
            continue;
        }
        const std::size_t from = result.noiseFrom[f];
        if (from == f) {
            std::printf("%g GHz: noise level %.3g %% (estimated from the data)\n",
                        measurement.frequencies[f] / 1e9, 100 * *result.estimatedNoise[f]);
        } else {
            std::printf(
                "%g GHz: noise level %.3g %% (%g GHz's: too few receivers to estimate its "
                "own)\n",
                measurement.frequencies[f] / 1e9, 100 * *result.estimatedNoise[f],
                measurement.frequencies[from] / 1e9);
        }
    }
    if (truth) {
        printTruthErrors(*truth, result.eps);
    }
    return g_interrupted.load() ? kInterrupted : 0;
}

// The options of one method of a comparison: dbim is Gauss-Newton with the Tikhonov penalty; on
// --data each method takes its own iterations unless --iterations gives them.
invert::Options optionsOfMethod(const invert::Options& options, const std::string& name) {
    invert::Options one = options;
    one.methods = {name};
    one.dbim = name == "dbim";
    one.method = invert::methodNamed(name);
    if (one.dbim) {
        one.regularization = korvane::Regularization::tikhonov;
    }
    if (one.data && !one.iterationsGiven) {
        one.iterations = korvane::measurementIterations(one.method);
    }
    return one;
}

// Every method on the same measurement, --repeat times with the noise of seeds seed, seed + 1,
// ...: the table of their metrics, and the picture of each method's first run.
int compareMethods(const invert::Options& options, const Maps& maps, std::uint64_t seed) {
    const int repeats = options.repeat.value_or(1);
    std::vector<map_files::MethodRuns> table;
    std::vector<std::pair<std::string, map_files::PermittivityMap>> pictures;
    for (const std::string& name : options.methods) {
        const invert::Options one = optionsOfMethod(options, name);
        map_files::MethodRuns runs{name, {}};
        for (int r = 0; r < repeats && !g_interrupted.load(); ++r) {
            const auto start = std::chrono::steady_clock::now();
            const Run run = invertMap(one, maps, seed + static_cast<std::uint64_t>(r));
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            const korvane::QualityMetrics q = metricsOf(one, maps, run);
            const korvane::ObjectMetrics where = objectMetricsOf(one, maps, run);
            const double iterations =
                static_cast<double>(isSearch(one) ? run.generations.size() : run.iterations.size());
            runs.runs.push_back({iterations, seconds.count(), 100 * q.dataMisfit, q.errorPercent,
                                 q.objectErrorPercent, q.backgroundErrorPercent,
                                 where.positionError, where.shapeErrorPercent});
            if (r == 0) {
                pictures.emplace_back(name, run.result);
            }
        }
        table.push_back(std::move(runs));
    }
    std::printf("%s", map_files::comparisonTable(table).c_str());
    if (options.table) {
        map_files::writeComparisonTable(*options.table, table);
    }
    if (options.image) {
        map_files::writeMethodsImage(*options.image, maps.object, pictures);
    }
    return g_interrupted.load() ? kInterrupted : 0;
}

// Every method on the measurement file, once each (the file has one noise draw): the table, with
// the mean of the frequencies' data misfits and, given --truth, the permittivity errors and the
// object's errors (the position in metres); the picture of the truth and every map.
int compareOnData(const invert::Options& options) {
    const korvane::Measurement measurement = readMeasurement(options);
    checkTheRunFits(options, runSizeOf(options, measurement));
    const std::optional<map_files::PermittivityMap> truth = readTruth(options);
    checkWritable("--image", options.image);
    checkWritable("--table", options.table);
    if (options.threads) {
        korvane::setThreadCount(*options.threads);
    }
    stopOnInterrupt();
    std::vector<map_files::MethodRuns> table;
    std::vector<std::pair<std::string, map_files::PermittivityMap>> pictures;
    for (const std::string& name : options.methods) {
        if (g_interrupted.load()) {
            break;
        }
        const invert::Options one = optionsOfMethod(options, name);
        const auto start = std::chrono::steady_clock::now();
        const korvane::MeasurementResult result =
            runOnMeasurement(one, measurement, std::nullopt, {});
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        map_files::MethodRun run{.iterations = static_cast<double>(result.iterations),
                                 .seconds = seconds.count(),
                                 .dataMisfitPercent = NAN,
                                 .errorPercent = NAN,
                                 .objectErrorPercent = NAN,
                                 .backgroundErrorPercent = NAN,
                                 .positionError = NAN,
                                 .shapeErrorPercent = NAN};
        if (!result.misfits.empty()) {
            run.dataMisfitPercent = 100 * map_files::spreadOf(result.misfits).mean;
        }
        if (truth) {
            const korvane::QualityMetrics e = truthErrors(*truth, result.eps);
            const korvane::ObjectMetrics where = korvane::assessObject(
                *options.mesh, *options.side, truth->cells.data(), result.eps.data());
            run.errorPercent = e.errorPercent;
            run.objectErrorPercent = e.objectErrorPercent;
            run.backgroundErrorPercent = e.backgroundErrorPercent;
            run.positionError = where.positionError;
            run.shapeErrorPercent = where.shapeErrorPercent;
        }
        table.push_back({name, {run}});
        pictures.emplace_back(name, mapOf(options, result.eps));
    }
    std::printf("%s", map_files::comparisonTable(table).c_str());
    if (options.table) {
        map_files::writeComparisonTable(*options.table, table);
    }
    if (options.image) {
        map_files::writeMethodsImage(*options.image, *truth, pictures);
    }
    return g_interrupted.load() ? kInterrupted : 0;
}

// Huge pages pay for the blocks of tens of megabytes and more that large meshes allocate afresh
// in every iteration. A smaller run only pays for them: for the second start of the process and
// the zeroing of whole 2 MB pages, 30-40 ms of a 24 x 24 Born iterative run's 0.2 s.
constexpr int kHugePagesFromCells = 48 * 48;

void restartLargeRunWithHugePages(int cells, char* argv[]) {
    if (cells >= kHugePagesFromCells) {
        korvane::restartWithHugePages(argv);
    }
}

int invertFromCommandLine(int argc, char* argv[]) {
    const invert::Options options = invert::parseOptions(argc, argv);
    if (options.help) {
        std::fputs(invert::usage().c_str(), stdout);
        return 0;
    }
    if (options.data) {
        const int mesh = options.mesh.value_or(0);
        restartLargeRunWithHugePages(mesh * mesh, argv);
        return options.compares() ? compareOnData(options) : invertDataFile(options);
    }
    const Maps maps = readMaps(options);
    if (!options.measureOnly) {
        checkTheRunFits(options, runSizeOf(options, maps));
    }
    restartLargeRunWithHugePages(maps.object.n * maps.object.n, argv);
    const map_files::PermittivityMap& object = maps.object;
    checkWritable("--out", options.out);
    checkWritable("--image", options.image);
    checkWritable("--history", options.history);
    checkWritable("--field", options.field);
    checkWritable("--out-sigma", options.outSigma);
    checkWritable("--table", options.table);
    const Library library;
    if (options.model == korvane::Model::specified) {
        checkTheFieldIsFinite(options, object);
    } else {
        checkThePhysicalScene(options, maps);
    }
    if (options.threads) {
        korvane::setThreadCount(*options.threads);
    }
    const std::uint64_t seed = options.seed ? *options.seed : freshSeed();
    stopOnInterrupt();
    std::printf("seed: %llu\n", static_cast<unsigned long long>(seed));
    if (options.polarisation == korvane::Polarisation::te) {
        std::printf("%s\n", kTeLine);
    }
    std::fflush(stdout);

    if (options.compares()) {
        return compareMethods(options, maps, seed);
    }
    if (options.field) {
        writeMeasurement(options, maps, seed);
    }
    if (options.measureOnly) {
        const std::string frequencies =
            options.frequencies.size() > 1
                ? " x " + std::to_string(options.frequencies.size()) + " frequencies"
                : "";
        std::printf(
            "measurement: %d receivers x %d incidences%s written to %s; no "
            "reconstruction\n",
            options.receivers, options.incidences, frequencies.c_str(), options.field->c_str());
        return 0;
    }
    const Run run = invertMap(options, maps, seed);
    writeOutputs(options, seed, object, run);
    printSummary(options, maps, run);
    return g_interrupted.load() ? kInterrupted : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    korvane::keepFreedMemoryForReuse();
    try {
        return invertFromCommandLine(argc, argv);
    } catch (const map_files::InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-invert: %s\n", e.what());
        return kRunFailed;
    }
}
