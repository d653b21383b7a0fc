// The scene of the physical model: a square domain of side `side`, centred at the origin, cut
// into n x n square cells; V plane waves E_inc = exp(-j k0 (x cos phi_v + y sin phi_v)) at
// phi_v = (v - 1) 2 pi / V; M receivers on a circle of radius `radius` at (m - 1) 2 pi / M, the
// same for every incidence. Lengths are in the unit of the wavelength's value.
#pragma once

#include "korvane/frame/array.h"

namespace korvane {

struct PhysicalSettings {
    double wavelength = 0.25;
    double side = 0.25;    // the domain's side
    double radius = 0.75;  // of the receivers' circle; more than side / sqrt(2), outside the domain
    Index incidences = 16;  // V
    Index receivers = 32;   // M
    double upper = 4.0;     // the largest relative permittivity an inversion may give a cell
};

// Raises korvane::Error with a clear message for a wavelength, side or radius that is not a
// positive number, a radius that does not lie outside the domain, an upper bound that is not a
// number above 1, or fewer than one incidence or receiver.
void checkSettings(const PhysicalSettings& settings);

struct PhysicalScene {
    PhysicalSettings settings;
    Index n;             // cells per side
    double k0;           // 2 pi / wavelength
    double d;            // the cells' side, side / n
    double a;            // the radius of the disc of a cell's area, d / sqrt(pi)
    VectorXd xn, yn;     // N cell centres, cell (i - 1) n + j in row i from the top, column j
    VectorXd angles;     // V incidence angles
    VectorXd xr, yr;     // M receivers
    MatrixXcd incident;  // N x V, E_inc at the cell centres

    Index cells() const { return n * n; }
};

// Raises korvane::Error as checkSettings does, and for n < 1.
PhysicalScene makePhysicalScene(const PhysicalSettings& settings, Index n);

}  // namespace korvane
