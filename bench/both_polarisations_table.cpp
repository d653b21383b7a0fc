// Prints how near Gauss-Newton comes to the true map from TM data alone, TE data alone and both
// together (invertBothPolarisations), on the cylinder series in the laboratory's layouts with
// complex white noise of a given relative level, over several noise seeds: the mean and the
// spread (smallest, largest) of the map's relative error ||eps - eps_true|| / ||eps_true - 1||,
// and what the true map leaves of each polarisation's data on the mesh (the model's own error).
// Usage: both_polarisations_table [SEEDS [ROWS]], ROWS one of all, series, foam (all by default).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korvane/runs/measurement_inversion.h"
#include "tests/korvane/cylinder_series.h"

namespace korvane::cylinder {
namespace {

// A campaign's layout: line sources and receivers on circles about the domain's centre, the
// receivers from 60 to 300 degrees away from each source measuring.
struct Layout {
    int transmitters, receivers;
    double transmitterRadius, receiverRadius;
    std::vector<double> frequencies;  // Hz
    double side;                      // of the domain, m
};

struct Row {
    std::string target;
    std::vector<Cylinder> cylinders;
    Layout layout;
    Index n;
    double noise;  // ||noise|| / ||d|| at each frequency
};

// The 2001 campaign's radii, 12 of its 36 sources and 36 of its 72 receivers, 3 and 5 GHz.
const Layout kSeriesLayout{12, 36, 0.72, 0.76, {3e9, 5e9}, 0.1};
// The 2005 campaign's: 8 sources every 45 degrees and 360 receivers every degree on 1.67 m,
// 2 to 6 GHz of its 2 to 10.
const Layout kLayout2005{8, 360, 1.67, 1.67, {2e9, 3e9, 4e9, 5e9, 6e9}, 0.15};

const std::vector<Cylinder> kDisc{{2.0, 0.015, 0.01, -0.005}};
const std::vector<Cylinder> kPair{{2.5, 0.012, -0.02, 0.0}, {1.6, 0.015, 0.02, 0.01}};
// A foam disc of 1.45, radius 40 mm, and a plastic one of 3, radius 15.5 mm, touching it.
const std::vector<Cylinder> kFoamAndPlastic{{1.45, 0.04, 0.0, 0.0}, {3.0, 0.0155, -0.0555, 0.0}};

std::vector<Row> seriesRows() {
    std::vector<Row> rows;
    for (const double noise : {0.02, 0.05}) {
        for (const Index n : {24, 32, 48, 64}) {
            rows.push_back({"disc 2, r 15 mm", kDisc, kSeriesLayout, n, noise});
        }
        for (const Index n : {24, 32, 48, 64}) {
            rows.push_back({"discs 2.5 and 1.6", kPair, kSeriesLayout, n, noise});
        }
    }
    return rows;
}

std::vector<Row> foamRows() {
    std::vector<Row> rows;
    for (const double noise : {0.02, 0.05}) {
        for (const Index n : {32, 64}) {
            rows.push_back({"foam 1.45 and plastic 3", kFoamAndPlastic, kLayout2005, n, noise});
        }
    }
    return rows;
}

Measurement seriesMeasurement(const Row& row, Polarisation polarisation) {
    const Layout& l = row.layout;
    return laboratoryMeasurement(row.cylinders, l.transmitters, l.receivers, l.frequencies,
                                 polarisation, l.transmitterRadius, l.receiverRadius);
}

// The measurement with complex white noise on its measured values, ||noise|| = level ||d|| at
// each frequency.
Measurement withNoise(Measurement m, double level, std::mt19937& engine) {
    std::normal_distribution<double> normal;
    for (std::size_t f = 0; f < m.fields.size(); ++f) {
        MatrixXcd noise = MatrixXcd::Zero(m.fields[f].rows(), m.fields[f].cols());
        for (Index v = 0; v < noise.cols(); ++v) {
            for (Index r = 0; r < noise.rows(); ++r) {
                if (m.measured[f](r, v)) {
                    noise(r, v) = {normal(engine), normal(engine)};
                }
            }
        }
        m.fields[f] += noise * (level * m.fields[f].norm() / noise.norm());
    }
    return m;
}

double mapError(const VectorXd& eps, const VectorXd& truth) {
    return (eps - truth).norm() / (truth.array() - 1.0).matrix().norm();
}

// ||F(eps_true) - d|| / ||d|| over the measured values of the last frequency: the model's own
// error on the run's mesh.
double trueMapMisfit(const Measurement& m, const MeasurementRun& run, const VectorXcd& truth) {
    const std::size_t f = m.frequencies.size() - 1;
    const PhysicalScene scene = measurementScene(m, f, run);
    const MatrixXcd field = m.polarisation == Polarisation::te ? TeModel(scene).field(truth)
                                                               : PhysicalModel(scene).field(truth);
    const MatrixXcd left = m.measured[f].select(field - m.fields[f], 0.0).matrix();
    return left.norm() / m.fields[f].norm();
}

struct Spread {
    std::vector<double> values;

