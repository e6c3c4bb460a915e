// The values that the command line sets for the rest of the program.
#pragma once

namespace commandline_options {

// Set by the option no-runtime-monitoring: the library monitor does not watch the
// library folder while the program runs.
extern bool no_runtime_monitoring;

} // namespace commandline_options
