#include "util/HeapPages.h"

#include <cstdint>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORV_HEAP_PAGES 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace heap_pages {

#ifdef ORV_HEAP_PAGES
namespace {

constexpr uintptr_t HUGE_PAGE = 2u << 20;
// glibc's default top padding of the main heap (mallopt(3)).
constexpr int USUAL_TOP_PAD = 128 * 1024;
bool reserved = false;

void advise(uintptr_t begin, uintptr_t end) {
    begin = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    end &= ~(HUGE_PAGE - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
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
    if (after > before)
        advise(before, after);
}

void end_main_heap_reserve() {
    if (!reserved)
        return;
    reserved = false;
    mallopt(M_TOP_PAD, USUAL_TOP_PAD);
}

#else
void reserve_main_heap(size_t) {}
void end_main_heap_reserve() {}
#endif

} // namespace heap_pages
