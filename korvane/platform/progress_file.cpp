#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "korvane/korvane.h"

namespace korvane {

namespace {

constexpr const char* kFileName = "ovrin_tmp_best.dat";

// A real directory (not a link) that belongs to us and that nobody else may enter.
bool isPrivateDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool isOwnDirectory(const char* path) {
    struct stat st {};
    return path != nullptr && path[0] == '/' && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid();
}

std::string privateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw Error("korvane: cannot create the directory " + path + ": " + std::strerror(errno));
    }
    if (!isPrivateDirectory(path)) {
        throw Error("korvane: " + path +
                    " is not a private directory of this user (a link, another owner, or open "
                    "to others); the progress file is not used");
    }
    return path;
}

}  // namespace

std::string progressFilePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (isOwnDirectory(runtime)) {
        dir = privateDirectory(std::string(runtime) + "/korvane");
    } else {
        const std::string tmp = std::filesystem::temp_directory_path().string();
        dir = privateDirectory(tmp + "/korvane-" + std::to_string(::getuid()));
    }
    return dir + "/" + kFileName;
}

}  // namespace korvane
