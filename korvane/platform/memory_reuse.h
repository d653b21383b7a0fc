// The allocator's policy for a process that runs reconstructions.
#pragma once

#include <malloc.h>

namespace korvane {

// Keeps up to 256 MB of freed memory for the next blocks instead of handing it back to the
// system, and blocks below 32 MB on the heap. The methods allocate and free matrices of a few
// megabytes in every iteration; handed back and faulted in again page by page, they cost a third
// of a Born iterative run on a virtual machine. The peak of memory use does not change.
inline void keepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace korvane
