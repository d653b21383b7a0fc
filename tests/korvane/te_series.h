// The analytic TE solution for homogeneous circular cylinders: the series of H_z (the cylinder
// series with H_z and (1/eps) dH_z/drho continuous at the edge) and the electric field in the
// plane that it gives outside the cylinders, E = (1/(j k0)) grad H_z x z^, in units of eta0 H.
#pragma once

#include "cylinder_series.h"

namespace korvane::cylinder {

// E = (E_x, E_y) of the scattered H_z coefficients at (x, y), outside every cylinder: about a
// centre, grad H = sum_n s_n (k0 H_n'(k0 rho) rho^ + (j n / rho) H_n(k0 rho) theta^) e^{j n theta}.
inline Eigen::Vector2cd teFieldOf(const Eigen::VectorXcd& s, double k0,
                                  const std::vector<Cylinder>& cylinders, double x, double y) {
    Eigen::Vector2cd grad = Eigen::Vector2cd::Zero();
    for (std::size_t p = 0; p < cylinders.size(); ++p) {
        const double rho = std::hypot(x - cylinders[p].cx, y - cylinders[p].cy);
        const double theta = std::atan2(y - cylinders[p].cy, x - cylinders[p].cx);
        cdouble radial = 0, across = 0;
        for (int n = -kOrders; n <= kOrders; ++n) {
            const cdouble c = s(static_cast<Index>(p) * (2 * kOrders + 1) + n + kOrders) *
                              std::polar(1.0, n * theta);
            radial += c * k0 * derivative(hankel, n, k0 * rho);
            across += c * (j * static_cast<double>(n) / rho) * hankel(n, k0 * rho);
        }
        grad(0) += radial * std::cos(theta) - across * std::sin(theta);
        grad(1) += radial * std::sin(theta) + across * std::cos(theta);
    }
    return Eigen::Vector2cd(grad(1), -grad(0)) / (j * k0);
}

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
