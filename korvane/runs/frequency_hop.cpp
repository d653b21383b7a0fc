#include "korvane/runs/frequency_hop.h"

#include <cmath>
#include <utility>

#include "korvane/methods/mesh_resampling.h"

namespace korvane {

namespace {

HopProblem hopProblem(FrequencyProblem&& problem) {
    return {std::move(problem.model), std::move(problem.data)};
}

// The noise level of a joint problem's data, each frequency's relative to its own norm:
// sqrt(sum_f delta_f^2 / F), when every frequency's is known.
std::optional<double> jointNoiseLevel(const std::vector<std::optional<double>>& levels) {
    double sum = 0;
    for (const std::optional<double>& level : levels) {
        if (!level) {
            return std::nullopt;
        }
        sum += *level * *level;
    }
    return std::sqrt(sum / static_cast<double>(levels.size()));
}

// alpha = F^H d / ||F||^2: the complex factor by which the field F of the map t, the one the
// model's last problem ended with, best meets the data d.
cdouble fittedFactor(const LinearisedModel& model, const VectorXd& t, const MatrixXcd& d) {
    const MatrixXcd field = model.fieldNearLast(t);
    const cdouble cross = field.conjugate().cwiseProduct(d).sum();
    return field.squaredNorm() > 0 ? cross / field.squaredNorm() : cdouble(1.0);
}

// What noise of relative level delta alone makes of a factor fitted to `values` complex values:
// kFactorSignificance standard deviations, delta / sqrt(values) each.
double factorUncertainty(double delta, Index values) {
    return kFactorSignificance * delta / std::sqrt(static_cast<double>(values));
}

}  // namespace

// The low frequencies of a laboratory file (1 GHz on a 64 x 64 mesh of 0.15 m has 64 cells per
// wavelength in eps 4) cost as much as the high ones on the full mesh, and tell no finer detail.
Index hopMesh(const HopFrequencies& frequencies, std::size_t f) {
    return f + 1 == frequencies.wavelengths.size()
               ? frequencies.n
               : meshForWavelength(frequencies.wavelengths[f], frequencies.side, frequencies.upper,
                                   frequencies.n);
}

HopProblems singleProblem(HopProblem problem) {
    const Index n = problem.model->side();
    return {.count = 1,
            .make = [problem = std::move(problem)](std::size_t) { return problem; },
            .n = n};
}

HopProblems hopProblems(HopFrequencies frequencies, std::vector<MatrixXcd> fields, bool lossy,
                        bool joint) {
    HopProblems problems{.count = joint ? 1 : fields.size(), .n = frequencies.n, .joint = joint};
    problems.make = [frequencies = std::move(frequencies), fields = std::move(fields), lossy,
                     joint](std::size_t f) {
        if (joint) {
            return hopProblem(std::move(
                frequencyProblems(modelsOnRunMesh(frequencies), fields, lossy, true).front()));
        }
        const FrequencyModel model = frequencies.modelOn(f, hopMesh(frequencies, f));
        return hopProblem(std::move(frequencyProblems({model}, {fields[f]}, lossy, false).front()));
    };
    return problems;
}

std::vector<FrequencyModel> modelsOnRunMesh(const HopFrequencies& frequencies) {
    std::vector<FrequencyModel> models;
    for (std::size_t f = 0; f < frequencies.wavelengths.size(); ++f) {
        models.push_back(frequencies.modelOn(f, frequencies.n));
    }
    return models;
}

HopResult hopGaussNewton(const HopProblems& problems, GaussNewtonOptions options,
                         const HopSettings& settings) {
    HopResult out;
    out.factors.assign(problems.count, 1.0);
    Index mesh = problems.n;  // of the problem being solved
    options.onIteration = [&](const IterationReport& report, const VectorXd& t) {
        if (settings.onIteration) {
            IterationReport numbered = report;
            numbered.iteration += out.iterations;
            settings.onIteration(numbered, resampleMaps(t, mesh, problems.n));
        }
    };
    const auto solve = [&](const HopProblem& problem, const MatrixXcd& data) {
        out.last = gaussNewtonAfter(*problem.model, data, options, mesh);
        options.heldLambda = out.last.heldLambda;
        out.iterations += out.last.iterations;
        out.stopped = out.last.reason == StopReason::stopped;
    };
    for (std::size_t f = 0; f < problems.count && !out.stopped; ++f) {
        if (settings.onFrequency) {
            settings.onFrequency(f);
        }
        const HopProblem problem = problems.make(f);
        if (settings.onMesh) {
            settings.onMesh(problem.model->side());
        }
        if (!settings.noiseLevels.empty()) {
            options.noiseLevel =
                problems.joint ? jointNoiseLevel(settings.noiseLevels) : settings.noiseLevels[f];
        }
        solve(problem, problem.data);
        if (out.stopped || !settings.fitFactors || problems.joint || !options.noiseLevel) {
            continue;
        }
        // The calibration's factor leaves an error common to a frequency's data (the antennas'
        // phase centres, the instrument's drift): where the map's field tells it apart from the
        // noise, the data are divided by it and the frequency's iterations run again from the map.
        const cdouble alpha = fittedFactor(*problem.model, out.last.t, problem.data);
        if (std::abs(alpha - 1.0) > factorUncertainty(*options.noiseLevel, problem.data.size())) {
            out.factors[f] = alpha;
            solve(problem, problem.data / alpha);
        }
    }
    out.last.t = resampleMaps(out.last.t, mesh, problems.n);
    return out;
}

}  // namespace korvane
