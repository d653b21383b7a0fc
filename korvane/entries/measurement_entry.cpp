#include "korvane/entries/measurement_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "korvane/entries/invert_entry.h"
#include "korvane/frame/frame.h"
#include "korvane/frame/shapes.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/te_model.h"
#include "korvane/platform/run_stop.h"
#include "korvane/runs/measurement_inversion.h"

namespace korvane {

namespace {

using std::numbers::pi;

template <typename T>
std::span<const T> spanOf(const T* values, std::size_t count, const char* name) {
    if (count > 0 && values == nullptr) {
        throw Error(std::string("the measurement's ") + name + " are null");
    }
    return {values, count};
}

std::size_t countOf(int count, const char* name) {
    if (count < 1) {
        throw Error(std::string("the measurement needs at least one ") + name);
    }
    return static_cast<std::size_t>(count);
}

std::vector<Transmitter> transmittersOf(const KorvaneMeasurement& in) {
    std::vector<Transmitter> out;
    const std::size_t count = countOf(in.transmitterCount, "transmitter");
    for (const KorvaneTransmitter& t : spanOf(in.transmitters, count, "transmitters")) {
        if (t.kind != KORVANE_SOURCE_PLANE && t.kind != KORVANE_SOURCE_LINE) {
            throw Error("transmitter " + std::to_string(out.size() + 1) + " is of kind " +
                        std::to_string(t.kind) + ", neither a plane wave nor a line source");
        }
        if (!std::isfinite(t.angle) || !std::isfinite(t.x) || !std::isfinite(t.y)) {
            throw Error("transmitter " + std::to_string(out.size() + 1) +
                        " is not at a finite angle and position");
        }
        out.push_back({t.kind == KORVANE_SOURCE_LINE ? Source::lineSource : Source::planeWave,
                       t.angle, t.x, t.y});
    }
    return out;
}

// The value's place, checked against the measurement's counts.
std::tuple<std::size_t, Index, Index> placeOf(const KorvaneMeasuredValue& value, std::size_t k,
                                              const Measurement& m) {
    const auto frequencies = static_cast<int>(m.frequencies.size());
    const auto transmitters = static_cast<int>(m.transmitters.size());
    const auto receivers = static_cast<int>(m.receivers());
    if (value.frequency < 0 || value.frequency >= frequencies || value.transmitter < 0 ||
        value.transmitter >= transmitters || value.receiver < 0 || value.receiver >= receivers) {
        throw Error("value " + std::to_string(k + 1) + " names frequency " +
                    std::to_string(value.frequency) + ", transmitter " +
                    std::to_string(value.transmitter) + " and receiver " +
                    std::to_string(value.receiver) + " (from 0), out of the measurement's " +
                    std::to_string(frequencies) + ", " + std::to_string(transmitters) + " and " +
                    std::to_string(receivers));
    }
    if (!std::isfinite(value.re) || !std::isfinite(value.im) || !std::isfinite(value.incidentRe) ||
        !std::isfinite(value.incidentIm)) {
        throw Error("value " + std::to_string(k + 1) + " is not finite");
    }
    return {static_cast<std::size_t>(value.frequency), value.transmitter, value.receiver};
}

// The fields of every frequency, M x V, as the values give them, and the incident fields measured
// beside them.
void fillFields(const KorvaneMeasurement& in, Measurement& m, std::vector<MatrixXcd>& incident) {
    const Index rows = m.receivers();
    const auto cols = static_cast<Index>(m.transmitters.size());
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        m.fields.push_back(MatrixXcd::Zero(rows, cols));
        m.measured.push_back(MaskXb::Constant(rows, cols, false));
        incident.push_back(MatrixXcd::Zero(rows, cols));
    }
    if (in.valueCount < 1) {
        throw Error("the measurement holds no value");
    }
    const auto values = spanOf(in.values, in.valueCount, "values");
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto [f, t, r] = placeOf(values[k], k, m);
        if (m.measured[f](r, t)) {
            throw Error("value " + std::to_string(k + 1) +
                        ": this frequency, transmitter and receiver are given twice");
        }
        m.measured[f](r, t) = true;
        m.fields[f](r, t) = {values[k].re, values[k].im};
        incident[f](r, t) = {values[k].incidentRe, values[k].incidentIm};
    }
}

// Each transmitter and frequency times the factor that maps its measured incident field onto the
// model's; the scattered field is total - incident.
void calibrate(Measurement& m, const std::vector<MatrixXcd>& incident, int calibration) {
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        const MatrixXcd model = modelIncidentField(m, 2.0 * pi / wavelengthAt(m.frequencies[f]));
        Eigen::VectorXcd c;
        try {
            c = calibration == KORVANE_CALIBRATION_FACING
                    ? facingCalibrationFactors(m, incident[f], model, m.measured[f])
                    : calibrationFactors(incident[f], model, m.measured[f]);
        } catch (const Error& e) {
            char at[64];
            std::snprintf(at, sizeof at, "at %g GHz, ", m.frequencies[f] / 1e9);
            throw Error(at + std::string(e.what()));
        }
        m.fields[f] =
            m.measured[f].select((m.fields[f] - incident[f]) * c.asDiagonal(), cdouble(0.0));
    }
}

