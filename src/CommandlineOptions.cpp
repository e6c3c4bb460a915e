#include "CommandlineOptions.h"

namespace commandline_options {

bool no_runtime_monitoring = false;
bool no_mimicked_images = false;

} // namespace commandline_options
