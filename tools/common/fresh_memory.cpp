#include "tools/common/fresh_memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
constexpr int HUGE_PAGES = MADV_HUGEPAGE;
// Linux 5.14 and later; older kernels refuse it and the writer faults as before.
constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE
#else
constexpr int HUGE_PAGES = 0;
constexpr int POPULATE_WRITE = 0;
#endif

// Gives `advice` for the whole pages inside [data, data + bytes), if there are
// any; nothing where there is no madvise.
void AdviseWholePages(void* data, size_t bytes, int advice) {
#ifdef __linux__
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#else
    (void)data, (void)bytes, (void)advice;
#endif
}

}  // namespace

void AdviseHugePages(void* data, size_t bytes) { AdviseWholePages(data, bytes, HUGE_PAGES); }

void FaultInForWriting(void* data, size_t bytes) { AdviseWholePages(data, bytes, POPULATE_WRITE); }
