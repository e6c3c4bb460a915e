/*
 * Loads the whole file through GLib, then splits it at the newlines.
 */
#include "support/FileLines.h"

#include <glib.h>

#include <sstream>

namespace orvtest {

std::vector<std::string> read_lines(const std::string &path) {
    gchar *contents = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr))
        return {};
    std::vector<std::string> lines;
    // The stream holds its own copy of the text, so the buffer can be freed before the lines are
    // read.
    std::istringstream in(contents);
    g_free(contents);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace orvtest
