// Fuzz target of the progress-file reader: the first byte is the number of cells of the mesh, the
// rest is what the file holds. Whatever the bytes, the reader reads whole values only, never more
// than the cells, and leaves a cell either as it was or with a finite value of the file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/guidlg.h"

namespace {

// One private file for the whole process, rewritten for every input.
const std::string& FilePath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/korvane-progress-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(FilePath().c_str()); });
        return pattern;
    }();
    return path;
}

void WriteFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            std::abort();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t cells = data[0];
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;
    WriteFile(file, fileSize);

    const double kUntouched = -12345.5;
    std::vector<double> best(cells, kUntouched);
    const std::optional<std::size_t> read = ReadProgressFile(FilePath(), best);
    if (!read) {
        std::abort();  // a regular file of ours is always readable
    }
    if (*read != std::min(cells, fileSize / sizeof(double))) {
        std::abort();
    }
    for (std::size_t k = 0; k < cells; ++k) {
        double inFile = 0;
        const bool fromFile = k < *read;
        if (fromFile) {
            std::memcpy(&inFile, file + k * sizeof(double), sizeof(double));
        }
        const bool expectFileValue = fromFile && std::isfinite(inFile);
        const double expected = expectFileValue ? inFile : kUntouched;
        if (std::memcmp(&best[k], &expected, sizeof(double)) != 0) {
            std::abort();
        }
    }
    return 0;
}
