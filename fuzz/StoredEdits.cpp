// The stored-edits text of a photo, read by both of its readers (the key-value
// maps' own and the photo table's bulk reader), which must agree; every value is
// read through every typed getter (integers as strtoll reads them), and the maps
// written out again read back as the same maps.
#include <glibmm/error.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "db/PhotoTable.h"
#include "util/KeyValueMap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

namespace {

using Flat = std::map<std::string, std::map<std::string, std::string>>;

Flat flatten(const KeyValueMap::Collection &maps) {
    Flat flat;
    for (const auto &[name, map] : maps) {
        if (map->get_group() != name)
            std::abort();
        auto &values = flat[name];
        for (const std::string &key : map->get_keys())
            values[key] = map->get_string(key).value();
    }
    return flat;
}

void read_every_value(const KeyValueMap::Collection &maps) {
    for (const auto &[name, map] : maps) {
        for (const std::string &key : map->get_keys()) {
            // An integer reads as strtoll reads the text, saturated to the int range.
            const long long plain = std::strtoll(map->get_string(key).value().c_str(), nullptr, 10);
            if (map->get_int(key, 0) != (plain > INT_MAX ? INT_MAX : plain < INT_MIN ? INT_MIN : plain))
                std::abort();
            map->get_double(key, 0);
            map->get_float(key, 0);
            map->get_bool(key, false);
            map->get_point(key, GdkPoint{0, 0});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The catalogue hands over a text that ends at its first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::optional<Flat> own;
    bool own_failed = false;
    try {
        if (const auto maps = KeyValueMap::from_key_file_text(text.c_str())) {
            own = flatten(*maps);
            read_every_value(*maps);
            const std::optional<std::string> written = KeyValueMap::to_key_file_text(*maps);
            const auto again = written ? KeyValueMap::from_key_file_text(written->c_str()) : std::nullopt;
            if (flatten(again.value_or(KeyValueMap::Collection())) != *own)
                std::abort();
        }
    } catch (const Glib::Error &) {
        own_failed = true;
    }

    std::optional<Flat> bulk;
    bool bulk_failed = false;
    try {
        if (const auto maps = PhotoTable::marshall_all_transformations(text.c_str()))
            bulk = flatten(*maps);
    } catch (const Glib::Error &) {
        bulk_failed = true;
    }

    if (own_failed != bulk_failed || own.value_or(Flat()) != bulk.value_or(Flat()))
        std::abort();
    return 0;
}
