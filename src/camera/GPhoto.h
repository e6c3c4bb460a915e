// The error domain of camera access: every failure of the camera library reaches
// the rest of the program as a GPhotoError, whose message begins with the
// library's result code in brackets and ends with its text for that code.
#pragma once

#include "util/Error.h"

ORV_ERROR_DOMAIN(GPhotoError, "gphoto-error-quark", LIBRARY);
