/*
 * Checks a measurement's shape, computes the incident field that its geometry gives in the model,
 * derives one complex calibration factor per transmitter, and cuts a measurement down to chosen
 * frequencies. Both calibrations compare a measured with a modelled incident field, M x V under a
 * mask, and only return the factors; a transmitter without a measured receiver keeps the 0 that
 * the vector starts with. The functions share no state and report bad input by throwing Error.
 */
#include "korvane/physical_model/measurement.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "korvane/physical_model/te_model.h"

namespace korvane {

std::string hertzText(double frequency) {
    char text[32];
    // %g prints at most six significant digits, so the text fits the buffer, but frequencies that
    // differ only beyond the sixth digit read alike in messages.
    std::snprintf(text, sizeof text, "%g Hz", frequency);
    return text;
}

void checkMeasurement(const Measurement& m) {
    const auto v = static_cast<Index>(m.transmitters.size());
    if (v == 0 || m.receivers() == 0 || m.frequencies.empty()) {
        throw Error("the measurement needs at least one transmitter, receiver and frequency");
    }
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        // The comparisons are negated so that a NaN, for which > is false, is refused too; the
        // strict rise also rules out duplicates.
        if (!(m.frequencies[f] > 0) || !std::isfinite(m.frequencies[f]) ||
            (f > 0 && !(m.frequencies[f] > m.frequencies[f - 1]))) {
            throw Error("the measurement's frequencies must be positive, distinct and rising");
        }
    }
    // The counts must be settled first, since the loop below uses a field's position to index the
    // masks and frequencies.
    if (m.fields.size() != m.frequencies.size() || m.measured.size() != m.frequencies.size()) {
        throw Error("the measurement must hold a field and a mask for each frequency");
    }
    for (std::size_t f = 0; f < m.fields.size(); ++f) {
        if (m.fields[f].rows() != m.receivers() || m.fields[f].cols() != v ||
            m.measured[f].rows() != m.receivers() || m.measured[f].cols() != v) {
            throw Error("the field and mask at " + hertzText(m.frequencies[f]) + " must be " +
                        std::to_string(m.receivers()) + " x " + std::to_string(v));
        }
    }
}

MatrixXcd modelIncidentField(const Measurement& m, double k0) {
    const auto v = static_cast<Index>(m.transmitters.size());
    MatrixXcd u(m.receivers(), v);
    for (Index t = 0; t < v; ++t) {
        for (Index r = 0; r < m.receivers(); ++r) {
            const Transmitter& source = m.transmitters[static_cast<std::size_t>(t)];
            // TE projects the in-plane field onto the direction along the circle at the receiver.
            // Eigen's dot conjugates its first argument, so the real direction has to stand there
            // and not the field.
            u(r, t) = m.polarisation == Polarisation::te
                          ? alongCircle(m.xr(r), m.yr(r))
                                .cast<cdouble>()
                                .dot(teIncidentField(source, k0, m.xr(r), m.yr(r)))
                          : incidentField(source, k0, m.xr(r), m.yr(r));
        }
    }
    return u;
}

Eigen::VectorXcd calibrationFactors(const MatrixXcd& measuredIncident,
                                    const MatrixXcd& modelIncident, const MaskXb& measured) {
    Eigen::VectorXcd c = Eigen::VectorXcd::Zero(measuredIncident.cols());
    for (Index t = 0; t < measuredIncident.cols(); ++t) {
        cdouble cross = 0;
        double power = 0;
        Index count = 0;
        for (Index r = 0; r < measuredIncident.rows(); ++r) {
            if (measured(r, t)) {
                cross += std::conj(measuredIncident(r, t)) * modelIncident(r, t);
                power += std::norm(measuredIncident(r, t));
                ++count;
            }
        }
        // The count separates two cases: no measured receiver leaves the factor 0, while measured
        // values that are all zero would divide by zero below.
        if (count > 0 && !(power > 0)) {
            throw Error("transmitter " + std::to_string(t + 1) +
                        ": the measured incident field is zero on every receiver, so it cannot "
                        "be calibrated");
        }
        if (count > 0) {
            // This c minimises sum |c i - u|^2. For i = (2, 2j) and u = (1, j), cross is 4 and
            // power is 8, so c = 0.5.
            c(t) = cross / power;
        }
    }
    return c;
}

