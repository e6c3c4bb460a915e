// The program's resources: stock icons, UI definitions, help. Only the start and
// stop that the program's entry calls stand here so far; they do nothing yet.
#pragma once

namespace Resources {

void init();
void terminate();

} // namespace Resources
