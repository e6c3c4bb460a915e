// A list of shared elements kept in the order of an optional comparator.
//
// Without a comparator it is a plain list in insertion order. With one, a single
// element is placed by a bisecting search (in front of the equal element that the
// search meets) and many elements are added by one stable merge sort of old and
// new elements together. Elements are compared for identity by their address.
//
// A list is used from one thread at a time.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include <giomm/file.h>

// The ordering of every sorted list and collection: negative when a goes before b,
// zero when they are equal in order, positive when a goes after b.
template <typename T>
using Comparator = std::function<int64_t(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b)>;

// Orders files by path, numbers inside names by value ("img2" before "img10");
// files without a local path go after all others.
int64_t file_comparator(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b);

namespace sorted_list_detail {
[[noreturn]] void assertion_failed(const char *file, int line, const char *func, const char *expr);
} // namespace sorted_list_detail

// A broken invariant of the list is a programming error that stops the program.
#define ORV_SORTED_LIST_ASSERT_TEXT(expr, text)                                                                        \
    do {                                                                                                               \
        if (G_UNLIKELY(!(expr)))                                                                                       \
            ::sorted_list_detail::assertion_failed(__FILE__, __LINE__, G_STRFUNC, text);                               \
    } while (0)
#define ORV_SORTED_LIST_ASSERT(expr) ORV_SORTED_LIST_ASSERT_TEXT(expr, #expr)

template <typename T> class SortedListView;

