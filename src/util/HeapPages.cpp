#include "util/HeapPages.h"

#include <cstdint>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORV_HEAP_PAGES 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#endif

namespace heap_pages {

#ifdef ORV_HEAP_PAGES
namespace {

constexpr uintptr_t HUGE_PAGE = 2u << 20;
// glibc's default top padding of the main heap (mallopt(3)).
constexpr int USUAL_TOP_PAD = 128 * 1024;
bool reserved = false;
// Tells the thread that maps the reserve's pages in to stop.
std::atomic<bool> stop_populating{false};

void advise(uintptr_t begin, uintptr_t end) {
    begin = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    end &= ~(HUGE_PAGE - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Maps the pages from begin to end in, lowest first (the order in which the heap
// hands them out), on a thread of its own: the kernel clears each page as it maps
// it, and the thread that fills the heap finds them ready instead of waiting for
// that. Only the mapping changes; what the heap may already hold there stays as
// it is. A system without the request, or a range no longer mapped, ends it.
void populate(uintptr_t begin, uintptr_t end) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t at = begin & ~(page - 1);
    while (at < end && !stop_populating.load(std::memory_order_relaxed)) {
        const uintptr_t next = std::min(end, (at + HUGE_PAGE) & ~(HUGE_PAGE - 1));
        if (madvise(reinterpret_cast<void *>(at), next - at, MADV_POPULATE_WRITE) != 0)
            return;
        at = next;
    }
}

} // namespace

void reserve_main_heap(size_t bytes) {
    if (reserved || bytes < HUGE_PAGE)
        return;
    reserved = true;
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    // Blocks below the mmap threshold come from the main heap: allocating them
    // until the heap grows makes that growth take the whole padding. Freed, they
    // return to the heap's top, which keeps the padding.
    constexpr int BLOCKS = 64;
    void *blocks[BLOCKS];
    int taken = 0;
    while (taken < BLOCKS) {
        blocks[taken] = malloc(64 * 1024);
        if (blocks[taken] == nullptr)
            break;
        taken++;
        if (reinterpret_cast<uintptr_t>(sbrk(0)) != before)
            break;
    }
    while (taken > 0)
        free(blocks[--taken]);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    if (after <= before)
        return;
    advise(before, after);
    stop_populating = false;
    try {
        std::thread(populate, before, after).detach();
    } catch (const std::system_error &) {
        // The pages are then mapped as they are first written.
    }
}

void end_main_heap_reserve() {
    if (!reserved)
        return;
    reserved = false;
    stop_populating = true;
    mallopt(M_TOP_PAD, USUAL_TOP_PAD);
}

#else
void reserve_main_heap(size_t) {}
void end_main_heap_reserve() {}
#endif

} // namespace heap_pages
