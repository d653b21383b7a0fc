#include "korvane/runs/quality_metrics.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "korvane/routines/einc.h"
#include "korvane/specified_model/forward_model.h"
#include "korvane/specified_model/scene.h"

namespace korvane {

namespace {

// ||Es(ret) - Es(true)||_F / ||Es(true)||_F over all receivers and incidences.
double dataMisfit(const Scene& scene, const RowVectorXd& ret) {
    const MatrixXcd eincNv = einc(scene.v, scene.nx, scene.ny, scene.xin, scene.yin, scene.vinc);
    const ForwardModel model(scene, eincNv);
    const MatrixXcd measured = model.scatteredField(scene.tmn);
    const MatrixXcd fitted = model.scatteredField(ret.transpose());
    return (fitted - measured).norm() / measured.norm();
}

// Mean of |ret - true| / true over the cells that `take` selects, in percent; NaN for none.
template <typename Select>
double meanRelativeErrorPercent(const VectorXd& trueMap, const VectorXd& ret, Select take) {
    double sum = 0;
    Index count = 0;
    for (Index k = 0; k < trueMap.size(); ++k) {
        if (take(trueMap(k))) {
            sum += std::abs(ret(k) - trueMap(k)) / trueMap(k);
            ++count;
        }
    }
    return count > 0 ? 100.0 * sum / static_cast<double>(count)
                     : std::numeric_limits<double>::quiet_NaN();
}

std::string percentText(double value) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %%", value);
    return text;
}

// The cells at or above the middle of the map's range; none for a uniform map.
Eigen::Array<bool, Eigen::Dynamic, 1> objectCells(const VectorXd& map) {
    const double low = map.minCoeff(), high = map.maxCoeff();
    if (!(high > low)) {
        return Eigen::Array<bool, Eigen::Dynamic, 1>::Constant(map.size(), false);
    }
    return map.array() >= low + 0.5 * (high - low);
}

// The mean of the centres of the object's cells, cell k at column k % n and row k / n.
Eigen::Vector2d centroid(const Eigen::Array<bool, Eigen::Dynamic, 1>& object, Index n,
                         double side) {
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    for (Index k = 0; k < object.size(); ++k) {
        if (object(k)) {
            sum +=
                Eigen::Vector2d(static_cast<double>(k % n) + 0.5, static_cast<double>(k / n) + 0.5);
        }
    }
    return sum * (side / static_cast<double>(n)) / static_cast<double>(object.count());
}

// The permittivity errors over all cells, the object's (true value above 1) and the background's.
QualityMetrics permittivityErrors(const VectorXd& trueMap, const VectorXd& result) {
    QualityMetrics q;
    q.errorPercent = meanRelativeErrorPercent(trueMap, result, [](double) { return true; });
    q.objectErrorPercent =
        meanRelativeErrorPercent(trueMap, result, [](double t) { return t > 1; });
    q.backgroundErrorPercent =
        meanRelativeErrorPercent(trueMap, result, [](double t) { return t <= 1; });
    return q;
}

}  // namespace

ObjectMetrics objectMetrics(const VectorXd& truth, const VectorXd& ret, Index n, double side) {
    if (truth.size() != n * n || ret.size() != n * n) {
        throw Error("objectMetrics: both maps must have " + std::to_string(n * n) + " cells");
    }
    if (!truth.allFinite() || !ret.allFinite()) {
        throw Error("objectMetrics: every value must be finite");
    }
    const auto trueObject = objectCells(truth), object = objectCells(ret);
    ObjectMetrics m;
    m.positionError = trueObject.any() && object.any()
                          ? (centroid(trueObject, n, side) - centroid(object, n, side)).norm()
                          : std::numeric_limits<double>::quiet_NaN();
    m.shapeErrorPercent =
        100.0 * static_cast<double>((trueObject != object).count()) / static_cast<double>(n * n);
    return m;
}

QualityMetrics assessReconstruction(double nMesh, double waveLength, double nMesurement,
                                    const MatrixXd& matPermittivity, const RowVectorXd& ret,
                                    Index incidences) {
    const Scene scene =
        makeScene(nMesh, waveLength, matPermittivity, nMesurement, static_cast<double>(incidences));
    if (ret.size() != scene.n) {
        throw Error("assessReconstruction: the reconstruction has " + std::to_string(ret.size()) +
                    " values, the mesh " + std::to_string(scene.n) + " cells");
    }
    // Both maps in the cell order: element k of matPermittivity, column-major, is cell k.
    const VectorXd trueMap = matPermittivity.reshaped();
    if (!(trueMap.array() > 0).all() || !trueMap.allFinite()) {
        throw Error("assessReconstruction: every true permittivity must be finite and above 0");
    }
    QualityMetrics q = permittivityErrors(trueMap, ret.transpose());
    q.dataMisfit = dataMisfit(scene, ret);
    return q;
}

std::string QualityMetrics::format() const {
    return "data misfit " + percentText(100.0 * dataMisfit) + ", permittivity error " +
           percentText(errorPercent) + " (object " + percentText(objectErrorPercent) +
           ", background " + percentText(backgroundErrorPercent) + ")";
}

QualityMetrics assessReconstruction(int nMesh, double waveLength, int nMesurement,
                                    const double* trueMap, const double* result, int incidences) {
    if (nMesh < 1 || trueMap == nullptr || result == nullptr) {
        throw Error("assessReconstruction: needs a mesh of at least one cell and both maps");
    }
    const Index n = static_cast<Index>(nMesh) * nMesh;
    return assessReconstruction(static_cast<double>(nMesh), waveLength,
                                static_cast<double>(nMesurement),
                                Eigen::Map<const MatrixXd>(trueMap, nMesh, nMesh),
                                Eigen::Map<const RowVectorXd>(result, n), incidences);
}

ObjectMetrics assessObject(int nMesh, double side, const double* trueMap, const double* result) {
    if (nMesh < 1 || trueMap == nullptr || result == nullptr) {
        throw Error("assessObject: needs a mesh of at least one cell and both maps");
    }
    const Index n = static_cast<Index>(nMesh) * nMesh;
    return objectMetrics(Eigen::Map<const VectorXd>(trueMap, n),
                         Eigen::Map<const VectorXd>(result, n), nMesh, side);
}

QualityMetrics assessPermittivity(int nMesh, const double* trueMap, const double* result) {
    if (nMesh < 1 || trueMap == nullptr || result == nullptr) {
        throw Error("assessPermittivity: needs a mesh of at least one cell and both maps");
    }
    const Index n = static_cast<Index>(nMesh) * nMesh;
    const Eigen::Map<const VectorXd> truth(trueMap, n), ret(result, n);
    if (!(truth.array() > 0).all() || !truth.allFinite()) {
        throw Error("assessPermittivity: every true permittivity must be finite and above 0");
    }
    if (!ret.allFinite()) {
        throw Error("assessPermittivity: every reconstructed value must be finite");
    }
    QualityMetrics q = permittivityErrors(truth, ret);
    q.dataMisfit = std::numeric_limits<double>::quiet_NaN();
    return q;
}

}  // namespace korvane
