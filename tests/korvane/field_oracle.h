// An independent, loop-by-loop evaluation of the scene, the incident field, the first-order
// scattered field and the fitness score, written straight from the model's formulas (kernel and
// self term in polar form), as the reference the library's routines are checked against.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace korvane::test::oracle {

using cd = std::complex<double>;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;

using std::numbers::pi;
constexpr int incidences = 5;

struct Scene {
    int nMesh = 0;
    int cells = 0;
    int points = 0;
    double wl = 0;
    double k0 = 0;
    std::vector<double> x, y, t;  // per cell, numbered row by row from the top
    MatrixXd px, py;              // points x incidences
};

// matPermittivity(a, b) is the cell in picture column a, picture row b (from the top).
inline Scene scene(int nMesh, double wl, const MatrixXd& matPermittivity, int points) {
    Scene s;
    s.nMesh = nMesh;
    s.cells = nMesh * nMesh;
    s.points = points;
    s.wl = wl;
    s.k0 = 2 * pi / wl;
    for (int row = 0; row < nMesh; ++row) {
        for (int col = 0; col < nMesh; ++col) {
            s.x.push_back(wl * (col + 0.5) / nMesh - wl / 2);
            s.y.push_back(wl / 2 - wl * (row + 0.5) / nMesh);
            s.t.push_back(matPermittivity(col, row));
        }
    }
    s.px.resize(points, incidences);
    s.py.resize(points, incidences);
    for (int v = 0; v < incidences; ++v) {
        for (int m = 0; m < points; ++m) {
            const double angle = 2 * pi * v / incidences + pi / 4 + m * (1.5 * pi) / (points - 1);
            s.px(m, v) = wl * std::cos(angle);
            s.py(m, v) = wl * std::sin(angle);
        }
    }
    return s;
}

inline MatrixXcd incident(const Scene& s) {
    MatrixXcd e(s.cells, incidences);
    for (int n = 0; n < s.cells; ++n) {
        for (int v = 0; v < incidences; ++v) {
            const double phi = 2 * pi * v / incidences;
            e(n, v) = std::polar(1.0, s.x[n] * std::cos(phi) + s.y[n] * std::sin(phi));
        }
    }
    return e;
}

// (-j k0^2 / 4) sqrt(2 / (pi k0 rho)) exp(-j (k0 rho - pi/4)) = A exp(-j (k0 rho + pi/4))
inline cd kernel(double k0, double rho) {
    const double amplitude = k0 * k0 / 4 * std::sqrt(2 / (pi * k0 * rho));
    return std::polar(amplitude, -(k0 * rho + pi / 4));
}

// (-j a)(1 - j b L) = -a b L - j a, a = k0^2 / 4, b = 0.6366, L = ln(0.3276 pi / Nx)
inline cd selfTerm(double k0, int nMesh) {
    const double a = k0 * k0 / 4;
    return {-a * 0.6366 * std::log(0.3276 * pi / nMesh), -a};
}

inline MatrixXcd inDomainScattered(const Scene& s, const std::vector<double>& t,
                                   const MatrixXcd& field) {
    MatrixXcd out = MatrixXcd::Zero(s.cells, incidences);
    for (int v = 0; v < incidences; ++v) {
        for (int n = 0; n < s.cells; ++n) {
            for (int k = 0; k < s.cells; ++k) {
                const cd h = n == k ? selfTerm(s.k0, s.nMesh)
                                    : kernel(s.k0, std::hypot(s.x[n] - s.x[k], s.y[n] - s.y[k]));
                out(n, v) += h * t[k] * field(k, v) / double(s.cells);
            }
        }
    }
    return out;
}

inline MatrixXcd radiated(const Scene& s, const std::vector<double>& t, const MatrixXcd& total) {
    MatrixXcd out = MatrixXcd::Zero(s.points, incidences);
    for (int v = 0; v < incidences; ++v) {
        for (int m = 0; m < s.points; ++m) {
            for (int k = 0; k < s.cells; ++k) {
                const double rho = std::hypot(s.px(m, v) - s.x[k], s.py(m, v) - s.y[k]);
                out(m, v) += kernel(s.k0, rho) * t[k] * total(k, v) / double(s.cells);
            }
        }
    }
    return out;
}

inline MatrixXcd scattered(const Scene& s, const std::vector<double>& t) {
    const MatrixXcd e = incident(s);
    return radiated(s, t, e + inDomainScattered(s, t, e));
}

// The square of the residual's largest singular value: the largest eigenvalue of the Gram
// matrix G = R^H R, by repeated squaring of G (which leaves only its dominant eigenvector) and
// the Rayleigh quotient of that vector.
inline double largestSingularValueSquared(const MatrixXcd& r) {
    const int n = static_cast<int>(r.cols());
    std::vector<std::vector<cd>> g(n, std::vector<cd>(n));
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            for (int m = 0; m < r.rows(); ++m) {
                g[a][b] += std::conj(r(m, a)) * r(m, b);
            }
        }
    }
    std::vector<std::vector<cd>> p = g;
    for (int step = 0; step < 64; ++step) {
        std::vector<std::vector<cd>> q(n, std::vector<cd>(n));
        double trace = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                for (int k = 0; k < n; ++k) {
                    q[a][b] += p[a][k] * p[k][b];
                }
            }
            trace += q[a][a].real();
        }
        if (trace == 0) {
            return 0;
        }
        for (auto& row : q) {
            for (cd& e : row) {
                e /= trace;
            }
        }
        p = q;
    }
    int widest = 0;
    double widestNorm = -1;
    for (int b = 0; b < n; ++b) {
        double norm = 0;
        for (int a = 0; a < n; ++a) {
            norm += std::norm(p[a][b]);
        }
        if (norm > widestNorm) {
            widest = b;
            widestNorm = norm;
        }
    }
    cd numerator = 0;
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            numerator += std::conj(p[a][widest]) * g[a][b] * p[b][widest];
        }
    }
    return numerator.real() / widestNorm;
}

inline double score(const Scene& s, const std::vector<double>& t, const MatrixXcd& measured) {
    return largestSingularValueSquared(scattered(s, t) - measured);
}

}  // namespace korvane::test::oracle
