// A measured scattered field: where the transmitters and receivers were, and for each frequency
// the receivers that measured each transmitter and what they measured. Lengths in metres,
// frequencies in Hz, time dependence exp(j omega t).
#pragma once

#include <string>
#include <vector>

#include "korvane/physical_model/field_model.h"
#include "korvane/physical_model/physical_scene.h"

namespace korvane {

struct Measurement {
    std::vector<Transmitter> transmitters;  // V
    VectorXd xr, yr;                        // M receivers
    std::vector<double> frequencies;        // F, the lowest first
    std::vector<MatrixXcd> fields;          // F of M x V, the scattered field; 0 where not measured
    std::vector<MaskXb> measured;           // F of M x V
    // TM: the receivers measured E_z; TE: the scattered field's E_theta along their circle
    // about the origin (te_model.h).
    Polarisation polarisation = Polarisation::tm;

    Index receivers() const { return xr.size(); }
};

// "2e+09 Hz": a frequency as messages name it.
std::string hertzText(double frequency);

// Raises korvane::Error for no transmitter, receiver or frequency, frequencies that are not
// positive, distinct and rising, or fields and masks of another shape or count.
void checkMeasurement(const Measurement& measurement);

// The incident field that the model gives each receiver of each transmitter, M x V, at a
// wavenumber k0: E_z in TM, E_theta in TE.
MatrixXcd modelIncidentField(const Measurement& measurement, double k0);

// The complex factor per transmitter that maps the measured incident field onto the model's, by
// least squares over the receivers that measured it: c_v = sum_m conj(i_mv) u_mv / sum_m |i_mv|^2.
// A transmitter that no receiver measured gets 0. Raises korvane::Error, naming the transmitter,
// when its measured incident field is zero on every receiver that measured it.
Eigen::VectorXcd calibrationFactors(const MatrixXcd& measuredIncident,
                                    const MatrixXcd& modelIncident, const MaskXb& measured);

// The complex factor per transmitter from the one receiver that faces it across the domain,
// c_v = u_fv / i_fv: the receivers' horns point at the centre, so the incident field that
// reaches them from the side is weighted by their pattern, while the field scattered by a
// target at the centre comes along the facing receiver's axis. The facing receiver is the one
// that measured whose direction from the origin is nearest the transmitter's opposite (a line
// source's position turned by 180 degrees, a plane wave's direction of travel). A transmitter
// that no receiver measured gets 0. Raises korvane::Error, naming the transmitter, when no
// receiver that measured it lies within 10 degrees of that direction, or when the facing
// receiver's measured incident field is zero.
Eigen::VectorXcd facingCalibrationFactors(const Measurement& measurement,
                                          const MatrixXcd& measuredIncident,
                                          const MatrixXcd& modelIncident, const MaskXb& measured);

// The measurement restricted to the listed frequencies (Hz, each within 1e-9 of one of its own).
// Raises korvane::Error naming a frequency that it does not hold.
Measurement withFrequencies(const Measurement& measurement, const std::vector<double>& chosen);

}  // namespace korvane
