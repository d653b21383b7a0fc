// The runs over a measurement for Python: an inversion by any of the library's methods, its
// progress heard by a Python callable that can stop it, the field a map scatters, and the metrics
// of a reconstruction. The library computes with the GIL released, so that Python threads run
// side by side; it is taken again for every call into Python.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvane/korvane.h"
#include "python/bindings.h"
#include "python/measurement.h"

namespace korvane_python {

namespace {

namespace py = pybind11;

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Ints = py::array_t<int, py::array::c_style | py::array::forcecast>;
using Complex = std::complex<double>;

// What a run's progress heard: one row per step (an inversion's iteration: frequency, iteration,
// misfit, penalty, lambda, objective; the search's generation: generation, best score so far),
// and whether the caller stops it: the callable returned False, raised, or Ctrl+C came
// (KeyboardInterrupt, which ends the run with the map so far instead of an error).
struct Observer {
    py::object progress;
    std::vector<std::vector<double>> history;
    std::atomic<bool> stop{false};
    bool interrupted = false;
    std::optional<py::error_already_set> error;

    static void heard(const KorvaneMeasurementProgress* p, void* user) {
        auto& self = *static_cast<Observer*>(user);
        const KorvaneProgress& s = p->step;
        self.history.push_back({static_cast<double>(p->frequency), static_cast<double>(s.step),
                                s.misfit, s.penalty, s.lambda, s.score});
        self.ask(s.step, s.misfit);
    }

    static void heardGeneration(const KorvaneProgress* p, void* user) {
        auto& self = *static_cast<Observer*>(user);
        self.history.push_back({static_cast<double>(p->step), p->score});
        self.ask(p->step, p->score);
    }

    static int stopAsked(void* user) { return static_cast<Observer*>(user)->stop ? 1 : 0; }

    // The history heard, one row per step.
    py::array_t<double> historyRows(std::size_t columns) const {
        py::array_t<double> rows({history.size(), columns});
        for (std::size_t k = 0; k < history.size(); ++k) {
            for (std::size_t c = 0; c < columns; ++c) {
                rows.mutable_at(k, c) = history[k][c];
            }
        }
        return rows;
    }

