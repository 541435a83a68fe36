/*
 * Advises the kernel on how to back a block of memory before it is filled. Both calls narrow the
 * block to the pages wholly inside it; what madvise returns is ignored, so a refusal only leaves
 * the ordinary faults.
 */
#include "foundation/memory/LargePages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

namespace {

// The pages of `size` wholly inside [begin, begin + bytes): those at its ends may hold other allocations.
bool wholePages(void* begin, std::size_t bytes, std::uintptr_t size, std::uintptr_t& start, std::uintptr_t& end)
{
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    // Start rounds up and end rounds down, which needs `size` to be a power of two: with 4096,
    // 5000 to 13000 becomes 8192 to 12288.
    start = (first + size - 1) & ~(size - 1);
    end = (first + bytes) & ~(size - 1);
    return end > start;
}

} // namespace

void adviseLargePages(void* begin, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    if (wholePages(begin, bytes, 2 * 1024 * 1024, start, end))
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void prepareForFilling(void* begin, std::size_t bytes)
{
    // Comes first, since populating takes the faults at once and the advice must be in place by
    // then.
    adviseLargePages(begin, bytes);
#ifdef MADV_POPULATE_WRITE
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    if (wholePages(begin, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), start, end))
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

} // namespace orvane