namespace {

// The unit vector from the origin towards the receivers that face transmitter t.
Eigen::Vector2d facingDirection(const Transmitter& t) {
    // A source at (2, 0) gives (-1, 0), the far side of the origin; a plane wave's angle is
    // already its direction of travel, so it is not turned.
    const Eigen::Vector2d d = t.kind == Source::lineSource
                                  ? Eigen::Vector2d(-t.x, -t.y)
                                  : Eigen::Vector2d(std::cos(t.angle), std::sin(t.angle));
    return d.normalized();
}

}  // namespace

Eigen::VectorXcd facingCalibrationFactors(const Measurement& m, const MatrixXcd& measuredIncident,
                                          const MatrixXcd& modelIncident, const MaskXb& measured) {
    const double widest = std::cos(10.0 * std::numbers::pi / 180.0);
    Eigen::VectorXcd c = Eigen::VectorXcd::Zero(measuredIncident.cols());
    for (Index t = 0; t < measuredIncident.cols(); ++t) {
        const Eigen::Vector2d d = facingDirection(m.transmitters[static_cast<std::size_t>(t)]);
        Index facing = -1;
        // Lower than a cosine can be, so the first receiver that measured is taken wherever it
        // lies; on a tie the lower index stays.
        double nearest = -2;
        for (Index r = 0; r < measuredIncident.rows(); ++r) {
            const double cosine = Eigen::Vector2d(m.xr(r), m.yr(r)).normalized().dot(d);
            if (measured(r, t) && cosine > nearest) {
                nearest = cosine;
                facing = r;
            }
        }
        if (facing < 0) {
            continue;
        }
        const std::string name = "transmitter " + std::to_string(t + 1);
        // A cosine falls as the angle grows, so a value under cos 10 degrees, about 0.985, means
        // that the best receiver is more than 10 degrees off.
        if (nearest < widest) {
            throw Error(name +
                        ": no receiver that measured it faces it (within 10 degrees), so it "
                        "cannot be calibrated at the facing receiver; calibrate by least squares");
        }
        if (!(std::abs(measuredIncident(facing, t)) > 0)) {
            throw Error(name + ": the measured incident field is zero at the receiver facing it (" +
                        std::to_string(facing + 1) + "), so it cannot be calibrated");
        }
        c(t) = modelIncident(facing, t) / measuredIncident(facing, t);
    }
    return c;
}

Measurement withFrequencies(const Measurement& m, const std::vector<double>& chosen) {
    Measurement out = m;
    out.frequencies.clear();
    out.fields.clear();
    out.measured.clear();
    // Walking the measurement's own frequencies outside and the chosen ones inside keeps the
    // result rising, and the break keeps a repeated choice from adding a frequency twice: {4e9,
    // 2e9, 2e9} gives 2e9, 4e9.
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        for (const double c : chosen) {
            if (std::abs(c - m.frequencies[f]) <= 1e-9 * m.frequencies[f]) {
                out.frequencies.push_back(m.frequencies[f]);
                out.fields.push_back(m.fields[f]);
                out.measured.push_back(m.measured[f]);
                break;
            }
        }
    }
    // The loop above passes over a choice that matches nothing, so each choice is looked up again
    // here with the same relative tolerance, 2 Hz at 2 GHz.
    for (const double c : chosen) {
        bool held = false;
        for (const double f : m.frequencies) {
            held = held || std::abs(c - f) <= 1e-9 * f;
        }
        if (!held) {
            std::string list;
            for (const double f : m.frequencies) {
                list += (list.empty() ? "" : ", ") + hertzText(f);
            }
            throw Error("the measurement holds no frequency " + hertzText(c) + "; it holds " +
                        list);
        }
    }
    return out;
}

}  // namespace korvane