  private:
    // The callable hears the step, with the GIL taken for it.
    void ask(int step, double value) {
        const py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
            if (!progress.is_none() && progress(step, value).is(py::bool_(false))) {
                stop = true;
            }
        } catch (py::error_already_set& e) {
            stop = true;
            if (e.matches(PyExc_KeyboardInterrupt)) {
                interrupted = true;
            } else {
                error = std::move(e);
            }
        }
    }
};

// Frees a result's arrays when the run's scope ends, however it ends.
struct ResultFreer {
    void operator()(KorvaneMeasurementResult* r) const { korvaneFreeMeasurementResult(r); }
};

py::array_t<double> realValues(const mxArray* a) {
    return py::array_t<double>(static_cast<py::ssize_t>(mxGetM(a) * mxGetN(a)), mclGetPr(a));
}

py::array_t<Complex> complexValues(const mxArray* a) {
    const std::size_t count = mxGetM(a) * mxGetN(a);
    py::array_t<Complex> out(static_cast<py::ssize_t>(count));
    const double* im = mclGetPi(a);
    for (std::size_t k = 0; k < count; ++k) {
        out.mutable_at(k) = {mclGetPr(a)[k], im != nullptr ? im[k] : 0.0};
    }
    return out;
}

// The default settings on the domain: an n x n mesh of a square of side `side` centred at cx, cy.
KorvaneMeasurementSettings settingsOn(int mesh, double side, double cx, double cy) {
    KorvaneMeasurementSettings s;
    korvaneDefaultMeasurementSettings(&s);
    s.nMesh = mesh;
    s.side = side;
    s.cx = cx;
    s.cy = cy;
    return s;
}

void setThreads(std::optional<int> threads) {
    if (threads) {
        korvaneSetThreadCount(*threads);
    }
}

py::dict invert(const Measurement& measurement, int method, int mesh, double side, double cx,
                double cy, double upper, bool lossy, double upperLoss, int iterations,
                const std::optional<Doubles>& frequencies, double snrDb, bool joint,
                int regularization, double lambda, std::optional<int> threads,
                const py::object& progress) {
    KorvaneMeasurementSettings s = settingsOn(mesh, side, cx, cy);
    s.method = method;
    s.upper = upper;
    s.lossy = lossy ? 1 : 0;
    s.upperLoss = upperLoss;
    s.iterations = iterations;
    s.snrDb = snrDb;
    s.joint = joint ? 1 : 0;
    s.regularization = regularization;
    s.lambda = lambda;
    std::vector<double> chosen;
    if (frequencies) {
        chosen.assign(frequencies->data(), frequencies->data() + frequencies->size());
        s.frequencies = chosen.data();
        s.frequencyCount = static_cast<int>(chosen.size());
    }
    Observer observer;
    observer.progress = progress;
    s.onProgress = &Observer::heard;
    s.stop = &Observer::stopAsked;
    s.user = &observer;
    setThreads(threads);
    const KorvaneMeasurement view = measurement.file.View();
    KorvaneMeasurementResult out{};
    const std::unique_ptr<KorvaneMeasurementResult, ResultFreer> freed(&out);
    {
        const py::gil_scoped_release released;
        korvaneInvertMeasurement(&view, &s, &out);
    }
    if (observer.error) {
        throw *observer.error;
    }
    py::dict result;
    result["eps"] = realValues(out.eps);
    result["sigma"] = realValues(out.sigma);
    result["misfits"] = realValues(out.misfits);
    result["noise_levels"] = realValues(out.noiseLevels);
    result["factors"] = complexValues(out.factors);
    result["measured"] = complexValues(out.measured);
    result["modelled"] = complexValues(out.modelled);
    result["iterations"] = out.iterations;
    result["stopped"] = out.stopped != 0;
    result["interrupted"] = observer.interrupted;
    result["history"] = observer.historyRows(6);
    return result;
}

// F x M x V: the field that the map (eps' and sigma, mesh^2 values each in the cell order)
// scatters on the layout of V transmitters, M receivers and F frequencies, in the polarisation
// (a KORVANE_POLARISATION_*).
py::array_t<Complex> scatter(const Ints& kinds, const Doubles& angles, const Doubles& x,
                             const Doubles& y, const Doubles& xr, const Doubles& yr,
                             const Doubles& frequencies, int mesh, double side, double cx,
                             double cy, const Doubles& eps, const std::optional<Doubles>& sigma,
                             int polarisation, std::optional<int> threads) {
    const auto v = static_cast<std::size_t>(kinds.size());
    const auto m = static_cast<std::size_t>(xr.size());
    const auto f = static_cast<std::size_t>(frequencies.size());
    if (static_cast<std::size_t>(angles.size()) != v || static_cast<std::size_t>(x.size()) != v ||
        static_cast<std::size_t>(y.size()) != v || static_cast<std::size_t>(yr.size()) != m) {
        throw py::value_error("the transmitters' and the receivers' arrays differ in length");
    }
    const auto cells = static_cast<py::ssize_t>(mesh) * mesh;
    if (mesh < 1 || eps.size() != cells || (sigma && sigma->size() != cells)) {
        throw py::value_error(
            "the permittivity and the conductivity must be square maps of the "
            "same mesh");
    }
    std::vector<KorvaneTransmitter> transmitters;
    for (std::size_t t = 0; t < v; ++t) {
        transmitters.push_back({kinds.at(t), angles.at(t), x.at(t), y.at(t)});
    }
    const KorvaneMeasurement layout{
        transmitters.data(), static_cast<int>(v), xr.data(), yr.data(), static_cast<int>(m),
        frequencies.data(),  static_cast<int>(f), nullptr,   0,         KORVANE_CALIBRATION_NONE,
        polarisation};
    const KorvaneMeasurementSettings domain = settingsOn(mesh, side, cx, cy);
    setThreads(threads);
    Handle field = handleOf(nullptr);
    {
        const py::gil_scoped_release released;
        field = handleOf(
            korvaneScatteredField(&layout, &domain, eps.data(), sigma ? sigma->data() : nullptr));
    }
    // Element (r, t + V k) of the M x (V F) column-major result.
    py::array_t<Complex> out({f, m, v});
    const double* re = mclGetPr(field.get());
    const double* im = mclGetPi(field.get());
    for (std::size_t k = 0; k < f; ++k) {
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t t = 0; t < v; ++t) {
                const std::size_t at = r + m * (t + v * k);
                out.mutable_at(k, r, t) = {re[at], im != nullptr ? im[at] : 0.0};
            }
        }
    }
    return out;
}

// The search draws from the library's one random engine, seeded for the run: searches take it one
// at a time, while the other methods, which draw nothing, go side by side.
std::mutex g_randomEngine;

