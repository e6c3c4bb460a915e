// Every named field of photo metadata read once, as the photo model reads them,
// and the Exif block and preview flattened for their checksums.
#pragma once

#include "photos/PhotoMetadata.h"

namespace orvfuzz {

void read_named_fields(PhotoMetadata &metadata);

} // namespace orvfuzz
