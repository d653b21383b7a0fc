/*
 * Turns a caller's plain C description of a microwave measurement into the solver's own types,
 * inverts it and hands the images and fields back as mxArray handles. The codes, counts, pointers
 * and numbers that the conversions read are checked on the way in, and a failed check is raised as
 * korvane::Error. An inversion reads the settings into a run, then builds, checks and calibrates
 * the measurement, narrows it to the chosen frequencies, and passes it either to a closed form or
 * to the iterative solver. Fields are matrices of receivers by transmitters, one per frequency,
 * with a mask of the places that hold a value. The same conversions serve the entries that only
 * return the calibrated values or compute the field of a given object.
 */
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
#include "korvane/runs/memory_estimate.h"

namespace korvane {

namespace {

using std::numbers::pi;

// A null pointer is accepted when the count is 0 and gives an empty span, which is how a caller
// leaves out an optional list such as the chosen frequencies.
template <typename T>
std::span<const T> spanOf(const T* values, std::size_t count, const char* name) {
    if (count > 0 && values == nullptr) {
        throw Error(std::string("the measurement's ") + name + " are null");
    }
    return {values, count};
}

// Checked while still signed: a count of -1 cast straight to std::size_t would become a huge
// length and the spans built from it would run past the caller's array.
std::size_t countOf(int count, const char* name) {
    if (count < 1) {
        throw Error(std::string("the measurement needs at least one ") + name);
    }
    return static_cast<std::size_t>(count);
}

// Copies the caller's transmitters in their order, since the values name a transmitter by its
// position in this list. Messages count from 1, so a fault in the first entry reads "transmitter
// 1".
std::vector<Transmitter> transmittersOf(const KorvaneMeasurement& in) {
    std::vector<Transmitter> out;
    const std::size_t count = countOf(in.transmitterCount, "transmitter");
    for (const KorvaneTransmitter& t : spanOf(in.transmitters, count, "transmitters")) {
        // Kinds outside the two are refused here because the conversion below takes whatever is
        // not a line source for a plane wave.
        if (t.kind != KORVANE_SOURCE_PLANE && t.kind != KORVANE_SOURCE_LINE) {
            throw Error("transmitter " + std::to_string(out.size() + 1) + " is of kind " +
                        std::to_string(t.kind) + ", neither a plane wave nor a line source");
        }
        // All three numbers are checked whatever the kind, so a plane wave also needs a finite x
        // and y, and a line source a finite angle.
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
    // The sizes become signed so that they compare with the caller's signed indices without a
    // negative index turning into a large one.
    const auto frequencies = static_cast<int>(m.frequencies.size());
    const auto transmitters = static_cast<int>(m.transmitters.size());
    const auto receivers = static_cast<int>(m.receivers());
    if (value.frequency < 0 || value.frequency >= frequencies || value.transmitter < 0 ||
        value.transmitter >= transmitters || value.receiver < 0 || value.receiver >= receivers) {
        // The value itself is counted from 1 and the three indices from 0, as the caller wrote
        // them: the first value with receiver 8 of 8 reads "value 1 ... receiver 8", one past the
        // last valid index 7.
        throw Error("value " + std::to_string(k + 1) + " names frequency " +
                    std::to_string(value.frequency) + ", transmitter " +
                    std::to_string(value.transmitter) + " and receiver " +
                    std::to_string(value.receiver) + " (from 0), out of the measurement's " +
                    std::to_string(frequencies) + ", " + std::to_string(transmitters) + " and " +
                    std::to_string(receivers));
    }
    // The incident parts are checked even when no calibration is asked, so a caller without
    // incident fields must still fill them with finite numbers.
    if (!std::isfinite(value.re) || !std::isfinite(value.im) || !std::isfinite(value.incidentRe) ||
        !std::isfinite(value.incidentIm)) {
        throw Error("value " + std::to_string(k + 1) + " is not finite");
    }
    // The order is frequency, transmitter, receiver, whereas the matrices are indexed (receiver,
    // transmitter); callers have to swap the last two.
    return {static_cast<std::size_t>(value.frequency), value.transmitter, value.receiver};
}

// The fields of every frequency, M x V, as the values give them, and the incident fields measured
// beside them.
void fillFields(const KorvaneMeasurement& in, Measurement& m, std::vector<MatrixXcd>& incident) {
    const Index rows = m.receivers();
    const auto cols = static_cast<Index>(m.transmitters.size());
    // Every frequency gets its matrices before any value is read, because values may come in any
    // order. A place that no value names keeps a field of 0 and a mask of false, and the mask is
    // what tells it from a measured 0.
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        m.fields.push_back(MatrixXcd::Zero(rows, cols));
        m.measured.push_back(MaskXb::Constant(rows, cols, false));
        incident.push_back(MatrixXcd::Zero(rows, cols));
    }
    // Comes before the span is made, so that a negative count is never taken as a length.
    if (in.valueCount < 1) {
        throw Error("the measurement holds no value");
    }
    const auto values = spanOf(in.values, in.valueCount, "values");
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto [f, t, r] = placeOf(values[k], k, m);
        // The mask doubles as the record of places already filled. Without this test a repeated
        // place would silently overwrite the earlier value.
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
        // The model's incident field is taken at the wavenumber 2 pi / wavelength of this
        // frequency.
        const MatrixXcd model = modelIncidentField(m, 2.0 * pi / wavelengthAt(m.frequencies[f]));
        Eigen::VectorXcd c;
        try {
            // Anything but the facing code falls to the least-squares factors here, so the caller
            // must have refused unknown codes and must not call this for no calibration.
            c = calibration == KORVANE_CALIBRATION_FACING
                    ? facingCalibrationFactors(m, incident[f], model, m.measured[f])
                    : calibrationFactors(incident[f], model, m.measured[f]);
        } catch (const Error& e) {
            // Puts the frequency in front of the message, since the factor routines are not told
            // it: 2.4e9 Hz gives "at 2.4 GHz, " and then the original text.
            char at[64];
            std::snprintf(at, sizeof at, "at %g GHz, ", m.frequencies[f] / 1e9);
            throw Error(at + std::string(e.what()));
        }
        // The diagonal product scales column t, one transmitter, by c(t): a total of 3, an
        // incident field of 1 and a factor of 2 leave a scattered field of 4. The select puts
        // exactly 0 at unmeasured places whatever the factor is.
        m.fields[f] =
            m.measured[f].select((m.fields[f] - incident[f]) * c.asDiagonal(), cdouble(0.0));
    }
}

// The run's method and its regularization, the one the method imposes or the one asked for; the
// search inverts synthetic runs only.
void setMethod(MeasurementRun& run, int method, int regularization) {
    if (method == KORVANE_METHOD_SEARCH) {
        throw Error(
            "the search does not invert a measurement: the method must be Gauss-Newton, DBIM, "
            "Born, BIM, CSI, MR-CSI, SOM, backpropagation or LSM");
    }
    // DBIM and Gauss-Newton become the same method here; what sets them apart is the
    // regularization chosen next.
    run.method = methodOf(method);
    // The argument of value_or is evaluated in every case, so an unknown regularization code is
    // raised even when the method imposes its own and the setting would not be used.
    run.regularization = imposedRegularization(method).value_or(regularizationOf(regularization));
}

// Tells the methods that make their image directly from those that fit the fields. The entry uses
// it to choose the solver and to leave out the modelled fields, which these methods do not
// provide.
bool isClosedForm(int method) {
    return method == KORVANE_METHOD_BACKPROPAGATION || method == KORVANE_METHOD_LSM;
}

// Checks the numeric settings first and then copies them, so no run is built from values out of
// range. The chosen frequencies and the stop callback are left to the caller of this function,
// which must set them itself.
MeasurementRun runOf(const KorvaneMeasurementSettings& s) {
    if (s.nMesh < 1 || s.nMesh > 4096) {
        throw Error("nMesh must be from 1 to 4096, not " + std::to_string(s.nMesh));
    }
    // Written as a negated comparison like the checks below; together with isfinite it refuses
    // NaN, infinities, 0 and negative sides.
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
    if (!std::isfinite(s.lambda) || s.lambda < 0) {
        throw Error("lambda must be a positive finite number or 0 (chosen by the run), not " +
                    numberText(s.lambda));
    }
    MeasurementRun run;
    setMethod(run, s.method, s.regularization);
    run.joint = s.joint != 0;
    // A lambda of 0 is not copied: run.lambda keeps its initial state, which leaves the choice to
    // the run.
    if (s.lambda > 0) {
        run.lambda = s.lambda;
    }
    run.n = s.nMesh;
    run.side = s.side;
    run.cx = s.cx;
    run.cy = s.cy;
    run.upper = s.upper;
    run.lossy = s.lossy != 0;
    run.upperLoss = s.upperLoss;
    run.iterations = s.iterations;
    // Converts decibels to an amplitude ratio: 20 dB gives 10^-1 = 0.1 and 40 dB gives 0.01. NaN,
    // the default, or an infinity means that no noise level is stated, and the run's own initial
    // value stays.
    if (std::isfinite(s.snrDb)) {
        run.noiseLevel = std::pow(10.0, -s.snrDb / 20.0);
    }
    if (s.onProgress != nullptr) {
        const auto notify = s.onProgress;
        void* const user = s.user;
        // Both are called on the solver's thread, the frequency before its iterations, which
        // every method numbers on across the frequencies.
        // The contrast methods run on the run's mesh throughout.
        auto frequency = std::make_shared<int>(0);
        // The counters are shared pointers because the three callbacks are copied into the run and
        // outlive this function, yet must see the same two numbers. The mesh starts at nMesh so
        // that a method that never reports a mesh still gives the right size.
        auto mesh = std::make_shared<int>(s.nMesh);
        run.onFrequency = [frequency](std::size_t f) { *frequency = static_cast<int>(f); };
        run.onMesh = [mesh](Index n) { *mesh = static_cast<int>(n); };
        run.onIteration = [notify, user, frequency, mesh](const IterationReport& r,
                                                          const VectorXd&) {
            // The report is a local of this callback, so the pointer given to notify holds only
            // during the call; a caller that needs the numbers later must copy them.
            const KorvaneMeasurementProgress p{
                *frequency, {r.iteration, r.objective, r.misfit, r.penalty, r.lambda}, *mesh};
            notify(&p, user);
        };
    }
    return run;
}

// The field of the reconstruction at every measured place of every frequency used, M x V each.
std::vector<MatrixXcd> modelledFields(const Measurement& m, const MeasurementRun& run,
                                      const MeasurementResult& result) {
    std::vector<MatrixXcd> fields;
    // Runs over the frequencies of m, which must be the measurement the result was made from,
    // since the factors are read by the same position.
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        const PhysicalScene scene = measurementScene(m, f, run);
        // The permittivity and conductivity are shared by all the frequencies, but the complex
        // permittivity they give depends on the frequency, so it is rebuilt for each one.
        VectorXcd eps(result.eps.size());
        for (Index c = 0; c < eps.size(); ++c) {
            eps(c) = lossyPermittivity(result.eps(c), result.sigma(c), m.frequencies[f]);
        }
        const MatrixXcd field = m.polarisation == Polarisation::te
                                    ? TeModel(scene).field(eps)
                                    : PhysicalModel(scene).field(eps);
        // The result's factor brings the model's field to the scale of the measured one, so that
        // the two returned columns can be compared directly.
        fields.push_back(result.factors[f] * field);
    }
    return fields;
}

