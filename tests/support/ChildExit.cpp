/*
 * Registers an exit handler that runs before those registered earlier and cuts them off with
 * _exit.
 */
#include "support/ChildExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvtest {

void end_without_cleanup_on_exit() {
    on_exit(
        [](int status, void *) {
            // _exit does not flush the stdio buffers.
            fflush(stdout);
            fflush(stderr);
            _exit(status);
        },
        nullptr);
}

} // namespace orvtest
