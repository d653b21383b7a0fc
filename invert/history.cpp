/*
 * Writes a run's reports as a CSV text file, one row per report. Both overloads take the same
 * path: open the file with its seed line and column header, print the rows unchecked, then flush
 * and test the stream once. That last call has to come after the rows, since it is where a failed
 * write turns into an exception.
 */
#include "invert/history.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace invert {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

[[noreturn]] void cannotWrite(const std::string& path) {
    throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
}

// The file, opened for writing, with its seed line and the header of the columns written.
File startHistory(const std::string& path, std::uint64_t seed, const char* columns) {
    // Mode "w" empties an existing file. The deleter closes the stream on every exit, exceptions
    // included, and is not run for a null pointer.
    File file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file) {
        cannotWrite(path);
    }
    std::fprintf(file.get(), "# seed=%" PRIu64 "\n%s\n", seed, columns);
    return file;
}

// The stream's error flag stays set, so a row that failed earlier is caught even if this flush
// succeeds. Flushing here matters because the deleter discards the result of fclose.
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
        // 17 significant digits let a double be read back exactly.
        std::fprintf(file.get(), "%d,%.17g,%.17g\n", r.generation, r.best, r.bestSoFar);
    }
    finish(file, path);
}

void writeHistoryFile(const std::string& path, std::uint64_t seed,
                      const std::vector<korvane::IterationReport>& reports,
                      const std::vector<IterationErrors>& errors) {
    // Tested before the file is opened, so a mismatch such as 3 errors for 5 reports leaves an
    // existing file untouched.
    if (!errors.empty() && errors.size() != reports.size()) {
        throw std::invalid_argument("writeHistoryFile: " + std::to_string(errors.size()) +
                                    " iterations' errors for " + std::to_string(reports.size()) +
                                    " iterations");
    }
    // Decides header and rows alike, keeping their column counts equal: eight with errors, five
    // without.
    const bool withErrors = !errors.empty();
    const File file = startHistory(path, seed,
                                   withErrors ? "iteration,misfit,penalty,lambda,objective,error,"
                                                "position_error,shape_error"
                                              : "iteration,misfit,penalty,lambda,objective");
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const korvane::IterationReport& r = reports[i];
        // The row stays open here; its newline follows the optional error columns.
        std::fprintf(file.get(), "%d,%.17g,%.17g,%.17g,%.17g", r.iteration, r.misfit, r.penalty,
                     r.lambda, r.objective);
        if (withErrors) {
            const IterationErrors& e = errors[i];
            std::fprintf(file.get(), ",%.17g,%.17g,%.17g", e.error, e.positionError, e.shapeError);
        }
        std::fputc('\n', file.get());
    }
    finish(file, path);
}

}  // namespace invert
