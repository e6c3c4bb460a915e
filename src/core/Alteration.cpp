/*
 * Describes a change as pairs of subject and detail, and compares, merges and prints such
 * descriptions. An object has one of two forms: a single pair in subject_ and detail_, or a map
 * from subjects to sets of details, with the two fields empty. The factories add at least one pair
 * before they return, and the other methods rely on this when they read the fields without a
 * check. Pairs enter through add_detail, which strips them and switches to the map at the second
 * pair. Words are matched without regard to ASCII case.
 */
#include "core/Alteration.h"

#include <glib.h>

#include "Debug.h"

namespace {

// g_ascii_tolower, inline: collections ask an alteration about its words for
// every medium of a batch.
inline gchar ascii_lower(gchar c) {
    // 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Bytes outside A to Z pass unchanged, so accented
    // UTF-8 letters that differ in case stay different.
    return c >= 'A' && c <= 'Z' ? static_cast<gchar>(c - 'A' + 'a') : c;
}

bool ascii_equal(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

// The end never moves below the start, so a text of blanks gives an empty string, which add_detail
// then refuses.
std::string ascii_strip(const std::string &text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && g_ascii_isspace(text[start]))
        start++;
    while (end > start && g_ascii_isspace(text[end - 1]))
        end--;
    return text.substr(start, end - start);
}

} // namespace

