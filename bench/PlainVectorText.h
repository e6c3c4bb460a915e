// The vector text form written the plainest way, for the plain references of the
// people benchmarks: every value through g_ascii_formatd with "%.9g", separated
// by single spaces.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

inline std::string plain_vector_text(const std::vector<double> &values) {
    std::string text;
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    for (size_t i = 0; i < values.size(); i++) {
        if (i > 0)
            text += ' ';
        text += g_ascii_formatd(buffer, sizeof buffer, "%.9g", values[i]);
    }
    return text;
}