// The run's method and the regularization it imposes; the search inverts synthetic runs only.
void setMethod(MeasurementRun& run, int method) {
    if (method == KORVANE_METHOD_SEARCH) {
        throw Error(
            "the search does not invert a measurement: the method must be Gauss-Newton, DBIM, "
            "Born, BIM, CSI, MR-CSI or SOM");
    }
    run.method = methodOf(method);
    run.regularization = imposedRegularization(method).value_or(run.regularization);
}

MeasurementRun runOf(const KorvaneMeasurementSettings& s) {
    if (s.nMesh < 1 || s.nMesh > 4096) {
        throw Error("nMesh must be from 1 to 4096, not " + std::to_string(s.nMesh));
    }
    if (!std::isfinite(s.side) || !(s.side > 0)) {
        throw Error("side must be a positive finite number, not " + numberText(s.side));
    }
    if (!std::isfinite(s.cx) || !std::isfinite(s.cy)) {
        throw Error("the domain's centre must be finite");
    }
    if (!std::isfinite(s.upper) || !(s.upper > 1)) {
        throw Error("upper must be a finite number above 1, not " + numberText(s.upper));
    }
    if (!std::isfinite(s.upperLoss) || !(s.upperLoss > 0)) {
        throw Error("upperLoss must be a positive finite number, not " + numberText(s.upperLoss));
    }
    if (s.iterations < 1) {
        throw Error("iterations must be at least 1, not " + std::to_string(s.iterations));
    }
    MeasurementRun run;
    setMethod(run, s.method);
    run.n = s.nMesh;
    run.side = s.side;
    run.cx = s.cx;
    run.cy = s.cy;
    run.upper = s.upper;
    run.lossy = s.lossy != 0;
    run.upperLoss = s.upperLoss;
    run.iterations = s.iterations;
    if (std::isfinite(s.snrDb)) {
        run.noiseLevel = std::pow(10.0, -s.snrDb / 20.0);
    }
    if (s.onProgress != nullptr) {
        const auto notify = s.onProgress;
        void* const user = s.user;
        // Both are called on the solver's thread, the frequency before its iterations, which
        // every method numbers on across the frequencies.
        auto frequency = std::make_shared<int>(0);
        run.onFrequency = [frequency](std::size_t f) { *frequency = static_cast<int>(f); };
        run.onIteration = [notify, user, frequency](const IterationReport& r, const VectorXd&) {
            const KorvaneMeasurementProgress p{
                *frequency, {r.iteration, r.objective, r.misfit, r.penalty, r.lambda}};
            notify(&p, user);
        };
    }
    run.stop = [] { return stopRequested(); };
    return run;
}

// The field of the reconstruction at every measured place of every frequency used, M x V each.
std::vector<MatrixXcd> modelledFields(const Measurement& m, const MeasurementRun& run,
                                      const MeasurementResult& result) {
    std::vector<MatrixXcd> fields;
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        const PhysicalScene scene = measurementScene(m, f, run);
        VectorXcd eps(result.eps.size());
        for (Index c = 0; c < eps.size(); ++c) {
            eps(c) = lossyPermittivity(result.eps(c), result.sigma(c), m.frequencies[f]);
        }
        const MatrixXcd field = m.polarisation == Polarisation::te
                                    ? TeModel(scene).field(eps)
                                    : PhysicalModel(scene).field(eps);
        fields.push_back(result.factors[f] * field);
    }
    return fields;
}

// Column k holds value k: NaN where its frequency was not used.
std::pair<MatrixXcd, MatrixXcd> valuesOf(const KorvaneMeasurement& in, const Measurement& used,
                                         const std::vector<MatrixXcd>& modelled) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto count = static_cast<Index>(in.valueCount);
    MatrixXcd measured = MatrixXcd::Constant(count, 1, cdouble(nan, nan));
    MatrixXcd model = measured;
    for (Index k = 0; k < count; ++k) {
        const KorvaneMeasuredValue& v = in.values[k];
        const double frequency = in.frequencies[v.frequency];
        for (std::size_t f = 0; f < used.frequencies.size(); ++f) {
            if (used.frequencies[f] == frequency) {
                measured(k) = used.fields[f](v.receiver, v.transmitter);
                model(k) = modelled[f](v.receiver, v.transmitter);
            }
        }
    }
    return {measured, model};
}

mxArray* rowHandle(const VectorXd& values) {
    return newHandle(Array(MatrixXd(values.transpose())));
}

}  // namespace

