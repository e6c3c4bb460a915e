#include "core/Indexable.h"

#include <glib.h>

namespace {

// Lower-cases a text by Unicode rules. Keyword parts come from titles, file names
// and tag names that outside files supply, so a text that is not valid UTF-8 is
// repaired first: the lower-casing walks the text by its lead bytes and would read
// past the end of a truncated sequence.
std::string lower(const std::string &text) {
    const char *input = text.c_str();
    gchar *repaired = nullptr;
    if (!g_utf8_validate(input, static_cast<gssize>(text.size()), nullptr)) {
        repaired = g_utf8_make_valid(input, static_cast<gssize>(text.size()));
        input = repaired;
    }
    gchar *down = g_utf8_strdown(input, -1);
    std::string result(down);
    g_free(down);
    g_free(repaired);
    return result;
}

bool is_empty(const std::optional<std::string> &text) {
    return !text || text->empty();
}

} // namespace

Indexable::~Indexable() = default;

std::optional<std::string> Indexable::prepare_indexable_string(const std::optional<std::string> &text) {
    if (is_empty(text))
        return std::nullopt;
    return lower(*text);
}

std::optional<std::string> Indexable::prepare_indexable_strings(const std::vector<std::optional<std::string>> &texts) {
    if (texts.empty())
        return std::nullopt;
    std::string builder;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (is_empty(texts[i]))
            continue;
        builder += lower(*texts[i]);
        if (i < texts.size() - 1)
            builder += ' ';
    }
    if (builder.empty())
        return std::nullopt;
    return builder;
}
