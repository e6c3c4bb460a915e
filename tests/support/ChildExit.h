// For code that ends the process with exit() inside orvtest::run_in_child (the
// program's panic path among it): the forked child would otherwise run the test
// program's exit-time destructors, among them the one of the parent's temporary
// home, which removes that home.
#pragma once

namespace orvtest {

// Call first in the child: a later exit(status) ends the child with that status
// and nothing else.
void end_without_cleanup_on_exit();

} // namespace orvtest
