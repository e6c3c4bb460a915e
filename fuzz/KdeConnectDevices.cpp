// The device list that "kdeconnect-cli --list-available --id-name-only" prints:
// every device found comes from one line, its id non-empty and without blanks or
// line breaks, its name without line breaks.
#include <cstdlib>
#include <string>

#include "Share.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string output(reinterpret_cast<const char *>(data), size);
    const auto devices = ShareUI::parse_kde_connect_devices(output);
    size_t lines = 1;
    for (char c : output)
        lines += c == '\n';
    if (devices.size() > lines)
        std::abort();
    for (const auto &[id, name] : devices) {
        if (id.empty() || id.find_first_of(" \n") != std::string::npos || name.find('\n') != std::string::npos)
            std::abort();
        if (output.find(id + " " + name) == std::string::npos)
            std::abort();
    }
    return 0;
}
