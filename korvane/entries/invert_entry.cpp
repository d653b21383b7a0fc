// The library's entry for a run with a choice of method.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "korvane/entries/invert_entry.h"
#include "korvane/frame/frame.h"
#include "korvane/frame/shapes.h"
#include "korvane/korvane.h"
#include "korvane/runs/memory_estimate.h"

namespace korvane {

namespace {

// korvaneInvert's inputs, named as mlfOvrin's, read through the routine frame.
const Routine& invertEntry() {
    static const Routine entry{"korvaneInvert", routine("ovrin").inputs, {"ret"}, nullptr};
    return entry;
}

Model modelOf(int model) {
    switch (model) {
        case KORVANE_MODEL_SPECIFIED:
            return Model::specified;
        case KORVANE_MODEL_PHYSICAL:
            return Model::physical;
        default:
            throw Error("unknown model " + std::to_string(model));
    }
}

// A length of the physical scene: 0 leaves it to its default, named by byDefault.
std::optional<double> lengthOf(double value, const char* name, const char* byDefault) {
    if (value == 0) {
        return std::nullopt;
    }
    if (!std::isfinite(value) || value < 0) {
        throw Error(std::string(name) + " must be a positive finite number or 0 (" + byDefault +
                    "), not " + numberText(value));
    }
    return value;
}

double upperOf(double upper) {
    if (!std::isfinite(upper) || upper <= 1) {
        throw Error("upper must be a finite number above 1, not " + numberText(upper));
    }
    return upper;
}

RunOptions runOptionsOf(const KorvaneRunSettings& settings) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    RunOptions options;
    options.method = methodOf(settings.method);
    const std::optional<Regularization> imposed = imposedRegularization(settings.method);
    options.regularization = imposed ? *imposed : regularizationOf(settings.regularization);
    if (settings.lambda != 0) {
        if (!std::isfinite(settings.lambda) || settings.lambda < 0) {
            throw Error("lambda must be a positive finite number or 0 (automatic)");
        }
        options.lambda = settings.lambda;
    }
    if (settings.incidences < 1) {
        throw Error("incidences must be at least 1");
    }
    options.incidences = settings.incidences;
    options.model = modelOf(settings.model);
    options.side = lengthOf(settings.side, "side", "one wavelength");
    options.radius = lengthOf(settings.radius, "radius", "three wavelengths");
    options.upper = upperOf(settings.upper);
    options.polarisation = polarisationOf(settings.polarisation);
    if (std::isnan(settings.snrDb) || settings.snrDb == -std::numeric_limits<double>::infinity()) {
        throw Error("snrDb must be a finite number or infinity (no noise), not " +
                    numberText(settings.snrDb));
    }
    if (std::isfinite(settings.snrDb)) {
        options.snrDb = settings.snrDb;
    }
    if (settings.frequency != 0) {
        if (!std::isfinite(settings.frequency) || settings.frequency < 0) {
            throw Error("frequency must be a positive finite number or 0 (at waveLength), not " +
                        numberText(settings.frequency));
        }
        options.frequencies = {settings.frequency};
    }
    if (settings.onProgress != nullptr) {
        const auto notify = settings.onProgress;
        void* const user = settings.user;
        options.onGeneration = [notify, user](const GenerationReport& r) {
            const KorvaneProgress p{r.generation, r.bestSoFar, nan, nan, nan};
            notify(&p, user);
        };
        options.onIteration = [notify, user](const IterationReport& r, const RowVectorXd&) {
            const KorvaneProgress p{r.iteration, r.objective, r.misfit, r.penalty, r.lambda};
            notify(&p, user);
        };
    }
    return options;
}

// Each cell of the map split into k x k cells of its value.
MatrixXd refinedMap(const MatrixXd& map, int k) {
    MatrixXd fine(map.rows() * k, map.cols() * k);
    for (Index c = 0; c < fine.cols(); ++c) {
        for (Index r = 0; r < fine.rows(); ++r) {
            fine(r, c) = map(r / k, c / k);
        }
    }
    return fine;
}

// ask() called after every generation or iteration, once the run's observer has heard it.
void askAfterEachStep(RunOptions& options, const std::function<void()>& ask) {
    options.onGeneration = [observer = options.onGeneration, ask](const GenerationReport& r) {
        if (observer) {
            observer(r);
        }
        ask();
    };
    options.onIteration = [observer = options.onIteration, ask](const IterationReport& r,
                                                                const RowVectorXd& map) {
        if (observer) {
            observer(r, map);
        }
        ask();
    };
}

}  // namespace

Method methodOf(int method) {
    switch (method) {
        case KORVANE_METHOD_SEARCH:
            return Method::search;
        case KORVANE_METHOD_GAUSS_NEWTON:
        case KORVANE_METHOD_DBIM:
            return Method::gaussNewton;
        case KORVANE_METHOD_BORN:
            return Method::born;
        case KORVANE_METHOD_BIM:
            return Method::bornIterative;
        case KORVANE_METHOD_CSI:
            return Method::csi;
        case KORVANE_METHOD_MR_CSI:
            return Method::mrCsi;
        case KORVANE_METHOD_SOM:
            return Method::som;
        case KORVANE_METHOD_BACKPROPAGATION:
            return Method::backpropagation;
        case KORVANE_METHOD_LSM:
            return Method::linearSampling;
        default:
            throw Error("unknown method " + std::to_string(method));
    }
}

