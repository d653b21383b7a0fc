#include "invert/history.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace invert {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

[[noreturn]] void cannotWrite(const std::string& path) {
    throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
}

// The file, opened for writing, with its seed line and the header of the columns written.
File startHistory(const std::string& path, std::uint64_t seed, const char* columns) {
    File file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file) {
        cannotWrite(path);
    }
    std::fprintf(file.get(), "# seed=%" PRIu64 "\n%s\n", seed, columns);
    return file;
}

void finish(const File& file, const std::string& path) {
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        cannotWrite(path);
    }
}

}  // namespace

void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::GenerationReport>& reports) {
    const File file = startHistory(path, seed, "generation,best,best_so_far");
    for (const korvane::GenerationReport& r : reports) {
        std::fprintf(file.get(), "%d,%.17g,%.17g\n", r.generation, r.best, r.bestSoFar);
    }
    finish(file, path);
}

void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::IterationReport>& reports) {
    const File file = startHistory(path, seed, "iteration,misfit,penalty,lambda,objective");
    for (const korvane::IterationReport& r : reports) {
        std::fprintf(file.get(), "%d,%.17g,%.17g,%.17g,%.17g\n", r.iteration, r.misfit, r.penalty,
                     r.lambda, r.objective);
    }
    finish(file, path);
}

}  // namespace invert