template <typename T> class SortedList : public std::enable_shared_from_this<SortedList<T>> {
public:
    using Element = std::shared_ptr<T>;
    using EqualFunc = std::function<bool(const Element &a, const Element &b)>;
    using Storage = std::vector<Element>;
    using const_iterator = typename Storage::const_iterator;

    virtual ~SortedList() = default;
    SortedList(const SortedList &) = delete;
    SortedList &operator=(const SortedList &) = delete;

    // An empty list ordered by cmp (none: insertion order).
    static std::shared_ptr<SortedList> create(Comparator<T> cmp = {}) {
        return std::shared_ptr<SortedList>(new SortedList(std::move(cmp)));
    }

    int get_count() const { return static_cast<int>(items_.size()); }
    int size() const { return get_count(); }
    bool is_empty() const { return items_.empty(); }

    // The element at index, which must lie in 0..count-1.
    Element get_at(int index) const {
        ORV_SORTED_LIST_ASSERT(index >= 0 && index < get_count());
        return items_[static_cast<size_t>(index)];
    }

    // With a comparator: the index of some element that compares equal to item
    // (not necessarily item itself); without one: the index of item itself.
    // -1 when absent.
    int index_of(const Element &item) const {
        if (cmp_)
            return binary_search(item, nullptr);
        return scan(item, nullptr);
    }

    // With a comparator and altered false: the bisecting search, which also stops at
    // an element for which equal(element, item) holds. Otherwise (no comparator, or
    // item's sort key may have changed) the first element from the start for which
    // equal holds; identity when equal is empty. -1 when absent.
    int locate(const Element &item, bool altered, const EqualFunc &equal) const {
        if (cmp_ && !altered)
            return binary_search(item, equal ? &equal : nullptr);
        return scan(item, equal ? &equal : nullptr);
    }

    // Removes and returns the element at index (0..count-1).
    Element remove_at(int index) {
        ORV_SORTED_LIST_ASSERT(index >= 0 && index < get_count());
        Element removed = std::move(items_[static_cast<size_t>(index)]);
        items_.erase(items_.begin() + index);
        return removed;
    }

    // Moves item, which must be in the list, to its sorted place after its key
    // changed. True when its position changed.
    bool resort_item(const Element &item) {
        int index = locate(item, true, nullptr);
        ORV_SORTED_LIST_ASSERT(index >= 0);
        // The place is found as if the item were not in the list, so that it never
        // meets its own stale position (which would keep a last item whose key now
        // belongs before its neighbour where it is).
        Element held = remove_at(index);
        int pos = insert_position(held);
        items_.insert(items_.begin() + pos, std::move(held));
        return pos != index;
    }

    // Inserts item at its sorted place (appends without a comparator). Always true.
    bool add(const Element &item) {
        if (!cmp_) {
            items_.push_back(item);
            return true;
        }
        int pos = insert_position(item);
        items_.insert(items_.begin() + pos, item);
        return true;
    }

    // Adds many elements: one is inserted, several are merged in by one stable sort
    // (old elements before new ones among equals, new ones in their given order).
    // False when items is empty.
    bool add_list(const std::vector<Element> &items) {
        if (items.empty())
            return false;
        if (!cmp_) {
            items_.insert(items_.end(), items.begin(), items.end());
            return true;
        }
        if (items.size() == 1)
            return add(items.front());
        return merge_sort(&items);
    }
    bool add_all(const std::vector<Element> &items) { return add_list(items); }

    // Installs a new comparator (which must not be empty) and re-sorts everything.
    void resort(Comparator<T> cmp) {
        cmp_ = std::move(cmp);
        merge_sort(nullptr);
    }

    // A new list with the same comparator and the same elements in the same order.
    std::shared_ptr<SortedList> copy() const {
        auto list = create(cmp_);
        list->items_ = items_;
        return list;
    }

    // A live, read-only view of the elements in list order.
    SortedListView<T> get_read_only_view_as_list() const;

    // Collection operations, by identity and in list order.
    bool contains(const Element &item) const { return scan(item, nullptr) >= 0; }
    // Removes the first element identical to item.
    bool remove(const Element &item) {
        int index = scan(item, nullptr);
        if (index < 0)
            return false;
        remove_at(index);
        return true;
    }
    void clear() { items_.clear(); }
    bool contains_all(const std::vector<Element> &items) const {
        for (const auto &item : items)
            if (!contains(item))
                return false;
        return true;
    }
    // Removes one occurrence of each given element; true when anything changed.
    bool remove_all(const std::vector<Element> &items) {
        bool changed = false;
        for (const auto &item : items)
            changed = remove(item) || changed;
        return changed;
    }
    // Keeps only the elements that are in items; true when anything changed.
    bool retain_all(const std::vector<Element> &items) {
        bool changed = false;
        for (int i = get_count() - 1; i >= 0; i--) {
            bool keep = false;
            for (const auto &item : items)
                if (item.get() == items_[static_cast<size_t>(i)].get()) {
                    keep = true;
                    break;
                }
            if (!keep) {
                remove_at(i);
                changed = true;
            }
        }
        return changed;
    }
    std::vector<Element> to_array() const { return items_; }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    // Removes the element at it; returns the position of the next element.
    const_iterator erase(const_iterator it) { return items_.erase(it); }

protected:
    explicit SortedList(Comparator<T> cmp) : cmp_(std::move(cmp)) {}

private:
    int scan(const Element &item, const EqualFunc *equal) const {
        for (size_t i = 0; i < items_.size(); i++) {
            if (equal ? (*equal)(items_[i], item) : items_[i].get() == item.get())
                return static_cast<int>(i);
        }
        return -1;
    }

    int binary_search(const Element &item, const EqualFunc *equal) const {
        ORV_SORTED_LIST_ASSERT_TEXT(cmp_ != nullptr, "cmp != null");
        int low = 0;
        int high = get_count() - 1;
        while (low <= high) {
            int mid = low + (high - low) / 2;
            const Element &element = items_[static_cast<size_t>(mid)];
            if (equal && (*equal)(element, item))
                return mid;
            int64_t r = cmp_(element, item);
            if (r == 0)
                return mid;
            if (r > 0)
                high = mid - 1;
            else
                low = mid + 1;
        }
        return -1;
    }

    // Where item goes: the bisecting search, in front of the equal element it meets.
    int insert_position(const Element &item) const {
        int count = get_count();
        if (count == 0)
            return 0;
        int low = 0;
        int high = count;
        for (;;) {
            int mid = low + (high - low) / 2;
            const Element *candidate = &items_[static_cast<size_t>(mid)];
            if (candidate->get() == item.get()) {
                // Another entry of the same object already in the list.
                if (mid >= count - 1)
                    return count;
                candidate = &items_[static_cast<size_t>(mid + 1)];
            }
            int64_t r = cmp_(item, *candidate);
            if (r < 0)
                high = mid;
            else if (r == 0)
                return mid;
            else
                low = mid + 1;
            if (low == high)
                return high;
        }
    }

    // Sorts the list's elements followed by the additions with a stable merge sort
    // that skips the merge of halves already in order.
    bool merge_sort(const std::vector<Element> *additions) {
        ORV_SORTED_LIST_ASSERT_TEXT(cmp_ != nullptr, "cmp != null");
        size_t total = items_.size() + (additions ? additions->size() : 0);
        if (total == 0)
            return false;
        std::vector<Element> array;
        array.reserve(total);
        for (auto &item : items_)
            array.push_back(std::move(item));
        if (additions)
            array.insert(array.end(), additions->begin(), additions->end());
        ORV_SORTED_LIST_ASSERT(array.size() == total);
        std::vector<Element> scratch(total);
        sort_range(array, scratch, 0, total - 1);
        items_ = std::move(array);
        return true;
    }

    void sort_range(std::vector<Element> &array, std::vector<Element> &scratch, size_t start, size_t end) {
        ORV_SORTED_LIST_ASSERT_TEXT(start <= end, "start_index <= end_index");
        if (start == end)
            return;
        size_t count = end - start + 1;
        size_t mid = start + count / 2;
        sort_range(array, scratch, start, mid - 1);
        sort_range(array, scratch, mid, end);
        if (cmp_(array[mid - 1], array[mid]) > 0)
            merge(array, scratch, start, mid, end);
    }

    void merge(std::vector<Element> &array, std::vector<Element> &scratch, size_t start, size_t mid, size_t end) {
        ORV_SORTED_LIST_ASSERT(start < end);
        size_t count = end - start + 1;
        size_t left = start;
        size_t right = mid;
        size_t out = 0;
        while (left < mid && right <= end) {
            if (cmp_(array[left], array[right]) <= 0)
                scratch[out++] = std::move(array[left++]);
            else
                scratch[out++] = std::move(array[right++]);
        }
        while (left < mid)
            scratch[out++] = std::move(array[left++]);
        while (right <= end)
            scratch[out++] = std::move(array[right++]);
        ORV_SORTED_LIST_ASSERT(out == count);
        for (size_t i = 0; i < count; i++)
            array[start + i] = std::move(scratch[i]);
    }

    Comparator<T> cmp_;
    Storage items_;
};

// A live, read-only view of a sorted list in list order; it keeps the list alive.
template <typename T> class SortedListView {
public:
    using Element = std::shared_ptr<T>;
    using const_iterator = typename SortedList<T>::const_iterator;

    explicit SortedListView(std::shared_ptr<const SortedList<T>> list) : list_(std::move(list)) {}

    int size() const { return list_->get_count(); }
    bool is_empty() const { return list_->is_empty(); }
    Element get(int index) const { return list_->get_at(index); }
    Element operator[](int index) const { return get(index); }
    bool contains(const Element &item) const { return list_->contains(item); }
    // The index of item itself, -1 when absent.
    int index_of(const Element &item) const { return list_->locate(item, true, nullptr); }
    std::vector<Element> to_array() const { return list_->to_array(); }
    const_iterator begin() const { return list_->begin(); }
    const_iterator end() const { return list_->end(); }

private:
    std::shared_ptr<const SortedList<T>> list_;
};

template <typename T> SortedListView<T> SortedList<T>::get_read_only_view_as_list() const {
    return SortedListView<T>(this->shared_from_this());
}