Regularization regularizationOf(int regularization) {
    switch (regularization) {
        case KORVANE_REGULARIZATION_TV:
            return Regularization::tv;
        case KORVANE_REGULARIZATION_TIKHONOV:
            return Regularization::tikhonov;
        default:
            throw Error("unknown regularization " + std::to_string(regularization));
    }
}

std::optional<Regularization> imposedRegularization(int method) {
    return method == KORVANE_METHOD_DBIM ? std::optional(Regularization::tikhonov) : std::nullopt;
}

Polarisation polarisationOf(int polarisation) {
    switch (polarisation) {
        case KORVANE_POLARISATION_TM:
            return Polarisation::tm;
        case KORVANE_POLARISATION_TE:
            return Polarisation::te;
        default:
            throw Error("polarisation is " + std::to_string(polarisation) +
                        ", neither KORVANE_POLARISATION_TM nor KORVANE_POLARISATION_TE");
    }
}

double estimateRunMemory(int nMesh, int nMesurement, const KorvaneRunSettings& settings) {
    if (nMesh < 1) {
        throw Error("estimateRunMemory: nMesh must be at least 1, not " + std::to_string(nMesh));
    }
    const double cells = static_cast<double>(nMesh) * nMesh;
    const Model model = modelOf(settings.model);
    const double refinement = std::max(settings.dataRefinement, 1);
    RunSize size{.cells = cells,
                 .receivers = static_cast<double>(nMesurement),
                 .incidences = static_cast<double>(settings.incidences)};
    if (model == Model::physical) {
        size.dataCells = cells * refinement * refinement;
        size.te = polarisationOf(settings.polarisation) == Polarisation::te;
    }
    return runMemoryBytes(methodOf(settings.method), model, size);
}

void checkRunMemory(double bytes) {
    checkMemoryFor(bytes);
}

double reportedMapMisfit(const KorvaneRunSettings& settings, const double* misfits,
                         std::size_t count) {
    const std::optional<double> misfit =
        reportedMapMisfit(runOptionsOf(settings), std::vector<double>(misfits, misfits + count));
    return misfit.value_or(std::numeric_limits<double>::quiet_NaN());
}

double physicalDataMisfit(int nMesh, double waveLength, int nMesurement, const double* trueMap,
                          const double* result, const KorvaneRunSettings& settings) {
    if (nMesh < 1) {
        throw Error("physicalDataMisfit: nMesh must be at least 1, not " + std::to_string(nMesh));
    }
    const Eigen::Map<const MatrixXd> matPermittivity(trueMap, nMesh, nMesh);
    const Eigen::Map<const RowVectorXd> ret(result, Index{nMesh} * nMesh);
    return physicalDataMisfit(nMesh, waveLength, matPermittivity, nMesurement, ret,
                              runOptionsOf(settings));
}

}  // namespace korvane

extern "C" {

void korvaneDefaultRunSettings(KorvaneRunSettings* settings) {
    *settings = KorvaneRunSettings{KORVANE_METHOD_SEARCH,
                                   KORVANE_REGULARIZATION_TV,
                                   0,
                                   5,
                                   KORVANE_MODEL_SPECIFIED,
                                   0,
                                   0,
                                   4,
                                   nullptr,
                                   nullptr,
                                   std::numeric_limits<double>::infinity(),
                                   1,
                                   0,
                                   nullptr,
                                   0,
                                   KORVANE_POLARISATION_TM};
}

mxArray* korvaneInvert(mxArray* nMesh, mxArray* waveLength, mxArray* matPermittivity,
                       mxArray* nIter, mxArray* nMesurement, mxArray*,
                       const KorvaneRunSettings* settings) {
    using namespace korvane;
    requireStarted("korvaneInvert");
    KorvaneRunSettings defaults;
    korvaneDefaultRunSettings(&defaults);
    const KorvaneRunSettings& chosen = settings != nullptr ? *settings : defaults;
    RunOptions options = runOptionsOf(chosen);
    const Inputs in(invertEntry(), {nMesh, waveLength, matPermittivity, nIter, nMesurement});
    if (chosen.dataRefinement < 1 || chosen.dataRefinement > 16) {
        throw Error("dataRefinement must be from 1 to 16, not " +
                    std::to_string(chosen.dataRefinement));
    }
    if (chosen.dataRefinement > 1) {
        options.dataMap = refinedMap(in.real(2), chosen.dataRefinement);
    }
    std::ostream nowhere(nullptr);
    if (chosen.silent != 0) {
        options.writeProgress = false;
        options.log = &nowhere;
    }
    std::atomic<bool> stop{false};
    if (chosen.stop != nullptr) {
        askAfterEachStep(options,
                         [&stop, &chosen] { stop = stop || chosen.stop(chosen.user) != 0; });
        options.stop = &stop;
    }
    const RowVectorXd ret =
        reconstruct(in.scalar(0), in.scalar(1), in.real(2), in.scalar(3), in.scalar(4), options);
    return newHandle(Array(MatrixXd(ret)));
}

}  // extern "C"
