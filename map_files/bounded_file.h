// Files of the user's are read whole, but only regular files of a bounded size: a device such as
// /dev/zero, a pipe or a file larger than a run can use is refused before a byte is read.
#pragma once

#include <cstdint>
#include <string>

namespace map_files {

inline constexpr std::uintmax_t kMapFileLimit = 64u << 20;    // bytes: a 1024 x 1024 map is ~20 MB
inline constexpr std::uintmax_t kDataFileLimit = 256u << 20;  // bytes: a laboratory file is ~1 MB

// The text of the file at path. Raises InputError "path: cannot be read: why" when it is not a
// regular file, is larger than limit bytes, or cannot be read.
std::string readBoundedFile(const std::string& path, std::uintmax_t limit);

}  // namespace map_files
