// Work that passes between threads through GLib (the main loop's idle sources,
// GIO's task threads) is synchronised by GLib's own locks, which ThreadSanitizer
// does not see in an uninstrumented GLib: to it, the worker's writes and the main
// loop's reads of the handed-over data would race. Each such hand-over names its
// data here, so that what ThreadSanitizer reports is real. Outside a
// ThreadSanitizer build these compile to nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ORV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORV_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace hand_over {

// On the handing thread, after the data is complete and before GLib carries it on.
inline void give(const void *data) {
#ifdef ORV_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(data));
#else
    (void)data;
#endif
}

// On the receiving thread, before the data is touched.
inline void take(const void *data) {
#ifdef ORV_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(data));
#else
    (void)data;
#endif
}

} // namespace hand_over
