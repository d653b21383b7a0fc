// The analytic TE solution for homogeneous circular cylinders: the series of H_z (the cylinder
// series with H_z and (1/eps) dH_z/drho continuous at the edge) and the electric field in the
// plane that it gives outside the cylinders, E = (1/(j k0)) grad H_z x z^, in units of eta0 H.
#pragma once

#include "cylinder_series.h"

namespace korvane::cylinder {

// M x V, E_theta of the TE series at the scene's receivers under its transmitters.
inline MatrixXcd teSeriesAtReceivers(const PhysicalScene& scene,
                                     const std::vector<Cylinder>& cylinders) {
    MatrixXcd series(scene.receivers(), scene.transmitters());
    for (Index v = 0; v < series.cols(); ++v) {
        const Eigen::VectorXcd s = scatteredCoefficients(
            scene.k0, cylinders, scene.layout.transmitters[static_cast<std::size_t>(v)],
            Polarisation::te);
        for (Index m = 0; m < series.rows(); ++m) {
            series(m, v) = alongCircle(scene.xr(m), scene.yr(m))
                               .cast<cdouble>()
                               .dot(teFieldOf(s, scene.k0, cylinders, scene.xr(m), scene.yr(m)));
        }
    }
    return series;
}

// ||E_model - E_series|| / ||E_series|| of E_theta over every receiver and transmitter.
inline double teSeriesError(const std::vector<Cylinder>& cylinders, Index n,
                            const PhysicalSettings& settings) {
    const TeModel model(makePhysicalScene(settings, n));
    const MatrixXcd series = teSeriesAtReceivers(model.scene(), cylinders);
    return (model.field(cylinderMap(model.scene(), cylinders)) - series).norm() / series.norm();
}

}  // namespace korvane::cylinder
