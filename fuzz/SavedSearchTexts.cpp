// The texts of saved-search conditions as the catalogue stores them: the condition
// text up to the first line break, a property of a medium after it. The text and
// the property are lower-cased as the conditions keep them (valid UTF-8 whatever
// was stored), and every context of the match must agree with plain substring
// tests. A stored name of an
// enumeration that is one of its exact names reads back as itself (any other
// name ends the program by design, so it is not fed in).
#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "searches/SearchCondition.h"

namespace {

template <typename Enum> void round_trip(const std::string &text, int count, Enum (*from)(const std::string &)) {
    for (int i = 0; i < count; i++) {
        if (search_text::to_string(static_cast<Enum>(i)) == text && from(text) != static_cast<Enum>(i))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\n');
    const std::string stored = input.substr(0, split);
    const std::optional<std::string> property =
        split == std::string::npos ? std::nullopt : std::optional<std::string>(input.substr(split + 1));

    using Ctx = SearchConditionTextContext;
    const std::string needle =
        SearchConditionText::create(SearchConditionSearchType::TITLE, stored, Ctx::CONTAINS)->get_text();
    std::optional<std::string> haystack;
    if (property)
        haystack = SearchConditionText::create(SearchConditionSearchType::TITLE, *property, Ctx::CONTAINS)->get_text();

    // Lowered texts are valid UTF-8 whatever bytes were stored.
    if (!g_utf8_validate(needle.c_str(), -1, nullptr) || (haystack && !g_utf8_validate(haystack->c_str(), -1, nullptr)))
        std::abort();

    const bool empty = !haystack || haystack->empty();
    const bool found = !empty && haystack->find(needle) != std::string::npos;
    if (SearchConditionText::string_match(Ctx::CONTAINS, needle, haystack) != found)
        std::abort();
    if (SearchConditionText::string_match(Ctx::DOES_NOT_CONTAIN, needle, haystack) != (empty || !found))
        std::abort();
    if (SearchConditionText::string_match(Ctx::IS_NOT_SET, needle, haystack) != empty)
        std::abort();
    const bool exactly = SearchConditionText::string_match(Ctx::IS_EXACTLY, needle, haystack);
    if (exactly && !(SearchConditionText::string_match(Ctx::STARTS_WITH, needle, haystack) &&
                     SearchConditionText::string_match(Ctx::ENDS_WITH, needle, haystack)))
        std::abort();

    round_trip(stored, 3, search_text::operator_from_string);
    round_trip(stored, 8, search_text::search_type_from_string);
    round_trip(stored, 6, search_text::text_context_from_string);
    round_trip(stored, 2, search_text::media_type_context_from_string);
    round_trip(stored, 3, search_text::media_type_from_string);
    round_trip(stored, 2, search_text::flagged_state_from_string);
    round_trip(stored, 3, search_text::rating_context_from_string);
    return 0;
}