// Row k holds the fields' value at value k's place: NaN where its frequency was not used (or no
// field is given).
MatrixXcd valuesAt(const KorvaneMeasurement& in, const Measurement& used,
                   const std::vector<MatrixXcd>& fields) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto count = static_cast<Index>(in.valueCount);
    MatrixXcd values = MatrixXcd::Constant(count, 1, cdouble(nan, nan));
    // With no fields given the loop does not run and the whole column stays NaN, which is how a
    // closed form reports that it has no modelled field.
    for (Index k = 0; k < count && !fields.empty(); ++k) {
        // The indices are used unchecked, so the measurement must already have passed through
        // measurementOf.
        const KorvaneMeasuredValue& v = in.values[k];
        const double frequency = in.frequencies[v.frequency];
        // A value's frequency index counts in the caller's full list, while the fields follow the
        // used list, so the two are matched by the frequency itself. With 2, 3 and 4 GHz given and
        // only 4 GHz used, a value of index 2 finds its field at position 0. The exact comparison
        // relies on the used list holding the same doubles.
        for (std::size_t f = 0; f < used.frequencies.size(); ++f) {
            if (used.frequencies[f] == frequency) {
                values(k) = fields[f](v.receiver, v.transmitter);
            }
        }
    }
    return values;
}

// A closed form's image as a result: the loss 0, the misfits NaN and the factors 1, since it fits
// no field.
MeasurementResult closedFormResult(const Measurement& used, const MeasurementRun& run, int method) {
    MeasurementResult out;
    out.eps = imageMeasurement(used, run, method == KORVANE_METHOD_LSM);
    out.sigma = VectorXd::Zero(out.eps.size());
    // One entry per used frequency, as in a fitted result, so the rows handed back have the same
    // lengths for both kinds of method.
    out.misfits.assign(used.frequencies.size(), std::numeric_limits<double>::quiet_NaN());
    out.factors.assign(used.frequencies.size(), 1.0);
    return out;
}

