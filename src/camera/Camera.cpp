#include "camera/Camera.h"

namespace camera {

void init() {}
void terminate() {}

} // namespace camera
