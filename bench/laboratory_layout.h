// What the benchmarks of laboratory-size measurements share: the layout of the usual public
// laboratory data, 36 line sources on a circle of 0.72 m every 10 degrees, 72 receivers on a
// circle of 0.76 m every 5 degrees of which the 49 from 60 to 300 degrees away from the source
// measured, a domain of 0.15 m; and the peak resident memory of the process.
#pragma once

#include <sys/resource.h>

#include <cmath>
#include <numbers>

#include "korvane/physical_model/physical_scene.h"

namespace korvane {

inline constexpr double kSide = 0.15;

inline SceneLayout laboratoryLayout() {
    SceneLayout layout;
    layout.side = kSide;
    for (Index t = 0; t < 36; ++t) {
        const double angle = static_cast<double>(t) * std::numbers::pi / 18.0;
        layout.transmitters.push_back(
            {Source::lineSource, angle, 0.72 * std::cos(angle), 0.72 * std::sin(angle)});
    }
    layout.xr.resize(72);
    layout.yr.resize(72);
    layout.measured.resize(72, 36);
    for (Index m = 0; m < 72; ++m) {
        const double angle = static_cast<double>(m) * std::numbers::pi / 36.0;
        layout.xr(m) = 0.76 * std::cos(angle);
        layout.yr(m) = 0.76 * std::sin(angle);
        for (Index t = 0; t < 36; ++t) {
            const Index apart = (5 * m - 10 * t + 720) % 360;  // degrees
            layout.measured(m, t) = apart >= 60 && apart <= 300;
        }
    }
    return layout;
}

// In MB.
inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace korvane
