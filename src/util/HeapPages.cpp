#include "util/HeapPages.h"

#include <cstdint>
#include <cstring>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORV_HEAP_PAGES 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace heap_pages {

#ifdef ORV_HEAP_PAGES
namespace {

constexpr uintptr_t HUGE_PAGE = 2u << 20;
// glibc's default top padding of the main heap (mallopt(3)).
constexpr int USUAL_TOP_PAD = 128 * 1024;
// A non-main arena lives in one mapping of this size, aligned to it (glibc's
// HEAP_MAX_SIZE on 64-bit systems).
constexpr uintptr_t ARENA_HEAP_SIZE = sizeof(void *) == 8 ? 64u << 20 : 1u << 20;
bool reserved = false;
// Faults the reserve in ahead of the main thread's use, so that the kernel
// clears its pages on another processor; it changes no byte of it.
std::thread populating;
std::atomic<bool> stop_populating{false};

void advise(uintptr_t begin, uintptr_t end) {
    begin = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    end &= ~(HUGE_PAGE - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void populate(uintptr_t begin, uintptr_t end) {
    begin = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    for (uintptr_t at = begin; at + HUGE_PAGE <= end && !stop_populating.load(std::memory_order_relaxed);
         at += HUGE_PAGE) {
        if (madvise(reinterpret_cast<void *>(at), HUGE_PAGE, MADV_POPULATE_WRITE) != 0)
            break;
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
        populating = std::thread(populate, before, after);
    } catch (const std::system_error &) {
    }
}

void end_main_heap_reserve() {
    if (!reserved)
        return;
    reserved = false;
    stop_populating = true;
    if (populating.joinable())
        populating.join();
    mallopt(M_TOP_PAD, USUAL_TOP_PAD);
}

void advise_thread_arena() {
    void *probe = malloc(64);
    if (probe == nullptr)
        return;
    // glibc marks a chunk of any arena but the main heap in the size word before
    // it; such an arena lives in one aligned mapping. (The barrier keeps the
    // compiler from reasoning about the block's bounds.)
    asm volatile("" : "+r"(probe));
    constexpr size_t NON_MAIN_ARENA = 0x4;
    const auto address = reinterpret_cast<uintptr_t>(probe);
    size_t size_word = 0;
    std::memcpy(&size_word, reinterpret_cast<const char *>(address - sizeof(size_t)), sizeof(size_t));
    free(probe);
    if ((size_word & NON_MAIN_ARENA) != 0)
        madvise(reinterpret_cast<void *>(address & ~(ARENA_HEAP_SIZE - 1)), ARENA_HEAP_SIZE, MADV_HUGEPAGE);
}
#else
void reserve_main_heap(size_t) {}
void end_main_heap_reserve() {}
void advise_thread_arena() {}
#endif

} // namespace heap_pages
