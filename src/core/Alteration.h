// What changed in a model object: a small, immutable set of subject:detail words
// ("image:orientation", "metadata:rating") that sources announce and that
// collections, views and pages test to decide whether to resort, refilter or redraw.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Alteration : public std::enable_shared_from_this<Alteration> {
public:
    // One subject and one detail (the single form).
    static std::shared_ptr<Alteration> create(const std::string &subject, const std::string &detail);
    // Pairs separated by ",", each split at its first ":" ("contents:added, metadata:time").
    // An empty text logs a critical and gives nullptr.
    static std::shared_ptr<Alteration> create_from_list(const std::string &list);
    // Each element one "subject:detail" pair. An empty array logs a critical and gives nullptr.
    static std::shared_ptr<Alteration> create_from_array(const std::vector<std::string> &array);

    Alteration(const Alteration &) = delete;
    Alteration &operator=(const Alteration &) = delete;

    bool has_subject(const std::string &subject) const;
    bool has_detail(const std::string &subject, const std::string &detail) const;
    // The details held under the subject; none in the single form when the subject
    // differs, an empty list in the multiple form when the subject is absent.
    std::optional<std::vector<std::string>> get_details(const std::string &subject) const;

    bool equals(const std::shared_ptr<Alteration> &other) const;
    // True when the two share at least one pair.
    bool contains_any(const std::shared_ptr<Alteration> &other) const;
    // This object itself when the two are equal, else a new alteration holding the
    // pairs of both. Neither input changes.
    std::shared_ptr<Alteration> compress(const std::shared_ptr<Alteration> &other) const;

    // "subject:detail", pairs joined by ", " in no promised order (for log messages).
    std::string to_string() const;

    // Starts loading the lines of the object, where the single form keeps its
    // words (short ones inline), for a walk over many alterations that asks each.
    void prefetch() const {
        const char *first = reinterpret_cast<const char *>(this);
        for (size_t at = 0; at < sizeof(Alteration); at += 64)
            __builtin_prefetch(first + at);
        __builtin_prefetch(first + sizeof(Alteration) - 1);
    }

private:
    // Words compare without regard to ASCII case everywhere.
    struct CaseLess {
        bool operator()(const std::string &a, const std::string &b) const;
    };
    using DetailSet = std::set<std::string, CaseLess>;
    using Multimap = std::map<std::string, DetailSet, CaseLess>;

    Alteration() = default;
    explicit Alteration(std::unique_ptr<Multimap> map) : map_(std::move(map)) {}

    void add_detail(const std::string &subject, const std::string &detail);
    void add_subject_detail(const std::string &subject_detail);
    void add_all_to(Multimap &map) const;

    std::optional<std::string> subject_;
    std::optional<std::string> detail_;
    std::unique_ptr<Multimap> map_;
};
