// The analytic solution for a homogeneous dielectric cylinder under a TM plane wave (time
// dependence exp(j omega t)) and the maps that hold a disc's area fraction in each cell: what the
// physical model is checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "korvane/model/physical_model.h"

namespace korvane::cylinder {

using std::numbers::pi;
constexpr cdouble j(0.0, 1.0);

struct Cylinder {
    double eps, radius, cx, cy;
};

inline double besselJ(int n, double x) {
    return std::cyl_bessel_j(static_cast<double>(n), x);
}

// H_n^(2)(x) = J_n(x) - j Y_n(x)
inline cdouble hankel(int n, double x) {
    return {besselJ(n, x), -std::cyl_neumann(static_cast<double>(n), x)};
}

// Z_n'(x) = (Z_{n-1}(x) - Z_{n+1}(x)) / 2, for n >= 1; Z_0' = -Z_1.
template <class F>
auto derivative(const F& z, int n, double x) {
    return n == 0 ? -z(1, x) : (z(n - 1, x) - z(n + 1, x)) / 2.0;
}

// The incident wave exp(-j k0 rho cos(phi - phi_v)) = sum_n j^-n J_n(k0 rho) e^{j n (phi - phi_v)}
// scatters outside the cylinder as sum_n j^-n a_n H_n^(2)(k0 rho) e^{j n (phi - phi_v)}; inside,
// the field is sum_n j^-n c_n J_n(k1 rho) e^{...}, k1 = k0 sqrt(eps). E and dE/drho continuous at
// rho = a give
//   a_n = (k1 J_n'(k1 a) J_n(k0 a) - k0 J_n(k1 a) J_n'(k0 a))
//       / (k0 J_n(k1 a) H_n'(k0 a) - k1 J_n'(k1 a) H_n(k0 a)),   a_-n = a_n.
inline cdouble coefficient(int n, double k0, const Cylinder& c) {
    const double k1 = k0 * std::sqrt(c.eps);
    const double x0 = k0 * c.radius;
    const double x1 = k1 * c.radius;
    const double j1 = besselJ(n, x1);
    const double dj1 = derivative(besselJ, n, x1);
    return (k1 * dj1 * besselJ(n, x0) - k0 * j1 * derivative(besselJ, n, x0)) /
           (k0 * j1 * derivative(hankel, n, x0) - k1 * dj1 * hankel(n, x0));
}

// The scattered field at (x, y) under the plane wave of angle phi, whose phase at the cylinder's
// centre is exp(-j k0 (cx cos phi + cy sin phi)).
inline cdouble seriesField(double k0, const Cylinder& c, double phi, double x, double y) {
    const double rho = std::hypot(x - c.cx, y - c.cy);
    const double theta = std::atan2(y - c.cy, x - c.cx) - phi;
    cdouble sum = coefficient(0, k0, c) * hankel(0, k0 * rho);
    cdouble jn = 1.0;  // j^-n
    for (int n = 1; n <= 40; ++n) {
        jn /= j;
        sum += 2.0 * jn * coefficient(n, k0, c) * hankel(n, k0 * rho) * std::cos(n * theta);
    }
    return std::polar(1.0, -k0 * (c.cx * std::cos(phi) + c.cy * std::sin(phi))) * sum;
}

// sqrt(r^2 - x^2), zero outside [-r, r].
inline double halfChord(double r, double x) {
    return std::sqrt(std::max(0.0, r * r - x * x));
}

// The integral of sqrt(r^2 - x^2): (x sqrt(r^2 - x^2) + r^2 asin(x / r)) / 2.
inline double halfChordIntegral(double r, double x) {
    x = std::clamp(x, -r, r);
    return (x * halfChord(r, x) + r * r * std::asin(x / r)) / 2.0;
}

// The area of the disc of radius r at the origin inside [x0, x1] x [y0, y1]: the integral over x
// of the overlap of [-s, s], s = sqrt(r^2 - x^2), with [y0, y1], exact on each piece between the
// points where s meets |y0| or |y1| or the disc's edge.
inline double discArea(double r, double x0, double x1, double y0, double y1) {
    std::vector<double> cuts = {x0, x1};
    for (const double y : {y0, y1}) {
        if (std::abs(y) < r) {
            const double x = halfChord(r, y);
            cuts.push_back(x);
            cuts.push_back(-x);
        }
    }
    cuts.push_back(r);
    cuts.push_back(-r);
    std::sort(cuts.begin(), cuts.end());
    double area = 0.0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double p = std::max(cuts[k], x0);
        const double q = std::min(std::min(cuts[k + 1], x1), r);
        if (q <= std::max(p, -r)) {
            continue;
        }
        const double lo = std::max(p, -r);
        const double mid = (lo + q) / 2.0;
        const double s = halfChord(r, mid);
        if (std::min(y1, s) <= std::max(y0, -s)) {
            continue;
        }
        const double chord = halfChordIntegral(r, q) - halfChordIntegral(r, lo);
        const double top = s < y1 ? chord : y1 * (q - lo);
        const double bottom = -s > y0 ? -chord : y0 * (q - lo);
        area += top - bottom;
    }
    return area;
}

// eps_cell = 1 + (eps - 1) (the share of the cell inside the disc), in the cell order.
inline VectorXd cylinderMap(const PhysicalScene& scene, const Cylinder& c) {
    VectorXd eps(scene.cells());
    const double h = scene.d / 2.0;
    for (Index cell = 0; cell < scene.cells(); ++cell) {
        const double x = scene.xn(cell) - c.cx;
        const double y = scene.yn(cell) - c.cy;
        const double share = discArea(c.radius, x - h, x + h, y - h, y + h) / (scene.d * scene.d);
        eps(cell) = 1.0 + (c.eps - 1.0) * share;
    }
    return eps;
}

// Domain 1.2 wavelengths, receivers at 3 wavelengths.
inline PhysicalSettings cylinderSettings(Index incidences, Index receivers = 32) {
    return {.wavelength = 1.0,
            .side = 1.2,
            .radius = 3.0,
            .incidences = incidences,
            .receivers = receivers};
}

// M x V, the series at the scene's receivers under its incidences.
inline MatrixXcd seriesAtReceivers(const PhysicalScene& scene, const Cylinder& c) {
    MatrixXcd series(scene.settings.receivers, scene.settings.incidences);
    for (Index v = 0; v < series.cols(); ++v) {
        for (Index m = 0; m < series.rows(); ++m) {
            series(m, v) = seriesField(scene.k0, c, scene.angles(v), scene.xr(m), scene.yr(m));
        }
    }
    return series;
}

// ||E_model - E_series|| / ||E_series|| over every receiver and incidence.
inline double seriesError(const Cylinder& c, Index n, Index incidences) {
    const PhysicalModel model(makePhysicalScene(cylinderSettings(incidences), n));
    const MatrixXcd series = seriesAtReceivers(model.scene(), c);
    return (model.field(cylinderMap(model.scene(), c)) - series).norm() / series.norm();
}

}  // namespace korvane::cylinder
