// The control file of the fake plug-in modules the tests build: each copy of a
// module reads what to do, at every call, from the key file <dir>/<stem>.ini the
// test writes, and appends what happened to <dir>/<stem>.log. Header-only: the
// modules are built apart from the test support library.
#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fixture {

class Control {
public:
    // Reads <dir>/<stem>.ini; a missing file reads as empty.
    Control(const std::string &dir, const std::string &stem) : keys_(g_key_file_new()) {
        g_key_file_load_from_file(keys_, (dir + "/" + stem + ".ini").c_str(), G_KEY_FILE_NONE, nullptr);
    }
    ~Control() { g_key_file_free(keys_); }
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    bool has(const char *group, const char *key) const { return g_key_file_has_key(keys_, group, key, nullptr); }
    std::string text(const char *group, const char *key, const std::string &def = {}) const {
        gchar *value = g_key_file_get_string(keys_, group, key, nullptr);
        if (value == nullptr)
            return def;
        std::string result = value;
        g_free(value);
        return result;
    }
    int64_t integer(const char *group, const char *key, int64_t def) const {
        return has(group, key) ? g_key_file_get_int64(keys_, group, key, nullptr) : def;
    }
    double number(const char *group, const char *key, double def) const {
        return has(group, key) ? g_key_file_get_double(keys_, group, key, nullptr) : def;
    }
    bool boolean(const char *group, const char *key, bool def) const {
        return has(group, key) ? g_key_file_get_boolean(keys_, group, key, nullptr) : def;
    }
    std::vector<double> numbers(const char *group, const char *key) const {
        gsize length = 0;
        gdouble *values = g_key_file_get_double_list(keys_, group, key, &length, nullptr);
        std::vector<double> result(values, values + length);
        g_free(values);
        return result;
    }
    std::vector<std::string> texts(const char *group, const char *key) const {
        gsize length = 0;
        gchar **values = g_key_file_get_string_list(keys_, group, key, &length, nullptr);
        std::vector<std::string> result;
        for (gsize i = 0; i < length; i++)
            result.emplace_back(values[i]);
        g_strfreev(values);
        return result;
    }

private:
    GKeyFile *keys_;
};

// Appends one line to <dir>/<stem>.log.
inline void record(const std::string &dir, const std::string &stem, const std::string &line) {
    if (FILE *log = std::fopen((dir + "/" + stem + ".log").c_str(), "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

} // namespace fixture
