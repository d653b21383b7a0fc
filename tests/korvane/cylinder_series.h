// The analytic solution for homogeneous circular cylinders, lossless or lossy, under a TM plane
// wave or line source (time dependence exp(j omega t)), and the maps that hold the discs' area
// fractions in each cell: what the physical model is checked against. Several cylinders are
// solved by the multiple-scattering series, each cylinder's field expanded about the others'
// centres by Graf's addition theorem.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "korvane/physical_model/measurement.h"
#include "korvane/physical_model/physical_model.h"
#include "korvane/physical_model/te_model.h"

namespace korvane::cylinder {

using std::numbers::pi;

struct Cylinder {
    cdouble eps;  // eps' - j eps''
    double radius, cx, cy;
};

// The orders -kOrders .. kOrders of the cylinders' expansions.
constexpr int kOrders = 16;

// J_n(x), J_-n = (-1)^n J_n.
inline double besselJ(int n, double x) {
    const double sign = n < 0 && n % 2 != 0 ? -1.0 : 1.0;
    return sign * std::cyl_bessel_j(static_cast<double>(std::abs(n)), x);
}

// J_n(z) = (z/2)^n sum_k (-z^2/4)^k / (k! (n + k)!), for a complex z of modest size; J_-n =
// (-1)^n J_n.
inline cdouble besselJ(int n, cdouble z) {
    if (n < 0) {
        return (n % 2 == 0 ? 1.0 : -1.0) * besselJ(-n, z);
    }
    cdouble term = std::pow(z / 2.0, n) / std::tgamma(n + 1.0);
    cdouble sum = term;
    const cdouble q = -z * z / 4.0;
    for (int k = 1; k < 80; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(n + k));
        sum += term;
    }
    return sum;
}

// H_n^(2)(x) = J_n(x) - j Y_n(x), H_-n = (-1)^n H_n.
inline cdouble hankel(int n, double x) {
    const double sign = n < 0 && n % 2 != 0 ? -1.0 : 1.0;
    const double order = std::abs(n);
    return sign * cdouble{std::cyl_bessel_j(order, x), -std::cyl_neumann(order, x)};
}

// Z_n'(x) = (Z_{n-1}(x) - Z_{n+1}(x)) / 2.
template <class F, class X>
auto derivative(const F& z, int n, X x) {
    return (z(n - 1, x) - z(n + 1, x)) / 2.0;
}

// A field sum_n b_n J_n(k0 rho) e^{j n theta} about the centre scatters outside the cylinder as
// sum_n a_n b_n H_n^(2)(k0 rho) e^{j n theta}; inside, the field is sum_n c_n J_n(k1 rho) e^{...},
// k1 = k0 sqrt(eps). E and dE/drho continuous at rho = a give
//   a_n = (q J_n'(k1 a) J_n(k0 a) - k0 J_n(k1 a) J_n'(k0 a))
//       / (k0 J_n(k1 a) H_n'(k0 a) - q J_n'(k1 a) H_n(k0 a))
// with q = k1. In TE the field is H_z, continuous with (1/eps) dH_z/drho: q = k1 / eps.
inline cdouble coefficient(int n, double k0, const Cylinder& c,
                           Polarisation polarisation = Polarisation::tm) {
    const cdouble k1 = k0 * std::sqrt(c.eps);
    const cdouble q = polarisation == Polarisation::te ? k1 / c.eps : k1;
    const double x0 = k0 * c.radius;
    const cdouble x1 = k1 * c.radius;
    const auto jc = [](int order, cdouble z) { return besselJ(order, z); };
    const auto jr = [](int order, double x) { return besselJ(order, x); };
    const cdouble j1 = besselJ(n, x1);
    const cdouble dj1 = derivative(jc, n, x1);
    return (q * dj1 * besselJ(n, x0) - k0 * j1 * derivative(jr, n, x0)) /
           (k0 * j1 * derivative(hankel, n, x0) - q * dj1 * hankel(n, x0));
}

// The incident field about (cx, cy) as sum_n b_n J_n(k0 rho) e^{j n theta}:
//   a plane wave of angle phi: b_n = exp(-j k0 (cx cos phi + cy sin phi)) j^-n e^{-j n phi};
//   a line source at distance rho_t and angle theta_t from the centre,
//   -(j/4) H0^(2)(k0 |r - r_t|): b_n = -(j/4) H_n^(2)(k0 rho_t) e^{-j n theta_t}.
inline cdouble incidentCoefficient(int n, double k0, const Transmitter& t, double cx, double cy) {
    if (t.kind == Source::planeWave) {
        const cdouble phase =
            std::polar(1.0, -k0 * (cx * std::cos(t.angle) + cy * std::sin(t.angle)));
        return phase * std::pow(-j, n) * std::polar(1.0, -n * t.angle);
    }
    const double rho = std::hypot(t.x - cx, t.y - cy);
    const double theta = std::atan2(t.y - cy, t.x - cx);
    return -(j / 4.0) * hankel(n, k0 * rho) * std::polar(1.0, -n * theta);
}

