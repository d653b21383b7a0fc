// The subspace-based optimisation method (Chen, "Subspace-based optimization method for solving
// inverse-scattering problems", IEEE Trans. Geosci. Remote Sens. 48, 2010). With the singular
// system G_S = U diag(s) V^H, the part of each contrast source that the data fix stably, along
// the L dominant singular vectors,
//   w_v^s = sum_{i <= L} (u_i^H f_v / s_i) v_i,
// is taken from the data once; only the rest, w_v^n in the span of the other right singular
// vectors (projector P = I - V_L V_L^H), is sought, together with the contrast, by the iterations
// of contrast_source.h with the sources' gradient projected by P, from zero or, given a start,
// from P applied to the start's sources. With L = 0 the method is CSI started from zero sources'
// remainder. Where the transmitters were not all measured by every receiver (the laboratory's
// files: 49 of 72 receiver positions each), each transmitter's G_S holds the rows of its own
// receivers, with its own singular system, L and projector; the transmitters of the same
// receivers share them.
#pragma once

#include <optional>

#include "korvane/methods/contrast_run.h"

namespace korvane {

// L chosen from the spectrum of G_S (each transmitter's, over its receivers): the singular values
// above kDominantFraction s_1, which on the usual circle of receivers are those of the field's
// angular harmonics that reach it.
inline constexpr double kDominantFraction = 0.1;
Index dominantSingularValues(const PhysicalModel& model);

// Raises korvane::Error as checkContrastRun does, and for L above the rank of some transmitter's
// G_S.
ContrastResult subspaceOptimisation(const PhysicalModel& model, const MatrixXcd& measured,
                                    const ContrastOptions& options,
                                    std::optional<Index> dominant = std::nullopt);

}  // namespace korvane