    double mean() const {
        double sum = 0;
        for (const double v : values) {
            sum += v;
        }
        return sum / static_cast<double>(values.size());
    }
    std::string text() const {
        char out[64];
        std::snprintf(out, sizeof out, "%.3f (%.3f-%.3f)", mean(),
                      *std::min_element(values.begin(), values.end()),
                      *std::max_element(values.begin(), values.end()));
        return out;
    }
};

void printRow(const Row& row, int seeds) {
    const Measurement tm = seriesMeasurement(row, Polarisation::tm);
    const Measurement te = seriesMeasurement(row, Polarisation::te);
    const MeasurementRun run{
        .n = row.n, .side = row.layout.side, .noiseLevel = row.noise, .iterations = 5};
    const VectorXcd truth = cylinderMap(measurementScene(tm, 0, run), row.cylinders);
    Spread alone[2], both, bothMisfit[2];
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 engine(static_cast<unsigned>(seed));
        const Measurement noisyTm = withNoise(tm, row.noise, engine);
        const Measurement noisyTe = withNoise(te, row.noise, engine);
        alone[0].values.push_back(mapError(invertMeasurement(noisyTm, run).eps, truth.real()));
        alone[1].values.push_back(mapError(invertMeasurement(noisyTe, run).eps, truth.real()));
        const MeasurementResult joint = invertBothPolarisations(noisyTm, noisyTe, run);
        both.values.push_back(mapError(joint.eps, truth.real()));
        const std::size_t count = tm.frequencies.size();
        bothMisfit[0].values.push_back(joint.misfits[count - 1]);
        bothMisfit[1].values.push_back(joint.misfits[2 * count - 1]);
    }
    std::printf("| %s | %lld | %.0f %% | %s | %s | %s | %.3f / %.3f | %.3f / %.3f |\n",
                row.target.c_str(), static_cast<long long>(row.n), 100 * row.noise,
                alone[0].text().c_str(), alone[1].text().c_str(), both.text().c_str(),
                trueMapMisfit(tm, run, truth), trueMapMisfit(te, run, truth), bothMisfit[0].mean(),
                bothMisfit[1].mean());
    std::fflush(stdout);
}

}  // namespace
}  // namespace korvane::cylinder

int main(int argc, char** argv) {
    using namespace korvane::cylinder;
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string which = argc > 2 ? argv[2] : "all";
    std::vector<Row> rows;
    if (which == "all" || which == "series") {
        rows = seriesRows();
    }
    if (which == "all" || which == "foam") {
        const std::vector<Row> foam = foamRows();
        rows.insert(rows.end(), foam.begin(), foam.end());
    }
    std::printf(
        "%d seeds; map error mean (smallest-largest); the true map's misfit and the joint map's, "
        "TM / TE, at the highest frequency\n",
        seeds);
    std::printf("| target | cells | noise | TM | TE | both | truth leaves | both leave |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        printRow(row, seeds);
    }
}
