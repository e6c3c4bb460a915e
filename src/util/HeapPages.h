// Fewer page faults while a large library loads: the main heap grows once by a
// reserve whose pages are mapped in ahead on an idle processor. Only the
// placement of memory changes, never what is allocated. Nothing is done under the
// sanitizers, whose allocator is their own, nor where the C library is not glibc.
//
// The reserve is not advised for huge pages. A huge page is cleared, and on a
// virtual machine often backed by its host, all at once when first written:
// where the mapping thread gets no processor (a loaded machine) or falls behind,
// the thread that fills the heap waits milliseconds for each, several times what
// the same memory takes in small pages.
#pragma once

#include <cstddef>

namespace heap_pages {

// Lets the main heap take `bytes` more in one growth, and keeps that room at its
// top instead of giving it back at once; a thread of
// its own maps that room's pages in meanwhile. A second call while a reserve
// stands does nothing. True when the heap grew so.
bool reserve_main_heap(size_t bytes);
// Stops the mapping of pages ahead and gives the heap back its usual padding, so
// that free room at its top returns to the system again (once that thread has
// stopped writing).
void end_main_heap_reserve();

} // namespace heap_pages
