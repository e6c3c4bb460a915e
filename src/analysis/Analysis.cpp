#include "analysis/Analysis.h"

namespace analysis {

void init() {}
void terminate() {}

} // namespace analysis
