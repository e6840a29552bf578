#include "tools/common/fresh_memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
// Linux 5.14 and later; older kernels refuse it and the writer faults as before.
constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE

// The whole pages inside the range, or false when there are none.
bool WholePages(void* data, size_t bytes, uintptr_t& begin, size_t& length) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin) return false;
    length = end - begin;
    return true;
}
#endif

}  // namespace

void AdviseHugePages(void* data, size_t bytes) {
#ifdef __linux__
    uintptr_t begin = 0;
    size_t length = 0;
    if (WholePages(data, bytes, begin, length))
        madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void FaultInForWriting(void* data, size_t bytes) {
#ifdef __linux__
    uintptr_t begin = 0;
    size_t length = 0;
    if (WholePages(data, bytes, begin, length))
        madvise(reinterpret_cast<void*>(begin), length, POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