// Two words are equivalent here exactly when ascii_equal holds, so both forms can agree on what
// matches. "Image" and "image" are neither less than the other, and a prefix comes first: "ab"
// before "abc".
bool Alteration::CaseLess::operator()(const std::string &a, const std::string &b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        int ca = ascii_lower(a[i]);
        int cb = ascii_lower(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

std::shared_ptr<Alteration> Alteration::create(const std::string &subject, const std::string &detail) {
    std::shared_ptr<Alteration> self(new Alteration());
    self->add_detail(subject, detail);
    return self;
}

// For "a:b, a:c" the comma at 3 ends the first piece, and the second, " a:c", runs to the end and
// is stripped later. A trailing comma leaves an empty last piece, which fails the colon assertion.
std::shared_ptr<Alteration> Alteration::create_from_list(const std::string &list) {
    CHECK_OR_RETURN_VAL(list.length() > 0, nullptr);
    std::shared_ptr<Alteration> self(new Alteration());
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        self->add_subject_detail(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return self;
}

std::shared_ptr<Alteration> Alteration::create_from_array(const std::vector<std::string> &array) {
    CHECK_OR_RETURN_VAL(array.size() > 0, nullptr);
    std::shared_ptr<Alteration> self(new Alteration());
    for (const std::string &entry : array)
        self->add_subject_detail(entry);
    return self;
}

// Splits at the first colon only; any later one stays in the detail, so "a:b:c" gives "a" and
// "b:c".
void Alteration::add_subject_detail(const std::string &subject_detail) {
    size_t colon = subject_detail.find(':');
    ORV_ASSERT_TEXT(colon != std::string::npos, "subject_detail.length == 2");
    add_detail(subject_detail.substr(0, colon), subject_detail.substr(colon + 1));
}

void Alteration::add_detail(const std::string &raw_subject, const std::string &raw_detail) {
    std::string subject = ascii_strip(raw_subject);
    ORV_ASSERT_TEXT(subject.length() > 0, "subject.length > 0");
    std::string detail = ascii_strip(raw_detail);
    ORV_ASSERT_TEXT(detail.length() > 0, "detail.length > 0");

    if (!map_ && !subject_) {
        // Reached for the first pair only. The strings may be moved from because the branch
        // returns.
        subject_ = std::move(subject);
        detail_ = std::move(detail);
        return;
    }
    if (!map_) {
        // A second pair always gives the multiple form, even when it repeats the first.
        map_ = std::make_unique<Multimap>();
        (*map_)[*subject_].insert(*detail_);
        // Cleared only after the first pair has been copied into the map, so that just one form is
        // set at a time.
        subject_.reset();
        detail_.reset();
    }
    (*map_)[subject].insert(detail);
}

bool Alteration::has_subject(const std::string &subject) const {
    if (!map_)
        return ascii_equal(*subject_, subject);
    // Every key is compared, so the answer does not rest on the map's own lookup.
    for (const auto &entry : *map_) {
        if (ascii_equal(entry.first, subject))
            return true;
    }
    return false;
}

// Both words must belong to the same pair: with "a:x, b:y", the subject a with the detail y gives
// false.
bool Alteration::has_detail(const std::string &subject, const std::string &detail) const {
    if (!map_)
        return ascii_equal(*subject_, subject) && ascii_equal(*detail_, detail);
    auto it = map_->find(subject);
    return it != map_->end() && it->second.count(detail) > 0;
}

// The answer for an absent subject depends on the form: nullopt for a single pair, an empty vector
// for a map. Callers have to handle both.
std::optional<std::vector<std::string>> Alteration::get_details(const std::string &subject) const {
    if (!map_) {
        if (ascii_equal(*subject_, subject))
            return std::vector<std::string>{*detail_};
        return std::nullopt;
    }
    std::vector<std::string> details;
    auto it = map_->find(subject);
    if (it != map_->end())
        details.assign(it->second.begin(), it->second.end());
    return details;
}

bool Alteration::equals(const std::shared_ptr<Alteration> &other) const {
    CHECK_OR_RETURN_VAL(other != nullptr, false);
    if (other.get() == this)
        return true;
    if (!map_ && !other->map_)
        return ascii_equal(*subject_, *other->subject_) && ascii_equal(*detail_, *other->detail_);
    // The form counts as well as the content: "a:b" built once is not equal to the map built from
    // "a:b,a:b".
    if (!map_ || !other->map_)
        return false;
    if (map_->size() != other->map_->size())
        return false;
    // With equal numbers of subjects, and of details under each, finding all of ours in the other
    // is enough; no pass the other way is needed.
    for (const auto &entry : *map_) {
        auto theirs = other->map_->find(entry.first);
        if (theirs == other->map_->end() || theirs->second.size() != entry.second.size())
            return false;
        for (const std::string &detail : entry.second) {
            if (theirs->second.count(detail) == 0)
                return false;
        }
    }
    return true;
}

// True when at least one whole pair is shared; a common subject alone does not count. "a:x, b:y"
// meets "b:y" but not "b:x". Mixed forms reduce to has_detail on the one that has the map.
bool Alteration::contains_any(const std::shared_ptr<Alteration> &other) const {
    CHECK_OR_RETURN_VAL(other != nullptr, false);
    if (other.get() == this)
        return true;
    if (!map_ && !other->map_)
        return ascii_equal(*subject_, *other->subject_) && ascii_equal(*detail_, *other->detail_);
    if (!map_)
        return other->has_detail(*subject_, *detail_);
    if (!other->map_)
        return has_detail(*other->subject_, *other->detail_);
    for (const auto &entry : *other->map_) {
        auto mine = map_->find(entry.first);
        if (mine == map_->end())
            continue;
        for (const std::string &detail : entry.second) {
            if (mine->second.count(detail) > 0)
                return true;
        }
    }
    return false;
}

// Adds to what the map already holds and leaves this object as it is; pairs present in both
// collapse in the sets.
void Alteration::add_all_to(Multimap &map) const {
    if (!map_) {
        map[*subject_].insert(*detail_);
        return;
    }
    for (const auto &entry : *map_)
        map[entry.first].insert(entry.second.begin(), entry.second.end());
}

// Gives the union of both without changing either. When they are equal the result is this very
// object and not a copy, which needs it to be owned by a shared_ptr; otherwise it is a new one in
// map form. "a:x" with "a:y" gives one subject with two details.
std::shared_ptr<Alteration> Alteration::compress(const std::shared_ptr<Alteration> &other) const {
    CHECK_OR_RETURN_VAL(other != nullptr, nullptr);
    if (equals(other))
        return std::const_pointer_cast<Alteration>(shared_from_this());
    auto map = std::make_unique<Multimap>();
    add_all_to(*map);
    other->add_all_to(*map);
    return std::shared_ptr<Alteration>(new Alteration(std::move(map)));
}

// create_from_list can read this text back, as the blank after each comma is stripped there,
// provided no word contains a comma. A map holding just one pair comes back in the single form.
std::string Alteration::to_string() const {
    if (!map_)
        return *subject_ + ":" + *detail_;
    std::string text;
    for (const auto &entry : *map_) {
        for (const std::string &detail : entry.second) {
            if (!text.empty())
                text += ", ";
            text += entry.first + ":" + detail;
        }
    }
    return text;
}