// The transmitters, receivers and frequencies of a measurement, without its fields.
Measurement layoutOf(const KorvaneMeasurement& in) {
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
    m.polarisation = polarisationOf(in.polarisation);
    return m;
}

// The layout with every receiver taking every transmitter at every frequency, the fields 0.
Measurement fullLayoutOf(const KorvaneMeasurement& in) {
    // The caller's values are not read, so a layout for simulation may leave them empty. The zero
    // fields and full masks give the measurement the shape that checkMeasurement examines.
    Measurement m = layoutOf(in);
    const auto transmitters = static_cast<Index>(m.transmitters.size());
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        m.fields.push_back(MatrixXcd::Zero(m.receivers(), transmitters));
        m.measured.push_back(MaskXb::Constant(m.receivers(), transmitters, true));
    }
    checkMeasurement(m);
    return m;
}

// Gives a 1 x N array from a column vector. The caller owns the handle and must destroy it.
mxArray* rowHandle(const VectorXd& values) {
    return newHandle(Array(MatrixXd(values.transpose())));
}

}  // namespace

// Builds the checked measurement, at all its frequencies, that the entries work on. Without
// calibration the values are kept as given and the incident fields are dropped; with it, the
// values are taken as total fields and become scaled scattered ones. The check comes before the
// calibration, which works on the filled matrices and masks.
Measurement measurementOf(const KorvaneMeasurement& in) {
    Measurement m = layoutOf(in);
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

// Every frequency's model is held from the start, the frequencies inverted one after the other
// or together; Gauss-Newton's steps come from the Jacobian's products but for a weight chosen at
// each step (the Tikhonov penalty, DBIM's); TE data's fields have two components a cell.
double estimateMeasurementMemory(const KorvaneMeasurement& measurement,
                                 const KorvaneMeasurementSettings& settings) {
    // Only a lower bound is checked here, so a mesh above the 4096 that a run accepts still gets
    // an estimate.
    if (settings.nMesh < 1) {
        throw Error("estimateMeasurementMemory: nMesh must be at least 1, not " +
                    std::to_string(settings.nMesh));
    }
    const Regularization regularization =
        imposedRegularization(settings.method).value_or(regularizationOf(settings.regularization));
    // The chosen frequencies count only if both the pointer and a positive count are given;
    // otherwise the estimate covers all those of the measurement.
    const int frequencies = settings.frequencies != nullptr && settings.frequencyCount > 0
                                ? settings.frequencyCount
                                : measurement.frequencyCount;
    // Only the counts are used, not the arrays behind them. The cast comes before the product so
    // that it is computed in double: a mesh of 50000 gives 2.5e9 cells, more than a 32-bit int
    // holds. DBIM imposes Tikhonov, so its steps are counted as not made by products whatever
    // regularization is set.
    const RunSize size{.cells = static_cast<double>(settings.nMesh) * settings.nMesh,
                       .receivers = static_cast<double>(measurement.receiverCount),
                       .incidences = static_cast<double>(measurement.transmitterCount),
                       .frequencies = static_cast<double>(std::max(frequencies, 1)),
                       .joint = settings.joint != 0,
                       .lossy = settings.lossy != 0,
                       .stepsByProducts = regularization != Regularization::tikhonov,
                       .te = polarisationOf(measurement.polarisation) == Polarisation::te};
    return runMemoryBytes(methodOf(settings.method), Model::physical, size);
}

}  // namespace korvane

