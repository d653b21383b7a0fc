// The allocator's policy for a process that runs reconstructions.
#pragma once

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace korvane {

// Keeps up to 256 MB of freed memory for the next blocks instead of handing it back to the
// system, and blocks below 32 MB on the heap. The methods allocate and free matrices of a few
// megabytes in every iteration; handed back and faulted in again page by page, they cost a third
// of a Born iterative run on a virtual machine, half of a Gauss-Newton one. The peak of memory use
// does not change. The runner and the workbench set it first; Gauss-Newton sets it for the
// library's other callers.
inline void keepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Starts the program again with glibc's allocator asked to back its blocks by transparent huge
// pages (a tunable read only when a process starts), unless it already is or runs with raised
// privileges. Larger blocks, such as a Jacobian of hundreds of megabytes, are mapped afresh for
// every iteration and faulted in page by page where the kernel gives huge pages on request only:
// a 64 x 64 lossy Gauss-Newton run of a laboratory's file took 117 s instead of 142. Returns
// only when the program was not started again; argv as main() has it.
inline void restartWithHugePages(char* argv[]) {
    constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (getauxval(AT_SECURE) != 0 ||
        (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr)) {
        return;
    }
    const std::string value = tunables != nullptr && *tunables != '\0'
                                  ? std::string(tunables) + ":" + kHugePages
                                  : std::string(kHugePages);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0) {
        execv("/proc/self/exe", argv);
    }
}

}  // namespace korvane
