// How much memory the machine can give a run now: the kernel's estimate of what can be allocated
// without swapping (MemAvailable in /proc/meminfo).
#pragma once

#include <optional>
#include <string>

namespace korvane {

// MemAvailable of a meminfo file, in bytes; none when the file cannot be read or has no such
// line (a kernel older than 3.14, or no /proc).
std::optional<double> availableMemoryBytes(const std::string& meminfo = "/proc/meminfo");

}  // namespace korvane