extern "C" {

// Fills in every setting, so that a caller need change only its own. Three defaults stand for "not
// given": null frequencies use all those measured, a lambda of 0 is chosen by the run, and a NaN
// snrDb states no noise level.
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
                                           .snrDb = std::numeric_limits<double>::quiet_NaN(),
                                           .joint = 0,
                                           .regularization = KORVANE_REGULARIZATION_TV,
                                           .lambda = 0,
                                           .stop = nullptr};
}

// The answer depends on the method alone, so DBIM and Gauss-Newton share one number. An unknown
// code raises korvane::Error.
int korvaneMeasurementIterations(int method) {
    return korvane::measurementIterations(korvane::methodOf(method));
}

// Writes *result only as its last step, so an error on the way leaves it as it was. On success the
// caller owns the seven arrays and gives them back through korvaneFreeMeasurementResult.
void korvaneInvertMeasurement(const KorvaneMeasurement* measurement,
                              const KorvaneMeasurementSettings* settings,
                              KorvaneMeasurementResult* result) {
    using namespace korvane;
    requireStarted("korvaneInvertMeasurement");
    if (measurement == nullptr || settings == nullptr || result == nullptr) {
        throw Error("korvaneInvertMeasurement: null argument");
    }
    // Declared before the run because the run's stop callback refers to it; locals are destroyed
    // in reverse order, so the scope outlives the callback.
    const StopRequestScope requests;
    MeasurementRun run = runOf(*settings);
    // Either source ends the run: a request seen by the scope, or a nonzero answer from the
    // caller's own callback, which gets the same user pointer as the progress callback.
    run.stop = [&requests, stop = settings->stop, user = settings->user] {
        return requests.requested() || (stop != nullptr && stop(user) != 0);
    };
    // The whole measurement is checked and calibrated before the frequencies are chosen, so a
    // faulty value is raised even at a frequency that is not used.
    const Measurement all = measurementOf(*measurement);
    // A negative count is taken as 0, meaning no choice, instead of becoming a huge length; a
    // positive count with a null pointer is raised.
    const auto chosen = spanOf(settings->frequencies,
                               static_cast<std::size_t>(std::max(settings->frequencyCount, 0)),
                               "chosen frequencies");
    const Measurement used =
        chosen.empty() ? all : withFrequencies(all, {chosen.begin(), chosen.end()});
    const bool closedForm = isClosedForm(settings->method);
    const MeasurementResult out =
        closedForm ? closedFormResult(used, run, settings->method) : invertMeasurement(used, run);
    // Read from the used fields after calibration, so these are the data the solver saw and not
    // the caller's raw numbers, one row per value in the caller's order.
    const MatrixXcd measured = valuesAt(*measurement, used, used.fields);
    const MatrixXcd modelled = valuesAt(
        *measurement, used, closedForm ? std::vector<MatrixXcd>{} : modelledFields(used, run, out));

    // Each handle is held by a guard until all are made: if a later allocation throws, the earlier
    // arrays are destroyed instead of leaking.
    std::unique_ptr<mxArray, void (*)(mxArray*)> eps(rowHandle(out.eps), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> sigma(rowHandle(out.sigma), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> misfits(
        rowHandle(
            Eigen::Map<const VectorXd>(out.misfits.data(), static_cast<Index>(out.misfits.size()))),
        mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> field(newHandle(Array(measured)), mxDestroyArray);
    std::unique_ptr<mxArray, void (*)(mxArray*)> model(newHandle(Array(modelled)), mxDestroyArray);
    // Starts as NaN at every used frequency, so a frequency without an estimate, or a method that
    // estimates none, is not mistaken for one with noise 0.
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
    // Needs no guard because it is made last: the releases and the assignment that follow cannot
    // throw.
    mxArray* const factorRow = newHandle(Array(factors));
    *result =
        KorvaneMeasurementResult{eps.release(),       sigma.release(),       misfits.release(),
                                 field.release(),     model.release(),       out.iterations,
                                 out.stopped ? 1 : 0, noiseLevels.release(), factorRow};
}

// Destroys the arrays and sets their handles to null, so that no freed handle stays in the result.
// The iteration count and the stopped flag are left as they are.
void korvaneFreeMeasurementResult(KorvaneMeasurementResult* result) {
    for (mxArray** a : {&result->eps, &result->sigma, &result->misfits, &result->measured,
                        &result->modelled, &result->noiseLevels, &result->factors}) {
        mxDestroyArray(*a);
        *a = nullptr;
    }
}

// Gives the values as an inversion would use them, calibrated if asked, in a column with one row
// per value. The measurement keeps its whole frequency list here, so no row is NaN for a frequency
// left out. The caller owns the handle.
mxArray* korvaneMeasuredField(const KorvaneMeasurement* measurement) {
    using namespace korvane;
    if (measurement == nullptr) {
        throw Error("korvaneMeasuredField: null measurement");
    }
    const Measurement m = measurementOf(*measurement);
    return newHandle(Array(valuesAt(*measurement, m, m.fields)));
}

// Computes the field that a given object would scatter at every receiver, for every transmitter
// and frequency of the layout. Both eps and sigma, where given, must hold nMesh x nMesh numbers; a
// null sigma means no loss. The caller owns the returned array.
mxArray* korvaneScatteredField(const KorvaneMeasurement* layout,
                               const KorvaneMeasurementSettings* domain, const double* eps,
                               const double* sigma) {
    using namespace korvane;
    if (layout == nullptr || domain == nullptr || eps == nullptr) {
        throw Error("korvaneScatteredField: null argument");
    }
    // The domain goes through the same checks as an inversion's settings, so the method,
    // iterations and bounds must be valid too, although nothing is inverted here.
    const MeasurementRun run = runOf(*domain);
    const Measurement m = fullLayoutOf(*layout);
    const Index cells = run.n * run.n;
    const Eigen::Map<const VectorXd> real(eps, cells);
    const VectorXd loss = sigma != nullptr ? VectorXd(Eigen::Map<const VectorXd>(sigma, cells))
                                           : VectorXd::Zero(cells);
    if (!real.allFinite() || !loss.allFinite()) {
        throw Error("every cell's permittivity and conductivity must be finite");
    }
    const auto v = static_cast<Index>(m.transmitters.size());
    // One block of V columns per frequency, side by side: with 4 transmitters, transmitter 3 at
    // frequency 2, both from 0, is column 2 * 4 + 3 = 11.
    MatrixXcd field(m.receivers(), v * static_cast<Index>(m.frequencies.size()));
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        // Built for TE data as well, because the range check takes this model; the TE model then
        // reuses its scene.
        const PhysicalModel model(measurementScene(m, f, run));
        checkFieldRange(model);
        VectorXcd cell(cells);
        for (Index c = 0; c < cells; ++c) {
            cell(c) = lossyPermittivity(real(c), loss(c), m.frequencies[f]);
        }
        field.middleCols(static_cast<Index>(f) * v, v) = m.polarisation == Polarisation::te
                                                             ? TeModel(model.scene()).field(cell)
                                                             : model.field(cell);
    }
    return newHandle(Array(field));
}

}  // extern "C"
