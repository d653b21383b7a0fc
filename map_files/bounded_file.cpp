#include "map_files/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "map_files/input_error.h"

namespace map_files {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw InputError(path + ": cannot be read: " + why);
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::string readBoundedFile(const std::string& path, std::uintmax_t limit) {
    // Opened without blocking, so that a FIFO with no writer does not hang the open; the checks
    // are made on the open descriptor, so that the file cannot change between check and read.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        refuse(path, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        refuse(path, std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        refuse(path, "it is a directory");
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(path, "it is not a regular file");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > limit) {
        refuse(path, "it is larger than " + std::to_string(limit >> 20) + " MiB");
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(file.fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            refuse(path, std::strerror(errno));
        }
        if (count == 0) {
            break;  // the file shrank while it was read
        }
        done += static_cast<std::size_t>(count);
    }
    text.resize(done);
    return text;
}

}  // namespace map_files
