#include "korvane/reconstruction/reconstruct.h"

#include <cmath>
#include <ctime>
#include <iostream>

#include "korvane/model/forward_model.h"
#include "korvane/model/noise.h"
#include "korvane/model/scene.h"
#include "korvane/platform/progress_writer.h"
#include "korvane/platform/run_stop.h"
#include "korvane/reconstruction/first_order_model.h"
#include "korvane/routines/einc.h"

namespace korvane {

namespace {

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

RowVectorXd reconstructByGaussNewton(double nMesh, double waveLength,
                                     const MatrixXd& matPermittivity, double nIter,
                                     double nMesurement, const RunOptions& options) {
    const auto cputime = options.cputime ? options.cputime : processCpuSeconds;
    std::ostream& out = options.log != nullptr ? *options.log : std::cout;
    const StopRequestClearer clearer;

    GaussNewtonOptions gn;
    gn.regularization = options.regularization;
    gn.lambda = options.lambda;
    gn.maxIterations = iterationLimit(nIter);
    const Scene scene = makeScene(nMesh, waveLength, matPermittivity, nMesurement,
                                  static_cast<double>(options.incidences));
    const MatrixXcd eincNv = einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
    // The measurement as the search makes it: the field of the true map, with noise drawn from
    // the library's random numbers when a signal-to-noise ratio is given.
    const ForwardModel forward(scene, eincNv);
    const MatrixXcd measured = options.snrDb
                                   ? addNoise(forward.scatteredField(scene.tmn), *options.snrDb)
                                   : forward.scatteredField(scene.tmn);
    if (options.snrDb) {
        gn.noiseLevel = noiseLevel(*options.snrDb);
    }
    const FirstOrderModel model(scene, eincNv);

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
    const GaussNewtonResult result = gaussNewton(model, measured, gn);
    if (options.writeProgress) {
        writeProgressFile(result.t.transpose());
    }
    printSummary(out, result);
    return result.t.transpose();
}

}  // namespace

RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options) {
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
