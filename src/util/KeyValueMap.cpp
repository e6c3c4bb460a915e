/*
 * Keeps settings as plain text under string keys and converts them at each access, so that the
 * accessor called, not the map, decides a value's type. The setters and getters meet only in those
 * stored strings. Whole collections pass to and from key-file text through Glib::KeyFile, which
 * carries the same strings without converting them, so a change to a setter's text form also
 * changes what is stored.
 */
#include "util/KeyValueMap.h"

#include <glibmm/keyfile.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Debug.h"

namespace {

// The text as the stored groups write numbers (an optional minus, then at most 18
// digits, then anything but a digit) read without strtoll, which the edits of
// every photo of a grid are read with: false for any other text, which strtoll
// reads as it always did. 18 digits never overflow a long long.
bool leading_plain_integer(const char *text, long long &value) {
    const bool negative = *text == '-';
    const char *digits = text + (negative ? 1 : 0);
    // The limit keeps the multiplication below from overflowing. "-12abc" is read as -12, while a
    // leading blank, a plus sign or a nineteenth digit leaves the text to strtoll.
    constexpr int MOST_DIGITS = 18;
    long long magnitude = 0;
    int count = 0;
    while (count < MOST_DIGITS && digits[count] >= '0' && digits[count] <= '9') {
        magnitude = magnitude * 10 + (digits[count] - '0');
        count++;
    }
    // A digit at this place means that the loop stopped at its limit and not at the number's end,
    // so the magnitude would be cut short. A lone minus has a count of 0. In both cases value
    // stays untouched.
    if (count == 0 || (digits[count] >= '0' && digits[count] <= '9'))
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

std::shared_ptr<KeyValueMap> KeyValueMap::create(const char *group) {
    // Checked before the conversion below, because a std::string must not be built from a null
    // pointer.
    CHECK_OR_RETURN_VAL(group != NULL, nullptr);
    return create(std::string(group));
}

std::shared_ptr<KeyValueMap> KeyValueMap::create(const std::string &group) {
    return std::shared_ptr<KeyValueMap>(new KeyValueMap(group));
}

std::shared_ptr<KeyValueMap> KeyValueMap::copy() const {
    auto result = create(group_);
    result->map_ = map_;
    return result;
}

void KeyValueMap::set_string(const std::string &key, const std::string &value) {
    map_[key] = value;
}

void KeyValueMap::set_int(const std::string &key, int value) {
    map_[key] = std::to_string(value);
}

void KeyValueMap::set_double(const std::string &key, double value) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    map_[key] = g_ascii_dtostr(buf, sizeof buf, value);
}

void KeyValueMap::set_float(const std::string &key, float value) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    // Six significant digits are kept: 0.1234567 is stored as 0.123457, so a float may read back
    // slightly changed, unlike a value stored by set_double.
    map_[key] = g_ascii_formatd(buf, sizeof buf, "%g", static_cast<double>(value));
}

void KeyValueMap::set_bool(const std::string &key, bool value) {
    map_[key] = value ? "true" : "false";
}

void KeyValueMap::set_point(const std::string &key, const GdkPoint &point) {
    char buf[64];
    // Two ints of at most 11 characters each, the punctuation and the final zero need 27 bytes, so
    // the text is never cut.
    g_snprintf(buf, sizeof buf, "(%d, %d)", point.x, point.y);
    map_[key] = buf;
}

std::optional<std::string> KeyValueMap::get_string(const std::string &key, std::optional<std::string> def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    return it->second;
}

int KeyValueMap::get_int(const std::string &key, int def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    // Leading base-10 integer; a number beyond the int range saturates rather than
    // wrapping.
    long long value = 0;
    if (!leading_plain_integer(it->second.c_str(), value))
        value = std::strtoll(it->second.c_str(), nullptr, 10);
    // strtoll itself stops at the limits of long long, so longer numbers arrive here too:
    // "3000000000" gives 2147483647.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double KeyValueMap::get_double(const std::string &key, double def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    return g_ascii_strtod(it->second.c_str(), nullptr);
}

float KeyValueMap::get_float(const std::string &key, float def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    return static_cast<float>(g_ascii_strtod(it->second.c_str(), nullptr));
}

bool KeyValueMap::get_bool(const std::string &key, bool def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    // The comparison is exact: "True" and "1" read as false.
    return it->second == "true";
}

GdkPoint KeyValueMap::get_point(const std::string &key, const GdkPoint &def) const {
    auto it = map_.find(key);
    if (it == map_.end())
        return def;
    GdkPoint point;
    // Both numbers must convert. "(3, x)" converts one, and the half-filled point is dropped for
    // the default.
    if (std::sscanf(it->second.c_str(), "(%d, %d)", &point.x, &point.y) != 2)
        return def;
    return point;
}

std::optional<std::string> KeyValueMap::to_key_file_text(const Collection &maps) {
    // Only a collection without entries ends here; one whose maps are all null or without keys
    // still returns a text, one without groups.
    if (maps.empty())
        return std::nullopt;
    Glib::KeyFile keyfile;
    for (const auto &[name, map] : maps) {
        if (!map)
            continue;
        for (const auto &[key, value] : map->map_)
            keyfile.set_string(name, key, value);
    }
    return std::string(keyfile.to_data());
}

std::optional<KeyValueMap::Collection> KeyValueMap::from_key_file_text(const char *text) {
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    Glib::KeyFile keyfile;
    keyfile.load_from_data(text, Glib::KEY_FILE_NONE);
    Collection maps;
    for (const Glib::ustring &group : keyfile.get_groups()) {
        auto keys = keyfile.get_keys(group);
        if (keys.size() == 0)
            continue;
        auto map = create(std::string(group));
        // The key file's get_string undoes the escapes that its set_string wrote, so line breaks
        // and leading blanks in a value survive the round trip.
        for (const Glib::ustring &key : keys)
            map->set_string(key, keyfile.get_string(group, key));
        maps[group] = map;
    }
    return maps;
}
