#include "korvane/runs/measurement_inversion.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "korvane/methods/backpropagation.h"
#include "korvane/physical_model/noise_estimate.h"
#include "korvane/physical_model/physical_inversion.h"
#include "korvane/physical_model/te_model.h"
#include "korvane/runs/contrast_hopping.h"
#include "korvane/runs/frequency_hop.h"

namespace korvane {

namespace {

// The model of frequency f on an n x n mesh.
FrequencyModel frequencyModel(const Measurement& m, const MeasurementRun& run, std::size_t f,
                              Index n) {
    MeasurementRun onMesh = run;
    onMesh.n = n;
    auto tm = std::make_shared<const PhysicalModel>(measurementScene(m, f, onMesh));
    checkFieldRange(*tm);
    std::shared_ptr<const FieldModel> model = std::move(tm);
    if (m.polarisation == Polarisation::te) {
        model = std::make_shared<const TeModel>(model->scene());
    }
    // eps'' scales as 1 / f: the ratio of the wavelengths, as a synthesised run takes it.
    return {std::move(model), wavelengthAt(m.frequencies[f]) / wavelengthAt(m.frequencies.front()),
            1.0};
}

std::vector<FrequencyModel> frequencyModels(const Measurement& m, const MeasurementRun& run) {
    std::vector<FrequencyModel> models;
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        models.push_back(frequencyModel(m, run, f, run.n));
        if (!(m.fields[f].norm() > 0) || !m.fields[f].allFinite()) {
            throw Error("the measured field at " + hertzText(m.frequencies[f]) +
                        " must be finite and not zero");
        }
    }
    return models;
}

}  // namespace

PhysicalScene measurementScene(const Measurement& m, std::size_t frequency,
                               const MeasurementRun& run) {
    SceneLayout layout;
    layout.side = run.side;
    layout.cx = run.cx;
    layout.cy = run.cy;
    layout.transmitters = m.transmitters;
    layout.xr = m.xr;
    layout.yr = m.yr;
    layout.measured = m.measured[frequency];
    return makePhysicalScene(layout, wavelengthAt(m.frequencies[frequency]), run.upper, run.n);
}

