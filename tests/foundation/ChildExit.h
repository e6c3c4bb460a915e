// For code that ends the process with exit() inside orvtest::run_in_child: the
// forked child would otherwise run the test program's exit-time destructors,
// among them the one of the parent's temporary home, which removes that home.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orvtest_child {

// Call first in the child: a later exit(status) ends the child with that status
// and nothing else.
inline void end_without_cleanup_on_exit() {
    on_exit(
        [](int status, void *) {
            fflush(stdout);
            fflush(stderr);
            _exit(status);
        },
        nullptr);
}

} // namespace orvtest_child
