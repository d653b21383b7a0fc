#include "korvane/runs/contrast_hopping.h"

#include "korvane/methods/born.h"
#include "korvane/methods/contrast_source.h"
#include "korvane/methods/mesh_resampling.h"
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

// The permittivities eps of a from x from mesh on a to x to one, their real and imaginary parts
// each carried as a map.
VectorXcd onMesh(const VectorXcd& eps, Index from, Index to) {
    if (from == to) {
        return eps;
    }
    const VectorXd re = resampleMaps(eps.real(), from, to), im = resampleMaps(eps.imag(), from, to);
    return re.cast<cdouble>() + cdouble(0, 1) * im.cast<cdouble>();
}

}  // namespace

bool isContrastMethod(Method method) {
    return method == Method::born || method == Method::bornIterative || method == Method::csi ||
           method == Method::mrCsi || method == Method::som;
}

bool hasTeForm(Method method) {
    return method == Method::csi || method == Method::mrCsi;
}

void requireTeForm(Method method) {
    if (method == Method::backpropagation || method == Method::linearSampling) {
        throw Error(
            "backpropagation and lsm have no TE form: TE data are inverted by gauss-newton, dbim, "
            "csi or mr-csi");
    }
    if (isContrastMethod(method) && !hasTeForm(method)) {
        throw Error(
            "born, bim and som have no TE form: TE data are inverted by gauss-newton, dbim, csi or "
            "mr-csi");
    }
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

namespace {

void checkHop(const std::vector<PolarisationFrequencies>& polarisations, Method method) {
    const std::vector<FrequencyModel>& models = polarisations.front().models;
    for (const PolarisationFrequencies& p : polarisations) {
        if (p.models.empty() || p.fields.size() != p.models.size() ||
            p.models.size() != models.size()) {
            throw Error(
                "the contrast methods need one measured field for each of their frequencies");
        }
    }
    if (method == Method::born && models.size() > 1) {
        throw Error(
            "born is linear and takes one frequency; bim, csi, mr-csi and som hop through "
            "several");
    }
    if (polarisations.size() > 1 && method != Method::csi && method != Method::mrCsi) {
        throw Error(
            "born, bim and som invert one polarisation at a time; csi and mr-csi invert TM and "
            "TE together");
    }
}

// Frequency f of every polarisation by the method.
ContrastResult runOnPolarisations(const std::vector<PolarisationFrequencies>& polarisations,
                                  std::size_t f, const ContrastOptions& options, Method method) {
    if (polarisations.size() == 1) {
        return runContrastMethod(*polarisations.front().models[f].model,
                                 polarisations.front().fields[f], options, method);
    }
    std::vector<PolarisationData> data;
    for (const PolarisationFrequencies& p : polarisations) {
        data.push_back({ContrastModel(*p.models[f].model), p.fields[f]});
    }
    return method == Method::csi ? contrastSourceInversion(data, options)
                                 : multiplicativeContrastSourceInversion(data, options);
}

}  // namespace

ContrastResult hopContrastMethod(const std::vector<FrequencyModel>& models,
                                 const std::vector<MatrixXcd>& fields,
                                 const ContrastOptions& options, Method method,
                                 const std::function<void(std::size_t)>& onFrequency,
                                 const std::vector<std::optional<double>>& noiseLevels) {
    return hopContrastMethod({{models, fields}}, options, method, onFrequency, noiseLevels);
}

ContrastResult hopContrastMethod(const std::vector<PolarisationFrequencies>& polarisations,
                                 const ContrastOptions& options, Method method,
                                 const std::function<void(std::size_t)>& onFrequency,
                                 const std::vector<std::optional<double>>& noiseLevels) {
    if (polarisations.empty()) {
        throw Error("the contrast methods need one measured field for each of their frequencies");
    }
    checkHop(polarisations, method);
    const std::vector<FrequencyModel>& models = polarisations.front().models;
    ContrastOptions at = options;
    ContrastResult result;
    int done = 0;  // iterations run at the frequencies below
    int ran = 0;   // at this one
    double lastScale = 1;
    Index lastMesh = models.front().model->scene().n;
    Index mesh = lastMesh;  // of the frequency being run
    const Index lastModelsMesh = models.back().model->scene().n;
    at.onIteration = [&](const IterationReport& report, const VectorXcd& eps) {
        ran = report.iteration;
        if (options.onIteration) {
            IterationReport numbered = report;
            numbered.iteration += done;
            options.onIteration(numbered, onMesh(eps, mesh, lastModelsMesh));
        }
    };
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
        if (!noiseLevels.empty()) {
            at.noiseLevel = noiseLevels[f];
        }
        if (f > 0) {
            at.start = onMesh(withLossScaled(result.eps, scale / lastScale), lastMesh,
                              models[f].model->scene().n);
        }
        ran = 0;
        mesh = models[f].model->scene().n;
        result = runOnPolarisations(polarisations, f, at, method);
        done += ran;
        lastScale = scale;
        lastMesh = models[f].model->scene().n;
        if (result.stopped) {
            break;
        }
    }
    // On the last frequency's mesh, the run's, even where a stop ended the hop below it.
    result.eps = onMesh(withLossScaled(result.eps, 1.0 / lastScale), lastMesh, lastModelsMesh);
    result.iterations = done;
    return result;
}

}  // namespace korvane
