#include "invert/history.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace invert {

void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::GenerationReport>& reports) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"),
                                                               &std::fclose);
    if (!file) {
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
    }
    std::fprintf(file.get(), "# seed=%" PRIu64 "\ngeneration,best,best_so_far\n", seed);
    for (const korvane::GenerationReport& r : reports) {
        std::fprintf(file.get(), "%d,%.17g,%.17g\n", r.generation, r.best, r.bestSoFar);
    }
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
    }
}

}  // namespace invert
