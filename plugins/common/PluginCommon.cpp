/*
 * Backs the plug-in modules with a program search, integer parsing and the entry-point steps that
 * create a module object. A search splits the path text into folders and tests each candidate on
 * disk, and the first hit wins. On entry the interface version is settled before anything is
 * built, so a host with no version in common gets null and no pluggables are made. The functions
 * here keep no state between calls.
 */
#include "PluginCommon.h"

#include "Debug.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace orvplugin {

namespace {

// Where programs are looked for when PATH is not set at all.
constexpr const char DEFAULT_PATH[] = "/usr/local/bin:/usr/bin:/bin";

} // namespace

// Folders usually carry the execute bit too, so the regular-file test is what keeps a folder named
// like the program from matching.
bool is_executable_file(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Earlier entries win. With "/usr/bin::bin:/opt/" and the name "x", it tries "/usr/bin/x", passes
// over the empty entry and "bin", then tries "/opt/x" without doubling the slash.
std::optional<std::string> find_program_in(const std::string &name, const std::optional<std::string> &path) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    const std::string search = path ? *path : std::string(DEFAULT_PATH);
    size_t start = 0;
    while (start <= search.size()) {
        // The last entry has no colon after it, so it ends at the text's end; start then becomes
        // size + 1, which ends the loop.
        size_t end = search.find(':', start);
        if (end == std::string::npos)
            end = search.size();
        const std::string dir = search.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry names a folder relative to wherever the
        // program was started: never looked in.
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate = dir;
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// An unset PATH and an empty one differ: unset falls back to the default folders, while empty
// holds one empty entry and finds nothing.
std::optional<std::string> find_program(const std::string &name) {
    const char *path = g_getenv("PATH");
    return find_program_in(name, path ? std::optional<std::string>(path) : std::nullopt);
}

// The second loop stops at first, so a text of blanks alone gives an empty string instead of
// running below zero.
std::string strip(const std::string &text) {
    size_t first = 0;
    while (first < text.size() && g_ascii_isspace(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && g_ascii_isspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

int ModulePluggable::get_pluggable_interface(int lowest, int highest) const {
    return vesp_negotiate_interfaces(lowest, highest, 0);
}

void ModulePluggable::get_info(VespPluggableInfo &info) const {
    fill_info(info, description_, website_url_);
}

VespModule *make_module(const ModuleDefinition &module, const Glib::RefPtr<Gio::File> &module_file) {
    CHECK_OR_RETURN_VAL(module_file, nullptr);
    return new PluginModule(module.name, module.id, module.make_pluggables(module_file));
}

// The negotiated version is written back even when it is VESP_NO_VERSION.
VespModule *enter(VespEntryPointParams *params, const ModuleDefinition &module) {
    params->module_version = vesp_negotiate_interfaces(params->host_min_version, params->host_max_version, 0);
    if (params->module_version == VESP_NO_VERSION)
        return nullptr;
    return make_module(module, params->module_file);
}

std::optional<int32_t> read_int32(const std::string &text) {
    const std::string stripped = strip(text);
    if (stripped.empty())
        return 0;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(stripped.c_str(), &end, 0);
    // The whole text must be used up, so "12a" fails; "2147483648" fits a long long but fails the
    // 32-bit range.
    if (errno != 0 || end == stripped.c_str() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    // strtoll takes blanks before the sign; the stripped text has none left but
    // one after a sign ("- 5") is not a number.
    if (stripped.size() > 1 && (stripped[0] == '-' || stripped[0] == '+') && g_ascii_isspace(stripped[1]))
        return std::nullopt;
    return static_cast<int32_t>(value);
}

void fill_info(VespPluggableInfo &info, const std::string &description, const std::optional<std::string> &website_url) {
    // Starting from a fresh record clears whatever the caller's held before.
    info = VespPluggableInfo{};
    info.version = PLUGIN_VERSION;
    info.description = description;
    info.authors = "The Orvantello contributors";
    info.copyright = "Copyright 2026 The Orvantello contributors";
    info.license = "LGPL-2.1-or-later";
    info.wrap_license = false;
    info.website_name = "Orvantello";
    info.website_url = website_url;
}

} // namespace orvplugin
