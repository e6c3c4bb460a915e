#include "core/Indexable.h"
#include "util/String.h"

#include <glib.h>

#include <clocale>

namespace {

// Whether lower-casing follows the Turkic rule that turns "I" into a dotless "ı":
// the locale test the Unicode lower-casing below makes.
bool is_turkic_locale() {
    const char *locale = setlocale(LC_CTYPE, nullptr);
    return locale != nullptr && ((locale[0] == 'a' && locale[1] == 'z') || (locale[0] == 't' && locale[1] == 'r'));
}

// The lower case of a plain ASCII text when every locale agrees on it (a capital
// "I" lowers otherwise in Turkic locales), the common case of file names.
bool append_lower_ascii(std::string &out, const std::string &text) {
    bool has_capital_i = false;
    for (unsigned char c : text) {
        if (c == 0 || c >= 0x80)
            return false;
        has_capital_i = has_capital_i || c == 'I';
    }
    if (has_capital_i && is_turkic_locale())
        return false;
    for (char c : text)
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return true;
}

// Lower-cases a text by Unicode rules. Keyword parts come from titles, file names
// and tag names that outside files supply, so a text that is not valid UTF-8 is
// repaired first.
void append_lower(std::string &out, const std::string &text) {
    if (append_lower_ascii(out, text))
        return;
    out += utf8_strdown(text);
}

bool is_empty(const std::optional<std::string> &text) {
    return !text || text->empty();
}

} // namespace

Indexable::~Indexable() = default;

std::optional<std::string> Indexable::prepare_indexable_string(const std::optional<std::string> &text) {
    if (is_empty(text))
        return std::nullopt;
    std::string lowered;
    append_lower(lowered, *text);
    return lowered;
}

std::optional<std::string> Indexable::prepare_indexable_strings(const std::vector<std::optional<std::string>> &texts) {
    if (texts.empty())
        return std::nullopt;
    std::string builder;
    size_t length = 0;
    for (const auto &text : texts)
        length += text ? text->size() + 1 : 0;
    builder.reserve(length);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (is_empty(texts[i]))
            continue;
        append_lower(builder, *texts[i]);
        if (i < texts.size() - 1)
            builder += ' ';
    }
    if (builder.empty())
        return std::nullopt;
    return builder;
}
