#include "util/HeapPages.h"

#include <cstdint>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORV_HEAP_PAGES 1
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#endif

namespace heap_pages {

#ifdef ORV_HEAP_PAGES
namespace {

// The mapping thread looks whether the reserve ended once per this many bytes.
constexpr uintptr_t STOP_CHECK_SPAN = 2u << 20;
// glibc's default top padding of the main heap (mallopt(3)).
constexpr int USUAL_TOP_PAD = 128 * 1024;
bool reserved = false;

// The thread that maps the reserve in and the end of the reserve meet here: the
// heap gets its usual padding back only once both the end was asked for and the
// thread stopped writing, so that no page it writes can have left the heap.
enum Progress { MAPPING, MAPPED, END_ASKED };
std::atomic<int> progress{MAPPED};

void restore_top_pad() {
    mallopt(M_TOP_PAD, USUAL_TOP_PAD);
}

// Maps the pages from begin to end in, lowest first (the order in which the heap
// hands them out), on a thread of its own that runs only on a processor nothing
// else wants: the kernel clears each page as it maps it, and the thread that
// fills the heap finds them ready instead of waiting for that. Each page is
// written once by an exchange of zero for zero, which changes no byte whatever the
// heap keeps or writes there meanwhile (a failed exchange still maps the page for
// writing); unlike asking the kernel to populate the range, a write holds none of
// the locks that the process's other mappings (thread stacks, libraries) take.
// The heap keeps the range while the reserve stands.
void populate(uintptr_t begin, uintptr_t end) {
    struct sched_param param = {};
    sched_setscheduler(0, SCHED_IDLE, &param);
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (uintptr_t at = (begin + page - 1) & ~(page - 1); at < end; at += page) {
        if ((at & (STOP_CHECK_SPAN - 1)) == 0 && progress.load(std::memory_order_acquire) == END_ASKED)
            break;
        unsigned char zero = 0;
        std::atomic_ref<unsigned char>(*reinterpret_cast<unsigned char *>(at))
            .compare_exchange_strong(zero, 0, std::memory_order_relaxed);
    }
    if (progress.exchange(MAPPED, std::memory_order_acq_rel) == END_ASKED)
        restore_top_pad();
}

} // namespace

bool reserve_main_heap(size_t bytes) {
    if (reserved || bytes < STOP_CHECK_SPAN || progress.load() != MAPPED)
        return false;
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
        return false;
    progress = MAPPING;
    try {
        std::thread(populate, before, after).detach();
    } catch (const std::system_error &) {
        // The pages are then mapped as they are first written.
        progress = MAPPED;
    }
    return true;
}

void end_main_heap_reserve() {
    if (!reserved)
        return;
    reserved = false;
    // While the thread still writes, it gives the padding back when it stops.
    if (progress.exchange(END_ASKED, std::memory_order_acq_rel) == MAPPED) {
        progress = MAPPED;
        restore_top_pad();
    }
}

#else
bool reserve_main_heap(size_t) {
    return false;
}
void end_main_heap_reserve() {}
#endif

} // namespace heap_pages
