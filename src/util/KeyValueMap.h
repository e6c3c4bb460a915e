// A named group of text settings with typed accessors whose text forms are fixed,
// because a photo's stored edits (one map per edit) are written into the catalogue
// with them and read back by later runs.
#pragma once

#include <gdk/gdk.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class KeyValueMap {
public:
    using Map = std::unordered_map<std::string, std::string>;
    // A collection of maps keyed by their group names: all the edits of one photo.
    using Collection = std::unordered_map<std::string, std::shared_ptr<KeyValueMap>>;
    // The keys of a map, as a read-only view of the live map: a forward range of
    // the key texts, written out rather than as std::views::keys so that every
    // compiler the project is built with (GCC, and clang for the fuzzing build)
    // accepts it over the standard library at hand.
    class Keys {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::string;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::string *;
            using reference = const std::string &;

            iterator() = default;
            explicit iterator(Map::const_iterator at) : at_(at) {}
            reference operator*() const { return at_->first; }
            pointer operator->() const { return &at_->first; }
            iterator &operator++() {
                ++at_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const iterator &other) const { return at_ == other.at_; }

        private:
            Map::const_iterator at_;
        };

        explicit Keys(const Map &map) : map_(&map) {}
        iterator begin() const { return iterator(map_->begin()); }
        iterator end() const { return iterator(map_->end()); }
        size_t size() const { return map_->size(); }
        bool empty() const { return map_->empty(); }

    private:
        const Map *map_;
    };

    // A new map without keys; a null group is refused (critical, nullptr).
    static std::shared_ptr<KeyValueMap> create(const char *group);
    static std::shared_ptr<KeyValueMap> create(const std::string &group);

    // An independent map with the same group and a copy of every key and value.
    std::shared_ptr<KeyValueMap> copy() const;

    std::string get_group() const { return group_; }
    // Reflects later changes; iterate it, never change the map while iterating.
    Keys get_keys() const { return Keys(map_); }
    bool has_key(const std::string &key) const { return map_.find(key) != map_.end(); }

    // Each setter replaces any earlier value of the key, of whatever type.
    void set_string(const std::string &key, const std::string &value);
    // "%i".
    void set_int(const std::string &key, int value);
    // "%.17g" with "." as decimal point in every locale: reads back to the same double.
    void set_double(const std::string &key, double value);
    // "%g" of the value widened to double, "." as decimal point in every locale.
    void set_float(const std::string &key, float value);
    // "true" or "false".
    void set_bool(const std::string &key, bool value);
    // "(x, y)".
    void set_point(const std::string &key, const GdkPoint &point);

    // Every getter gives its default only when the key is absent; a present text is
    // converted even when it holds no number (0, 0.0, false), except points, which
    // fall back to the default on a text that is not "(x, y)".
    std::optional<std::string> get_string(const std::string &key, std::optional<std::string> def = std::nullopt) const;
    int get_int(const std::string &key, int def) const;
    double get_double(const std::string &key, double def) const;
    float get_float(const std::string &key, float def) const;
    bool get_bool(const std::string &key, bool def) const;
    GdkPoint get_point(const std::string &key, const GdkPoint &def) const;

    // The key-file text of a collection: one group per map (named after the map's key
    // in the collection), string-escaped values. An empty collection gives no text; a
    // map without keys adds no group. Group and key order are not defined.
    static std::optional<std::string> to_key_file_text(const Collection &maps);
    // The collection that a key-file text holds: one map per group with keys; groups
    // without keys are skipped. A null or empty text gives no collection. A text that
    // does not load, or whose values cannot be read, throws Glib::KeyFileError.
    static std::optional<Collection> from_key_file_text(const char *text);

private:
    explicit KeyValueMap(std::string group) : group_(std::move(group)) {}

    std::string group_;
    Map map_;
};