// Graf's addition theorem: for |r - c_q| < |c_q - c_p|,
//   H_n(k0 rho_p) e^{j n theta_p} = sum_m H_{n-m}(k0 d) e^{j (n - m) alpha} J_m(k0 rho_q) e^{j m
//   theta_q}
// with (d, alpha) the polar form of c_q - c_p: the coefficient of order m at q.
inline cdouble translation(int n, int m, double k0, const Cylinder& from, const Cylinder& to) {
    const double d = std::hypot(to.cx - from.cx, to.cy - from.cy);
    const double alpha = std::atan2(to.cy - from.cy, to.cx - from.cx);
    return hankel(n - m, k0 * d) * std::polar(1.0, (n - m) * alpha);
}

// The scattered coefficients s_n^q of every cylinder under the transmitter: each cylinder
// scatters the incident field and the others' scattered fields,
//   s_m^q = a_m^q (b_m^q + sum_{p != q} sum_n s_n^p T_{nm}^{pq}),
// solved as one linear system. Entry q (2 kOrders + 1) + n + kOrders. In TE, of H_z.
inline Eigen::VectorXcd scatteredCoefficients(double k0, const std::vector<Cylinder>& cylinders,
                                              const Transmitter& t,
                                              Polarisation polarisation = Polarisation::tm) {
    const int orders = 2 * kOrders + 1;
    const auto size = static_cast<Index>(cylinders.size()) * orders;
    MatrixXcd system = MatrixXcd::Identity(size, size);
    Eigen::VectorXcd rhs(size);
    for (std::size_t q = 0; q < cylinders.size(); ++q) {
        for (int m = -kOrders; m <= kOrders; ++m) {
            const Index row = static_cast<Index>(q) * orders + m + kOrders;
            const cdouble a = coefficient(m, k0, cylinders[q], polarisation);
            rhs(row) = a * incidentCoefficient(m, k0, t, cylinders[q].cx, cylinders[q].cy);
            for (std::size_t p = 0; p < cylinders.size(); ++p) {
                for (int n = -kOrders; n <= kOrders && p != q; ++n) {
                    const Index column = static_cast<Index>(p) * orders + n + kOrders;
                    system(row, column) -= a * translation(n, m, k0, cylinders[p], cylinders[q]);
                }
            }
        }
    }
    return system.partialPivLu().solve(rhs);
}

// The scattered field at (x, y), outside every cylinder, from the coefficients.
inline cdouble fieldOf(const Eigen::VectorXcd& s, double k0, const std::vector<Cylinder>& cylinders,
                       double x, double y) {
    cdouble sum = 0;
    for (std::size_t p = 0; p < cylinders.size(); ++p) {
        const double rho = std::hypot(x - cylinders[p].cx, y - cylinders[p].cy);
        const double theta = std::atan2(y - cylinders[p].cy, x - cylinders[p].cx);
        for (int n = -kOrders; n <= kOrders; ++n) {
            sum += s(static_cast<Index>(p) * (2 * kOrders + 1) + n + kOrders) *
                   hankel(n, k0 * rho) * std::polar(1.0, n * theta);
        }
    }
    return sum;
}

// In TE, the electric field in the plane that the scattered H_z gives outside the cylinders,
// E = (1/(j k0)) grad H_z x z^, in units of eta0 H.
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

// The scattered field at (x, y) of one cylinder under the plane wave of angle phi.
inline cdouble seriesField(double k0, const Cylinder& c, double phi, double x, double y) {
    const std::vector<Cylinder> one{c};
    return fieldOf(scatteredCoefficients(k0, one, {Source::planeWave, phi}), k0, one, x, y);
}