namespace {

// eps' of the maps t (eps', then q = eps'' at the lowest frequency when lossy).
VectorXd permittivityOf(const VectorXd& t, const MeasurementRun& run) {
    return t.head(run.n * run.n);
}

// The maps t as the result: eps' and the conductivity, and each frequency's relative misfit over
// the measured values.
void setMaps(MeasurementResult& out, const Measurement& m, const MeasurementRun& run,
             const std::vector<FrequencyModel>& models, const VectorXd& t,
             const std::vector<cdouble>& factors = {}) {
    const Index cells = run.n * run.n;
    out.eps = permittivityOf(t, run);
    // q = eps'' at the lowest frequency = sigma / (2 pi f eps0).
    out.sigma = run.lossy ? VectorXd(t.tail(cells) * (2.0 * std::numbers::pi *
                                                      m.frequencies.front() * kVacuumPermittivity))
                          : VectorXd::Zero(cells);
    out.factors = factors;
    out.factors.resize(models.size(), 1.0);
    const std::vector<MatrixXcd> fields = PhysicalInversion(models, run.lossy).fields(t);
    for (std::size_t f = 0; f < models.size(); ++f) {
        const PhysicalInversion one({models[f]}, run.lossy);
        const MatrixXcd d = one.data({m.fields[f]});
        out.misfits.push_back((out.factors[f] * one.data({fields[f]}) - d).norm() / d.norm());
    }
}

// The measurement's frequencies for the hop, each on the run's mesh by its model in models.
HopFrequencies hopFrequencies(const Measurement& m, const MeasurementRun& run,
                              const std::vector<FrequencyModel>& models) {
    HopFrequencies frequencies{.side = run.side, .upper = run.upper, .n = run.n};
    for (const double f : m.frequencies) {
        frequencies.wavelengths.push_back(wavelengthAt(f));
    }
    frequencies.modelOn = [&m, &run, &models](std::size_t f, Index n) {
        return n == run.n ? models[f] : frequencyModel(m, run, f, n);
    };
    return frequencies;
}

// Each frequency's noise level as the data show it, when the run gives neither it nor the weight,
// and the frequency whose data showed it. A frequency whose receivers are too few for the waves
// of the domain (tooFewReceivers) takes the level of the nearest one below it that shows one: its
// noise is there all the same, and inverted as free of it, its weight fell to the floor and the
// map fitted the model's error (the laboratory's 4-16 GHz cylinder came out among 14 specks of a
// cell each, the 12 and 16 GHz misfits at 64 and 90 %; with 8 GHz's level 1 object, 50 and 59 %).
void estimateNoise(MeasurementResult& out, const Measurement& m, const MeasurementRun& run) {
    for (std::size_t f = 0; f < m.frequencies.size() && !run.noiseLevel && !run.lambda; ++f) {
        out.estimatedNoise.push_back(estimatedNoiseLevel(m, f, run.side, run.cx, run.cy));
        out.noiseFrom.push_back(f);
        if (f > 0 && !out.estimatedNoise[f] && tooFewReceivers(m, f, run.side)) {
            out.estimatedNoise[f] = out.estimatedNoise[f - 1];
            out.noiseFrom[f] = out.noiseFrom[f - 1];
        }
    }
}

GaussNewtonOptions gaussNewtonOptions(const MeasurementRun& run) {
    GaussNewtonOptions gn;
    gn.regularization = run.regularization;
    gn.lambda = run.lambda;
    gn.noiseLevel = run.noiseLevel;
    gn.lCurveEachStep = true;
    gn.holdWhereStalled = true;
    gn.upper = run.upper;
    gn.lossUpper = run.upperLoss;
    gn.maxIterations = run.iterations;
    gn.stop = run.stop;
    return gn;
}

HopSettings hopSettings(const MeasurementRun& run, std::vector<std::optional<double>> noise,
                        bool fitFactors) {
    HopSettings hop{.noiseLevels = std::move(noise),
                    .fitFactors = fitFactors,
                    .onFrequency = run.onFrequency,
                    .onMesh = run.onMesh};
    if (run.onIteration) {
        hop.onIteration = [&run](const IterationReport& report, const VectorXd& t) {
            run.onIteration(report, permittivityOf(t, run));
        };
    }
    return hop;
}

MeasurementResult invertByGaussNewton(const Measurement& m, const MeasurementRun& run,
                                      const std::vector<FrequencyModel>& models) {
    MeasurementResult out;
    estimateNoise(out, m, run);
    const HopResult result =
        hopGaussNewton(hopProblems(hopFrequencies(m, run, models), m.fields, run.lossy, run.joint),
                       gaussNewtonOptions(run), hopSettings(run, out.estimatedNoise, true));
    out.iterations = result.iterations;
    out.stopped = result.stopped;
    setMaps(out, m, run, models, result.last.t, result.factors);
    return out;
}

// BIM's models, each frequency but the last on the mesh its wavelength needs: each of its
// iterations solves a dense linear problem of the cells, whose cost grows as their cube, where the
// contrast-source methods' steps are a few FFTs.
std::vector<FrequencyModel> bornIterativeModels(const Measurement& m, const MeasurementRun& run,
                                                const std::vector<FrequencyModel>& models) {
    const HopFrequencies frequencies = hopFrequencies(m, run, models);
    std::vector<FrequencyModel> hopped;
    for (std::size_t f = 0; f < models.size(); ++f) {
        hopped.push_back(frequencies.modelOn(f, hopMesh(frequencies, f)));
    }
    return hopped;
}

ContrastOptions contrastOptions(const MeasurementRun& run) {
    ContrastOptions contrast{.lossy = run.lossy,
                             .upper = run.upper,
                             .upperLoss = run.upperLoss,
                             .maxIterations = run.iterations,
                             .noiseLevel = run.noiseLevel,
                             .endWhereStalled = true};
    contrast.onIteration = [&run](const IterationReport& report, const VectorXcd& eps) {
        if (run.onIteration) {
            run.onIteration(report, VectorXd(eps.real()));
        }
    };
    contrast.stop = run.stop;
    return contrast;
}

// The maps t of a contrast method's result: eps', then q = -Im eps when lossy.
VectorXd mapsOf(const ContrastResult& result, const MeasurementRun& run) {
    VectorXd t = result.eps.real();
    if (run.lossy) {
        t = (VectorXd(2 * t.size()) << t, -result.eps.imag()).finished();
    }
    return t;
}

MeasurementResult invertByContrastMethod(const Measurement& m, const MeasurementRun& run,
                                         const std::vector<FrequencyModel>& models) {
    if (run.joint) {
        throw Error(
            "born, bim, csi, mr-csi and som hop through the frequencies; only gauss-newton "
            "inverts them jointly");
    }
    MeasurementResult out;
    estimateNoise(out, m, run);
    const ContrastResult result = hopContrastMethod(
        run.method == Method::bornIterative ? bornIterativeModels(m, run, models) : models,
        m.fields, contrastOptions(run), run.method, run.onFrequency, out.estimatedNoise);
    out.iterations = result.iterations;
    out.stopped = result.stopped;
    setMaps(out, m, run, models, mapsOf(result, run));
    return out;
}

}  // namespace

