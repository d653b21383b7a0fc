#include "korvane/reconstruction/reconstruct.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>

#include "korvane/specified_model/forward_model.h"
#include "korvane/field_solver/noise.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/specified_model/scene.h"
#include "korvane/platform/progress_writer.h"
#include "korvane/platform/run_stop.h"
#include "korvane/reconstruction/first_order_model.h"
#include "korvane/routines/einc.h"

namespace korvane {

namespace {

std::ostream& logOf(const RunOptions& options) {
    return options.log != nullptr ? *options.log : std::cout;
}

double processCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// A stop request belongs to one run: one left over from an earlier run is dropped when the run
// starts, and the request is cleared when the run is over, however it ends.
struct StopRequestClearer {
    StopRequestClearer() { clearStopRequest(); }
    StopRequestClearer(const StopRequestClearer&) = delete;
    StopRequestClearer& operator=(const StopRequestClearer&) = delete;
    ~StopRequestClearer() { clearStopRequest(); }
};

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

// The field to invert and the model to invert it on.
struct Problem {
    MatrixXcd measured;
    std::unique_ptr<LinearisedModel> model;
};

MatrixXcd withNoise(const MatrixXcd& field, const RunOptions& options) {
    return options.snrDb ? addNoise(field, *options.snrDb) : field;
}

// The measurement as the search makes it: the field of the true map, with noise drawn from the
// library's random numbers when a signal-to-noise ratio is given.
Problem specifiedProblem(const Scene& scene, const RunOptions& options) {
    const MatrixXcd eincNv = einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
    const ForwardModel forward(scene, eincNv);
    return {withNoise(forward.scatteredField(scene.tmn), options),
            std::make_unique<FirstOrderModel>(scene, eincNv)};
}

// The physical model measures the data map on its own mesh (the true map when there is none);
// the inversion runs on the true map's mesh. A map laid out as matPermittivity is in the cell
// order when read column by column.
MatrixXcd physicalMeasurement(const Scene& scene, const MatrixXd& matPermittivity,
                              const RunOptions& options) {
    const MatrixXd& data = options.dataMap ? *options.dataMap : matPermittivity;
    if (data.rows() != data.cols() || data.rows() < 1) {
        throw Error("the data map must be square, not " + std::to_string(data.rows()) + " x " +
                    std::to_string(data.cols()));
    }
    const PhysicalModel fine(makePhysicalScene(
        physicalSettings(scene.wl, static_cast<double>(scene.m), options), data.rows()));
    const Scattering s = fine.scatter(VectorXd(data.reshaped()));
    char residual[16];
    std::snprintf(residual, sizeof residual, "%.1e", s.solve.residual);
    logOf(options) << "scattering equation: " << s.solve.iterations
                   << " BiCGSTAB iterations, relative residual " << residual << std::endl;
    return withNoise(s.measured, options);
}

Problem physicalProblem(const Scene& scene, const MatrixXd& matPermittivity,
                        const RunOptions& options) {
    return {physicalMeasurement(scene, matPermittivity, options),
            std::make_unique<PhysicalModel>(makePhysicalScene(
                physicalSettings(scene.wl, static_cast<double>(scene.m), options), scene.nx))};
}

Scene sceneOf(double nMesh, double waveLength, const MatrixXd& matPermittivity, double nMesurement,
              const RunOptions& options) {
    return makeScene(nMesh, waveLength, matPermittivity, nMesurement,
                     static_cast<double>(options.incidences));
}

RowVectorXd reconstructByGaussNewton(double nMesh, double waveLength,
                                     const MatrixXd& matPermittivity, double nIter,
                                     double nMesurement, const RunOptions& options) {
    const auto cputime = options.cputime ? options.cputime : processCpuSeconds;
    std::ostream& out = logOf(options);
    const StopRequestClearer clearer;

    GaussNewtonOptions gn;
    gn.regularization = options.regularization;
    gn.lambda = options.lambda;
    gn.maxIterations = iterationLimit(nIter);
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    const Problem problem = options.model == Model::physical
                                ? physicalProblem(scene, matPermittivity, options)
                                : specifiedProblem(scene, options);
    if (options.model == Model::physical) {
        gn.upper = options.upper;
    }
    if (options.snrDb) {
        gn.noiseLevel = noiseLevel(*options.snrDb);
    }

    double t = cputime();
    gn.onIteration = [&](const IterationReport& report, const VectorXd& map) {
        if (options.onIteration) {
            options.onIteration(report);
        }
        const double e = cputime() - t;
        if (options.writeProgress && (e > 1 || e < 0)) {
            t = cputime();
            writeProgressFile(map.transpose());
        }
    };
    gn.stop = [&options] {
        return stopRequested() || (options.stop != nullptr && options.stop->load());
    };
    const GaussNewtonResult result = gaussNewton(*problem.model, problem.measured, gn);
    if (options.writeProgress) {
        writeProgressFile(result.t.transpose());
    }
    printSummary(out, result);
    return result.t.transpose();
}

}  // namespace

PhysicalSettings physicalSettings(double waveLength, double nMesurement,
                                  const RunOptions& options) {
    PhysicalSettings settings;
    settings.wavelength = waveLength;
    settings.side = options.side.value_or(waveLength);
    settings.radius = options.radius.value_or(3.0 * waveLength);
    settings.incidences = options.incidences;
    settings.receivers = static_cast<Index>(nMesurement);
    settings.upper = options.upper;
    return settings;
}

MatrixXcd synthesiseMeasurement(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                                double nMesurement, const RunOptions& options) {
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
    return options.model == Model::physical ? physicalMeasurement(scene, matPermittivity, options)
                                            : specifiedProblem(scene, options).measured;
}

double physicalDataMisfit(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                          double nMesurement, const RowVectorXd& ret, const RunOptions& options) {
    const Scene scene = sceneOf(nMesh, waveLength, matPermittivity, nMesurement, options);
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

RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options) {
    if (options.model == Model::physical && options.method != Method::gaussNewton) {
        throw Error("the physical model is inverted by Gauss-Newton only");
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
