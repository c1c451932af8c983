#include "platform/core/memory.h"

#include <atomic>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

namespace {

std::atomic<bool>& keeping() {
    static std::atomic<bool> keep{false};
    return keep;
}

}  // namespace

void return_freed_memory() noexcept {
#ifdef __GLIBC__
    if (!keeps_freed_memory()) ::malloc_trim(0);
#endif
}

void keep_freed_memory() noexcept {
    keeping().store(true);
#ifdef __GLIBC__
    // A batch run's columns and their copies are some 30 MB a run.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

bool keeps_freed_memory() noexcept { return keeping().load(); }

}  // namespace platform
