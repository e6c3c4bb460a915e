#!/bin/sh
# Runs one test program with the settings every test needs: GLib's allocator off
# so that AddressSanitizer sees its memory, a sanitizer finding as status 86, the
# suppressions of one-time library caches, and no desktop services.
here=$(cd "$(dirname "$0")" && pwd)
export G_SLICE=always-malloc
export G_DEBUG=gc-friendly
export NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=memory
# intercept_tls_get_addr=0: this compiler's sanitizer takes a dynamic TLS block
# that happens to start 16 bytes into a page for one behind a glibc 2.19 header,
# reads a size and start from the allocator's chunk header before it, and its
# leak check at exit then crashes on that range ("Tracer caught signal 11"), by
# the luck of where the block lands. The blocks are heap chunks that the threads'
# TLS reaches, so the check still sees what they point to.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="exitcode=86:suppressions=$here/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="exitcode=86:print_stacktrace=1:halt_on_error=1"
# Read only by the ThreadSanitizer build (scripts/test.sh --tsan). GLib and the
# other libraries are not instrumented and synchronise through futexes and
# atomics it cannot see: the memory operations they call (freeing what another
# thread let go, copying their own strings) are not checked, as their own plain
# accesses are not. Tests that fork a child of a process with threads (to run a
# case with settings of its own) let that child start threads too.
export TSAN_OPTIONS="exitcode=86:halt_on_error=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$here/tsan.supp"
# ThreadSanitizer's memory layout fails on kernels whose address-space
# randomisation uses more bits than it expects: its tests run without it.
if [ -n "${ORVANTELLO_NO_ASLR:-}" ]; then
  exec setarch "$(uname -m)" -R "$@"
fi
exec "$@"