MeasurementResult invertMeasurement(const Measurement& m, const MeasurementRun& run) {
    checkMeasurement(m);
    if (m.polarisation == Polarisation::te) {
        requireTeForm(run.method);
    }
    const std::vector<FrequencyModel> models = frequencyModels(m, run);
    return isContrastMethod(run.method) ? invertByContrastMethod(m, run, models)
                                        : invertByGaussNewton(m, run, models);
}

VectorXd imageMeasurement(const Measurement& m, const MeasurementRun& run, bool linearSampling) {
    checkMeasurement(m);
    if (m.polarisation == Polarisation::te) {
        requireTeForm(linearSampling ? Method::linearSampling : Method::backpropagation);
    }
    if (!linearSampling) {
        if (m.frequencies.size() != 1) {
            throw Error("backpropagation takes one frequency; pick it with --frequencies");
        }
        const PhysicalModel model(measurementScene(m, 0, run));
        checkFieldRange(model);
        return (1.0 + backpropagation(model, m.fields.front()).real().array())
            .cwiseMax(1.0)
            .cwiseMin(run.upper);
    }
    std::vector<VectorXd> indicators;
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        const PhysicalModel model(measurementScene(m, f, run));
        checkFieldRange(model);
        indicators.push_back(korvane::linearSampling(model, m.fields[f]));
    }
    return combinedIndicator(indicators);
}

