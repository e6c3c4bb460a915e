// Searchable sources: the keyword text that the search bars match typed words against.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Implemented by data sources that can be found through the search bar (media,
// events, tags, camera import sources). Keyword texts are lower case with the parts
// separated by single blanks; nullopt stands for "no keywords".
class Indexable {
public:
    virtual ~Indexable();

    virtual std::optional<std::string> get_indexable_keywords() const = 0;

    // nullopt for no or empty text; otherwise the text lower-cased by Unicode rules,
    // nothing else changed (blanks, accents and punctuation are kept).
    static std::optional<std::string> prepare_indexable_string(const std::optional<std::string> &text);

    // The non-empty entries lower-cased and joined; the blank after an entry depends
    // on its index only (every entry but the last is followed by one), so a skipped
    // last entry leaves a trailing blank. nullopt when nothing was appended.
    static std::optional<std::string> prepare_indexable_strings(const std::vector<std::optional<std::string>> &texts);
};
