#include "korvane/routines/ovrin.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>

#include "korvane/field_solver/noise.h"
#include "korvane/korvane.h"
#include "korvane/platform/progress_writer.h"
#include "korvane/platform/run_stop.h"
#include "korvane/routines/einc.h"
#include "korvane/routines/inti_pop.h"
#include "korvane/routines/move.h"
#include "korvane/routines/value_compare.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"

namespace korvane {

namespace {

constexpr Index kNind = 10;
constexpr double kLower = 1.0;
constexpr double kUpper = 4.0;
constexpr double kThreshold = 0.0001;
constexpr double kStagnantValue = 0.001;
constexpr double kStagnantPerCell = 0.001;
constexpr int kStagnantGenerations = 50;

double processCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Row 1 the lower bound, row 2 the upper bound of every cell.
MatrixXd bounds(Index n) {
    MatrixXd fieldDR(2, n);
    fieldDR.row(0).setConstant(kLower);
    fieldDR.row(1).setConstant(kUpper);
    return fieldDR;
}

// sum(|a - b|), where a 1 x 1 operand is taken against every element of the other.
double sumAbsDifference(const RowVectorXd& a, const RowVectorXd& b) {
    if (a.size() == 1) {
        return (b.array() - a(0)).abs().sum();
    }
    if (b.size() == 1) {
        return (a.array() - b(0)).abs().sum();
    }
    return (a - b).cwiseAbs().sum();
}

bool stopAsked(const StopRequestScope& requests, const DriverOptions& options) {
    return requests.requested() || (options.stop != nullptr && options.stop->load());
}

void printSummaryHead(std::ostream& out, double i, double globleBestValue) {
    out.precision(17);
    out << "i = " << i << "\n\ngloble_best_value = " << globleBestValue << "\n\n";
}

void printRet(std::ostream& out, const RowVectorXd& ret) {
    out << "ret =\n";
    for (Index k = 0; k < ret.size(); ++k) {
        out << "  " << ret(k) << "\n";
    }
    out << std::endl;
}

}  // namespace

RowVectorXd ovrin(double nMesh, double waveLength, const MatrixXd& matPermittivity, double nIter,
                  double nMesurement, const DriverOptions& options) {
    const auto cputime = options.cputime ? options.cputime : processCpuSeconds;
    std::ostream& out = options.log != nullptr ? *options.log : std::cout;
    const StopRequestScope requests;

    const Scene scene = makeScene(nMesh, waveLength, matPermittivity, nMesurement,
                                  static_cast<double>(options.incidences));
    const MatrixXcd eincNv = einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
    const ForwardModel model(scene, eincNv);
    const MatrixXcd escatMv = options.snrDb
                                  ? addNoise(model.scatteredField(scene.tmn), *options.snrDb)
                                  : model.scatteredField(scene.tmn);

    const double nstart = nIter;
    const MatrixXd fieldDR = bounds(scene.n);
    MatrixXd pop = inti_pop(kNind, fieldDR);

    double i = 1;
    double globleBestValue = 1000;
    std::optional<RowVectorXd> globleBestElement;
    RowVectorXd cbestP, cbestN;
    double cbest = 1000;
    const double cbestValue = kStagnantPerCell * static_cast<double>(scene.n);
    int cbestFlag = 0;
    int cbestT = 0;
    double t = cputime();

    while (i < nstart && globleBestValue > kThreshold && cbestFlag != 1 &&
           !(i > 1 && stopAsked(requests, options))) {
        const VectorXd value = model.scores(pop, escatMv);
        const Ranked ranked = value_compare(value);
        const RowVectorXd candidate = pop.row(ranked.bestElement - 1);

        if (i == 1) {
            globleBestValue = ranked.best;
            globleBestElement = candidate;
            cbestP = RowVectorXd::Constant(1, ranked.best);
            cbestN = cbestP;
        } else {
            globleBestValue = std::fmin(globleBestValue, ranked.best);
            if (globleBestValue == ranked.best) {
                globleBestElement = candidate;
                cbestP = cbestN;
                cbestN = candidate;
            }
        }
        cbest = sumAbsDifference(cbestN, cbestP);
        if (options.onGeneration) {
            options.onGeneration({static_cast<int>(i), ranked.best, globleBestValue});
        }

        if (cbest < cbestValue && globleBestValue < kStagnantValue) {
            cbestT = cbestT + 1;
            if (cbestT == kStagnantGenerations) {
                cbestFlag = 1;
            }
        } else {
            cbestT = 0;
        }

        const double e = cputime() - t;
        if (e > 1 || e < 0) {
            t = cputime();
            if (options.writeProgress) {
                writeProgressFile(*globleBestElement);
            }
        }

        pop = move(candidate, kNind, fieldDR);
        i = i + 1;
    }

    printSummaryHead(out, i, globleBestValue);
    if (!globleBestElement) {
        out.flush();
        raiseUndefined("ovrin", "globle_best_element", VariableKind::local);
    }
    printRet(out, *globleBestElement);
    return *globleBestElement;
}

Outputs ovrinBody(const Inputs& in, int) {
    const double nMesh = in.scalar(0);
    const double waveLength = in.scalar(1);
    const MatrixXd& matPermittivity = in.real(2);
    const double nIter = in.scalar(3);
    const double nMesurement = in.scalar(4);
    return {Array(MatrixXd(ovrin(nMesh, waveLength, matPermittivity, nIter, nMesurement)))};
}

}  // namespace korvane

extern "C" {

mxArray* mlfOvrin(mxArray* nMesh, mxArray* waveLength, mxArray* matPermittivity, mxArray* nIter,
                  mxArray* nMesurement, mxArray* matTmpRet) {
    return korvane::callC(korvane::routine("ovrin"), {},
                          {nMesh, waveLength, matPermittivity, nIter, nMesurement, matTmpRet});
}

void mlxOvrin(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    korvane::callGeneric(korvane::routine("ovrin"), nlhs, plhs, nrhs, prhs);
}

}  // extern "C"