Measurement measurementOf(const KorvaneMeasurement& in) {
    Measurement m;
    m.transmitters = transmittersOf(in);
    const std::size_t receivers = countOf(in.receiverCount, "receiver");
    const auto xr = spanOf(in.xr, receivers, "receivers' x");
    const auto yr = spanOf(in.yr, receivers, "receivers' y");
    m.xr = Eigen::Map<const VectorXd>(xr.data(), static_cast<Index>(receivers));
    m.yr = Eigen::Map<const VectorXd>(yr.data(), static_cast<Index>(receivers));
    const std::size_t frequencies = countOf(in.frequencyCount, "frequency");
    const auto chosen = spanOf(in.frequencies, frequencies, "frequencies");
    m.frequencies.assign(chosen.begin(), chosen.end());
    if (in.polarisation != KORVANE_POLARISATION_TM && in.polarisation != KORVANE_POLARISATION_TE) {
        throw Error("polarisation is " + std::to_string(in.polarisation) +
                    ", neither KORVANE_POLARISATION_TM nor KORVANE_POLARISATION_TE");
    }
    m.polarisation =
        in.polarisation == KORVANE_POLARISATION_TE ? Polarisation::te : Polarisation::tm;
    std::vector<MatrixXcd> incident;
    fillFields(in, m, incident);
    checkMeasurement(m);
    if (in.calibrate != KORVANE_CALIBRATION_NONE && in.calibrate != KORVANE_CALIBRATION_FACING &&
        in.calibrate != KORVANE_CALIBRATION_LEAST_SQUARES) {
        throw Error("calibrate is " + std::to_string(in.calibrate) +
                    ", none of the KORVANE_CALIBRATION_* choices");
    }
    if (in.calibrate != KORVANE_CALIBRATION_NONE) {
        calibrate(m, incident, in.calibrate);
    }
    return m;
}

}  // namespace korvane

extern "C" {

void korvaneDefaultMeasurementSettings(KorvaneMeasurementSettings* settings) {
    *settings = KorvaneMeasurementSettings{.nMesh = 32,
                                           .side = 0.15,
                                           .cx = 0,
                                           .cy = 0,
                                           .upper = 4,
                                           .lossy = 0,
                                           .upperLoss = 2,
                                           .iterations = 20,
                                           .frequencies = nullptr,
                                           .frequencyCount = 0,
                                           .onProgress = nullptr,
                                           .user = nullptr,
                                           .method = KORVANE_METHOD_GAUSS_NEWTON,
                                           .snrDb = std::numeric_limits<double>::quiet_NaN()};
}

int korvaneMeasurementIterations(int method) {
    return korvane::measurementIterations(korvane::methodOf(method));
}

void korvaneInvertMeasurement(const KorvaneMeasurement* measurement,
                              const KorvaneMeasurementSettings* settings,
                              KorvaneMeasurementResult* result) {
    using namespace korvane;
    requireStarted("korvaneInvertMeasurement");
    if (measurement == nullptr || settings == nullptr || result == nullptr) {
        throw Error("korvaneInvertMeasurement: null argument");
    }
    const MeasurementRun run = runOf(*settings);
    const Measurement all = measurementOf(*measurement);
    const auto chosen = spanOf(settings->frequencies,
                               static_cast<std::size_t>(std::max(settings->frequencyCount, 0)),
                               "chosen frequencies");
    const Measurement used =
        chosen.empty() ? all : withFrequencies(all, {chosen.begin(), chosen.end()});
    const StopRequestScope scope;
    const MeasurementResult out = invertMeasurement(used, run);
    const auto [measured, modelled] = valuesOf(*measurement, used, modelledFields(used, run, out));

    std::unique_ptr<mxArray, void (*)(mxArray*)> eps(rowHandle(out.eps), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> sigma(rowHandle(out.sigma), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> misfits(
        rowHandle(
            Eigen::Map<const VectorXd>(out.misfits.data(), static_cast<Index>(out.misfits.size()))),
        mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> field(newHandle(Array(measured)), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> model(newHandle(Array(modelled)), mxDestroyArray);
    VectorXd noise = VectorXd::Constant(static_cast<Index>(out.misfits.size()),
                                        std::numeric_limits<double>::quiet_NaN());
    for (std::size_t f = 0; f < out.estimatedNoise.size(); ++f) {
        if (out.estimatedNoise[f]) {
            noise(static_cast<Index>(f)) = *out.estimatedNoise[f];
        }
    }
    std::unique_ptr<mxArray, void (*)(mxArray*)> noiseLevels(rowHandle(noise), mxDestroyArray);
    const MatrixXcd factors = Eigen::Map<const Eigen::RowVectorXcd>(
        out.factors.data(), static_cast<Index>(out.factors.size()));
    mxArray* const factorRow = newHandle(Array(factors));
    *result =
        KorvaneMeasurementResult{eps.release(),       sigma.release(),       misfits.release(),
                                 field.release(),     model.release(),       out.iterations,
                                 out.stopped ? 1 : 0, noiseLevels.release(), factorRow};
}

}  // extern "C"