// A laboratory-like measurement of the cylinders: `transmitters` line sources on a circle of
// 0.72 m, `receivers` receivers on one of 0.76 m (the 2001 campaign's; 1.67 m both in 2005),
// those from 60 to 300 degrees away from the source measuring, and the series' scattered field at
// each of the frequencies (Hz): E_z in TM, E_theta in TE.
inline Measurement laboratoryMeasurement(const std::vector<Cylinder>& cylinders, int transmitters,
                                         int receivers, const std::vector<double>& frequencies,
                                         Polarisation polarisation = Polarisation::tm,
                                         double transmitterRadius = 0.72,
                                         double receiverRadius = 0.76) {
    using std::numbers::pi;
    Measurement m;
    m.frequencies = frequencies;
    m.polarisation = polarisation;
    for (int t = 0; t < transmitters; ++t) {
        const double at = 2 * pi * t / transmitters;
        m.transmitters.push_back({Source::lineSource, at, transmitterRadius * std::cos(at),
                                  transmitterRadius * std::sin(at)});
    }
    m.xr.resize(receivers);
    m.yr.resize(receivers);
    MaskXb mask(receivers, transmitters);
    for (int r = 0; r < receivers; ++r) {
        const double ar = 2 * pi * r / receivers;
        m.xr(r) = receiverRadius * std::cos(ar);
        m.yr(r) = receiverRadius * std::sin(ar);
        for (int t = 0; t < transmitters; ++t) {
            const double apart = std::remainder(ar - 2 * pi * t / transmitters, 2 * pi);
            mask(r, t) = std::abs(apart) >= pi / 3 - 1e-9;
        }
    }
    for (const double f : frequencies) {
        const double k0 = 2 * pi * f / 299792458.0;
        MatrixXcd field = MatrixXcd::Zero(receivers, transmitters);
        for (int t = 0; t < transmitters; ++t) {
            const Eigen::VectorXcd s = scatteredCoefficients(
                k0, cylinders, m.transmitters[static_cast<std::size_t>(t)], polarisation);
            for (int r = 0; r < receivers; ++r) {
                const double x = m.xr(r), y = m.yr(r);
                if (mask(r, t)) {
                    field(r, t) = polarisation == Polarisation::te
                                      ? alongCircle(x, y).cast<cdouble>().dot(
                                            teFieldOf(s, k0, cylinders, x, y))
                                      : fieldOf(s, k0, cylinders, x, y);
                }
            }
        }
        m.fields.push_back(field);
        m.measured.push_back(mask);
    }
    return m;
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

// eps_cell = 1 + sum over the discs of (eps - 1) (the share of the cell inside the disc), in the
// cell order.
inline VectorXcd cylinderMap(const PhysicalScene& scene, const std::vector<Cylinder>& cylinders) {
    VectorXcd eps = VectorXcd::Ones(scene.cells());
    const double h = scene.d / 2.0;
    for (const Cylinder& c : cylinders) {
        for (Index cell = 0; cell < scene.cells(); ++cell) {
            const double x = scene.xn(cell) - c.cx;
            const double y = scene.yn(cell) - c.cy;
            const double share =
                discArea(c.radius, x - h, x + h, y - h, y + h) / (scene.d * scene.d);
            eps(cell) += (c.eps - 1.0) * share;
        }
    }
    return eps;
}

inline VectorXcd cylinderMap(const PhysicalScene& scene, const Cylinder& c) {
    return cylinderMap(scene, std::vector<Cylinder>{c});
}

// Domain 1.2 wavelengths, receivers at 3 wavelengths.
inline PhysicalSettings cylinderSettings(Index incidences, Index receivers = 32) {
    return {.wavelength = 1.0,
            .side = 1.2,
            .radius = 3.0,
            .incidences = incidences,
            .receivers = receivers};
}

// M x V, the series at the scene's receivers under its transmitters.
inline MatrixXcd seriesAtReceivers(const PhysicalScene& scene,
                                   const std::vector<Cylinder>& cylinders) {
    MatrixXcd series(scene.receivers(), scene.transmitters());
    for (Index v = 0; v < series.cols(); ++v) {
        const Eigen::VectorXcd s = scatteredCoefficients(
            scene.k0, cylinders, scene.layout.transmitters[static_cast<std::size_t>(v)]);
        for (Index m = 0; m < series.rows(); ++m) {
            series(m, v) = fieldOf(s, scene.k0, cylinders, scene.xr(m), scene.yr(m));
        }
    }
    return series;
}

inline MatrixXcd seriesAtReceivers(const PhysicalScene& scene, const Cylinder& c) {
    return seriesAtReceivers(scene, std::vector<Cylinder>{c});
}

// ||E_model - E_series|| / ||E_series|| over every receiver and transmitter.
inline double seriesError(const std::vector<Cylinder>& cylinders, Index n,
                          const PhysicalSettings& settings) {
    const PhysicalModel model(makePhysicalScene(settings, n));
    const MatrixXcd series = seriesAtReceivers(model.scene(), cylinders);
    return (model.field(cylinderMap(model.scene(), cylinders)) - series).norm() / series.norm();
}

inline double seriesError(const Cylinder& c, Index n, Index incidences) {
    return seriesError({c}, n, cylinderSettings(incidences));
}

// A disc at (0.2, -0.1) of eps 1 and the given radius in the domain of cylinderSettings with 16
// views and 32 receivers on n x n cells, its measurement from the series (not from the model
// that inverts it).
struct SeriesDisc {
    Cylinder disc;
    PhysicalModel model;

    SeriesDisc(double radius, Index n)
        : disc{1.0, radius, 0.2, -0.1}, model(makePhysicalScene(cylinderSettings(16, 32), n)) {}

    MatrixXcd measured(cdouble eps) {
        disc.eps = eps;
        return seriesAtReceivers(model.scene(), disc);
    }
    double distance(Index c) const {
        return std::hypot(model.scene().xn(c) - disc.cx, model.scene().yn(c) - disc.cy);
    }
};

}  // namespace korvane::cylinder