// The search on the workbench's model, as korvane-invert --method search runs it: the field that
// the true map (mesh^2 values in the cell order) scatters, with noise at snrDb, inverted from
// the seed.
py::dict search(const Doubles& truth, int mesh, double wavelength, int receivers, int incidences,
                int iterations, double snrDb, std::uint64_t seed, std::optional<int> threads,
                const py::object& progress) {
    if (mesh < 1 || truth.size() != static_cast<py::ssize_t>(mesh) * mesh) {
        throw py::value_error("the true map must be a square map of the mesh");
    }
    KorvaneRunSettings s;
    korvaneDefaultRunSettings(&s);
    s.incidences = incidences;
    s.snrDb = snrDb;
    s.silent = 1;
    Observer observer;
    observer.progress = progress;
    s.onProgress = &Observer::heardGeneration;
    s.stop = &Observer::stopAsked;
    s.user = &observer;
    const auto n = static_cast<std::size_t>(mesh);
    const Handle map = handleOf(mclCreateDoubleMatrix(n, n, mxREAL));
    std::copy_n(truth.data(), n * n, mclGetPr(map.get()));
    const Handle nMesh = handleOf(mlfScalar(mesh)), waveLength = handleOf(mlfScalar(wavelength)),
                 nIter = handleOf(mlfScalar(iterations)),
                 nMesurement = handleOf(mlfScalar(receivers));
    setThreads(threads);
    Handle ret = handleOf(nullptr);
    {
        const py::gil_scoped_release released;
        const std::lock_guard engine(g_randomEngine);
        korvaneSetSeed(seed);
        ret = handleOf(korvaneInvert(nMesh.get(), waveLength.get(), map.get(), nIter.get(),
                                     nMesurement.get(), nullptr, &s));
    }
    if (observer.error) {
        throw *observer.error;
    }
    py::dict result;
    result["eps"] = realValues(ret.get());
    result["history"] = observer.historyRows(2);
    result["stopped"] = observer.stop.load();
    result["interrupted"] = observer.interrupted;
    return result;
}

py::dict metrics(const Doubles& truth, const Doubles& result, int mesh, double side) {
    const auto cells = static_cast<py::ssize_t>(mesh) * mesh;
    if (mesh < 1 || truth.size() != cells || result.size() != cells) {
        throw py::value_error(
            "the truth and the reconstruction must be square maps of the same "
            "mesh");
    }
    const korvane::QualityMetrics q =
        korvane::assessPermittivity(mesh, truth.data(), result.data());
    const korvane::ObjectMetrics where =
        korvane::assessObject(mesh, side, truth.data(), result.data());
    py::dict out;
    out["error_percent"] = q.errorPercent;
    out["object_error_percent"] = q.objectErrorPercent;
    out["background_error_percent"] = q.backgroundErrorPercent;
    out["position_error"] = where.positionError;
    out["shape_error_percent"] = where.shapeErrorPercent;
    return out;
}

}  // namespace

void bindRuns(py::module_& module) {
    module.def("invert", &invert, py::arg("measurement"), py::arg("method"), py::arg("mesh"),
               py::arg("side"), py::arg("cx"), py::arg("cy"), py::arg("upper"), py::arg("lossy"),
               py::arg("upper_loss"), py::arg("iterations"), py::arg("frequencies"),
               py::arg("snr_db"), py::arg("joint"), py::arg("regularization"), py::arg("lambda_"),
               py::arg("threads"), py::arg("progress"));
    module.def("scatter", &scatter, py::arg("kinds"), py::arg("angles"), py::arg("x"), py::arg("y"),
               py::arg("xr"), py::arg("yr"), py::arg("frequencies"), py::arg("mesh"),
               py::arg("side"), py::arg("cx"), py::arg("cy"), py::arg("eps"), py::arg("sigma"),
               py::arg("polarisation"), py::arg("threads"));
    module.def("search", &search, py::arg("truth"), py::arg("mesh"), py::arg("wavelength"),
               py::arg("receivers"), py::arg("incidences"), py::arg("iterations"),
               py::arg("snr_db"), py::arg("seed"), py::arg("threads"), py::arg("progress"));
    module.def("metrics", &metrics, py::arg("truth"), py::arg("result"), py::arg("mesh"),
               py::arg("side"));
    module.def("measurement_iterations", &korvaneMeasurementIterations, py::arg("method"));
    module.def("set_threads", &korvaneSetThreadCount, py::arg("threads"));
}

}  // namespace korvane_python
