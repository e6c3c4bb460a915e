#include "CommandlineOptions.h"

namespace commandline_options {

bool no_runtime_monitoring = false;

} // namespace commandline_options
