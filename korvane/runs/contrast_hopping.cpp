#include "korvane/runs/contrast_hopping.h"

#include "korvane/methods/born.h"
#include "korvane/methods/contrast_source.h"
#include "korvane/methods/subspace_optimisation.h"

namespace korvane {

namespace {

// eps' - j eps'' with eps'' scaled by `factor`.
VectorXcd withLossScaled(const VectorXcd& eps, double factor) {
    return eps.real().cast<cdouble>() + factor * eps.imag().cast<cdouble>() * cdouble(0, 1);
}

// As messages name it.
const char* contrastMethodName(Method method) {
    switch (method) {
        case Method::born:
            return "Born";
        case Method::bornIterative:
            return "BIM";
        case Method::csi:
            return "CSI";
        case Method::mrCsi:
            return "MR-CSI";
        default:
            return "SOM";
    }
}

}  // namespace

bool isContrastMethod(Method method) {
    return method == Method::born || method == Method::bornIterative || method == Method::csi ||
           method == Method::mrCsi || method == Method::som;
}

bool hasTeForm(Method method) {
    return method == Method::csi || method == Method::mrCsi;
}

ContrastResult runContrastMethod(const FieldModel& model, const MatrixXcd& measured,
                                 const ContrastOptions& options, Method method) {
    switch (method) {
        case Method::csi:
            return contrastSourceInversion(ContrastModel(model), measured, options);
        case Method::mrCsi:
            return multiplicativeContrastSourceInversion(ContrastModel(model), measured, options);
        default:
            break;
    }
    const PhysicalModel& tm = tmModelOf(model, contrastMethodName(method));
    switch (method) {
        case Method::born:
            return born(tm, measured, options);
        case Method::bornIterative:
            return bornIterative(tm, measured, options);
        default:
            return subspaceOptimisation(tm, measured, options);
    }
}

ContrastResult hopContrastMethod(const std::vector<FrequencyModel>& models,
                                 const std::vector<MatrixXcd>& fields,
                                 const ContrastOptions& options, Method method,
                                 const std::function<void(std::size_t)>& onFrequency) {
    if (models.empty() || fields.size() != models.size()) {
        throw Error("the contrast methods need one measured field for each of their frequencies");
    }
    if (method == Method::born && models.size() > 1) {
        throw Error(
            "born is linear and takes one frequency; bim, csi, mr-csi and som hop through "
            "several");
    }
    ContrastOptions at = options;
    ContrastResult result;
    int done = 0;  // iterations run at the frequencies below
    int ran = 0;   // at this one
    at.onIteration = [&](const IterationReport& report, const VectorXcd& eps) {
        ran = report.iteration;
        if (options.onIteration) {
            IterationReport numbered = report;
            numbered.iteration += done;
            options.onIteration(numbered, eps);
        }
    };
    double lastScale = 1;
    for (std::size_t f = 0; f < models.size(); ++f) {
        if (f > 0 && options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        if (onFrequency) {
            onFrequency(f);
        }
        const double scale = models[f].lossScale;
        at.upperLoss = options.upperLoss * scale;
        if (f > 0) {
            at.start = withLossScaled(result.eps, scale / lastScale);
        }
        ran = 0;
        result = runContrastMethod(*models[f].model, fields[f], at, method);
        done += ran;
        lastScale = scale;
        if (result.stopped) {
            break;
        }
    }
    result.eps = withLossScaled(result.eps, 1.0 / lastScale);
    result.iterations = done;
    return result;
}

}  // namespace korvane
