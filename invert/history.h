// The history of a run: one CSV row per generation of the search or per iteration of
// Gauss-Newton.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/reconstruction/reconstruct.h"

namespace invert {

// Writes "# seed=S", a header line and one CSV row per generation (generation, the generation's
// best score, the best score so far), scores with 17 significant digits. Raises
// std::runtime_error when it cannot.
void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::GenerationReport>& reports);

// The same for Gauss-Newton: one row per iteration (iteration, relative data misfit, penalty,
// lambda, objective).
void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::IterationReport>& reports);

}  // namespace invert