namespace {

// The noise level of data made of two parts each relative to its own norm: the root mean square
// of the parts' levels, when both are known.
std::vector<std::optional<double>> combinedNoise(const std::vector<std::optional<double>>& a,
                                                 const std::vector<std::optional<double>>& b) {
    std::vector<std::optional<double>> levels;
    for (std::size_t f = 0; f < a.size() && f < b.size(); ++f) {
        levels.push_back(a[f] && b[f]
                             ? std::optional(std::sqrt((*a[f] * *a[f] + *b[f] * *b[f]) / 2))
                             : std::nullopt);
    }
    return levels;
}

void checkPolarisations(const Measurement& tm, const Measurement& te, const MeasurementRun& run) {
    checkMeasurement(tm);
    checkMeasurement(te);
    if (tm.polarisation != Polarisation::tm || te.polarisation != Polarisation::te) {
        throw Error("inverting both polarisations takes a TM measurement and a TE one");
    }
    if (tm.frequencies != te.frequencies) {
        throw Error("the TM and TE measurements must hold the same frequencies");
    }
    if (tm.transmitters.size() != te.transmitters.size() || tm.receivers() != te.receivers()) {
        throw Error("the TM and TE measurements must share their transmitters and receivers");
    }
    if ((isContrastMethod(run.method) && !hasTeForm(run.method)) || run.joint || run.lossy) {
        throw Error(
            "both polarisations together are inverted by gauss-newton, dbim, csi or mr-csi, "
            "hopping through the frequencies, without the loss");
    }
}

// CSI or MR-CSI: one contrast from both polarisations' data at each frequency, each one's sources
// and errors relative to its own norms, hopping as a run of one does.
MeasurementResult invertBothByContrastMethod(const Measurement& tm, const Measurement& te,
                                             const MeasurementRun& run) {
    const std::vector<FrequencyModel> tmModels = frequencyModels(tm, run);
    const std::vector<FrequencyModel> teModels = frequencyModels(te, run);
    MeasurementResult out, ofTe;
    estimateNoise(out, tm, run);
    estimateNoise(ofTe, te, run);
    const ContrastResult result = hopContrastMethod(
        {{tmModels, tm.fields}, {teModels, te.fields}}, contrastOptions(run), run.method,
        run.onFrequency, combinedNoise(out.estimatedNoise, ofTe.estimatedNoise));
    out.iterations = result.iterations;
    out.stopped = result.stopped;
    setMaps(out, tm, run, tmModels, mapsOf(result, run));
    setMaps(ofTe, te, run, teModels, mapsOf(result, run));
    out.misfits.insert(out.misfits.end(), ofTe.misfits.begin(), ofTe.misfits.end());
    out.factors.insert(out.factors.end(), ofTe.factors.begin(), ofTe.factors.end());
    return out;
}

}  // namespace

MeasurementResult invertBothPolarisations(const Measurement& tm, const Measurement& te,
                                          const MeasurementRun& run) {
    checkPolarisations(tm, te, run);
    if (isContrastMethod(run.method)) {
        return invertBothByContrastMethod(tm, te, run);
    }
    const std::vector<FrequencyModel> tmModels = frequencyModels(tm, run);
    const std::vector<FrequencyModel> teModels = frequencyModels(te, run);
    // Every frequency on the run's mesh, where a single polarisation hops through coarser ones
    // below the last (hopMesh): those hold TM's sampling of the wavelength, but TE's error there
    // is set by the cells across the targets' edges, and the map that both polarisations' data
    // make there, fitted down to the noise, takes that error up and hands it on as the next
    // frequency's start.
    HopProblems problems{.count = tm.frequencies.size(), .n = run.n};
    problems.make = [&](std::size_t f) {
        FrequencyProblem both = std::move(
            frequencyProblems({tmModels[f], teModels[f]}, {tm.fields[f], te.fields[f]}, false, true)
                .front());
        return HopProblem{std::move(both.model), std::move(both.data)};
    };
    MeasurementResult out, ofTe;
    estimateNoise(out, tm, run);
    estimateNoise(ofTe, te, run);
    const HopResult result = hopGaussNewton(
        problems, gaussNewtonOptions(run),
        hopSettings(run, combinedNoise(out.estimatedNoise, ofTe.estimatedNoise), false));
    out.iterations = result.iterations;
    out.stopped = result.stopped;
    setMaps(out, tm, run, tmModels, result.last.t);
    setMaps(ofTe, te, run, teModels, result.last.t);
    out.misfits.insert(out.misfits.end(), ofTe.misfits.begin(), ofTe.misfits.end());
    out.factors.insert(out.factors.end(), ofTe.factors.begin(), ofTe.factors.end());
    return out;
}

// BIM stops by itself once its misfit falls by less than 0.1 %, within 5 at most frequencies of
// a hop: on a synthetic file of eight frequencies in the laboratory layout, 5, 10 and 20 a
// frequency gave the same map (errors 1.50, 1.47 and 1.47 %) in 30, 35 and 38 iterations. On a
// laboratory file (two cylinders, 1-8 GHz, 64 x 64) 5 and 10 a frequency ran 27 and 42
// iterations, 323 and 477 s on three cores, and left the same misfits (79-96 %).
int measurementIterations(Method method) {
    switch (method) {
        case Method::csi:
        case Method::mrCsi:
        case Method::som:
            return 200;
        default:
            return 5;
    }
}

}  // namespace korvane
