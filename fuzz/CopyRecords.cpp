// The records of copies an import placed in the library folder, which start-up
// reads back from the staging folder to delete the copies an ended run left
// without a row: whatever the bytes, the parser answers, it accepts only an
// absolute path, and what it accepts it writes back byte for byte.
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "LibraryFiles.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<LibraryFiles::CopyRecord> record = LibraryFiles::parse_copy_record(text);
    if (!record)
        return 0;
    if (record->path.empty() || record->path[0] != '/' || record->path.find('\0') != std::string::npos)
        std::abort();
    if (LibraryFiles::format_copy_record(*record) != text)
        std::abort();
    return 0;
}
