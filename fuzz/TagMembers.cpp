// The member text of a tag, as the catalogue stores it. What it reads is written
// back and must read again as the same members.
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "db/TagTable.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto members = TagTable::unserialize_source_ids(text);
    const auto again = TagTable::unserialize_source_ids(TagTable::serialize_source_ids(*members));
    if (*again != *members)
        std::abort();
    return 0;
}
