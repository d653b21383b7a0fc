// The search history of a run: one row per generation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/routines/ovrin.h"

namespace invert {

// Writes "# seed=S", a header line and one CSV row per generation (generation, the generation's
// best score, the best score so far), scores with 17 significant digits. Raises
// std::runtime_error when it cannot.
void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::GenerationReport>& reports);

}  // namespace invert
