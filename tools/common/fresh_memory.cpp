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

// Gives `advice` for the whole pages inside [data, data + bytes), if there are any.
void AdviseWholePages(void* data, size_t bytes, int advice) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}
#endif

}  // namespace

void AdviseHugePages(void* data, size_t bytes) {
#ifdef __linux__
    AdviseWholePages(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void FaultInForWriting(void* data, size_t bytes) {
#ifdef __linux__
    AdviseWholePages(data, bytes, POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
