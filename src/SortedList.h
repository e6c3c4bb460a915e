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

#include "Debug.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <giomm/file.h>

// The ordering of every sorted list and collection: negative when a goes before b,
// zero when they are equal in order, positive when a goes after b.
template <typename T>
using Comparator = std::function<int64_t(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b)>;

// Puts the elements into the order of a list's comparator by a way of its own (keys
// derived once per element, for instance): exactly the order the list's stable sort
// gives. False, with the elements untouched, when it cannot: the sort runs then.
template <typename T> using BulkOrder = std::function<bool(std::vector<std::shared_ptr<T>> &elements)>;

template <typename T> class SortedList;

// Finds the places of items sorted among themselves in a list, as a merge into a
// list in order does, by the list's own walk (SortedList::find_places) with a
// comparator of the caller's kind that answers as the list's comparator does and
// can be called directly: the same comparisons in the same order. Empty, with
// nothing done, when it cannot: the walk with the list's comparator runs then;
// otherwise what find_places answered.
template <typename T>
using BulkPlaces = std::function<std::optional<bool>(
    const SortedList<T> &list, const std::vector<std::shared_ptr<T>> &sorted, std::vector<int> &before)>;

// Orders files by path, numbers inside names by value ("img2" before "img10");
// files without a local path go after all others.
int64_t file_comparator(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b);

// While a list sorts many elements at once, the number of that sorting pass (new
// for every pass); 0 when no pass runs on this thread. Elements do not change while
// a list sorts them, so a comparator may keep what it derives from an element (a
// date, a collation key) for the length of one pass and must derive it afresh in
// another pass or outside any.
uint64_t current_sort_pass();

// Marks a sorting pass for as long as it lives (restoring the pass it interrupted).
class SortPassScope {
public:
    SortPassScope();
    ~SortPassScope();
    SortPassScope(const SortPassScope &) = delete;
    SortPassScope &operator=(const SortPassScope &) = delete;

private:
    uint64_t previous_;
};

namespace sorted_list_detail {

// An open-addressing hash table from object addresses to a value, with linear
// probing and backward-shift removal: one probe sequence in one array, no
// allocation per entry.
template <typename Value> class IdentityTable {
public:
    size_t size() const { return used_; }
    // Room for count entries without growing.
    void reserve(size_t count) {
        if (count * 2 <= slots_.size())
            return;
        // One new array of the final size: every array on the way there would be
        // new memory too, which the system first has to map in.
        size_t size = slots_.empty() ? 16 : slots_.size();
        while (count * 2 > size)
            size *= 2;
        rehash(size);
    }
    void clear() {
        slots_.clear();
        used_ = 0;
    }
    // Starts loading the slot where key's probe begins, for a caller about to look
    // up or insert a run of keys that lie anywhere in memory.
    void prefetch(const void *key) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[slot_for(key)]);
    }
    Value *find(const void *key) {
        if (slots_.empty())
            return nullptr;
        for (size_t i = slot_for(key);; i = (i + 1) & mask()) {
            if (slots_[i].key == key)
                return &slots_[i].value;
            if (!slots_[i].key)
                return nullptr;
        }
    }
    // The value of key, made with Value() when it was absent.
    Value &get_or_insert(const void *key) {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        size_t i = slot_for(key);
        for (; slots_[i].key; i = (i + 1) & mask())
            if (slots_[i].key == key)
                return slots_[i].value;
        slots_[i].key = key;
        slots_[i].value = Value();
        used_++;
        return slots_[i].value;
    }
    // Calls f(value) for every entry, in the table's own order.
    template <typename F> void for_each_value(F f) {
        for (Slot &slot : slots_)
            if (slot.key)
                f(slot.value);
    }
    void erase(const void *key) {
        if (slots_.empty())
            return;
        size_t i = slot_for(key);
        for (; slots_[i].key != key; i = (i + 1) & mask())
            if (!slots_[i].key)
                return;
        // Moves later entries of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask(); slots_[j].key; j = (j + 1) & mask()) {
            size_t home = slot_for(slots_[j].key);
            if (((j - home) & mask()) >= ((j - hole) & mask())) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole].key = nullptr;
        used_--;
    }

private:
    struct Slot {
        const void *key = nullptr;
        Value value{};
    };
    size_t mask() const { return slots_.size() - 1; }
    size_t slot_for(const void *key) const {
        auto bits = reinterpret_cast<uintptr_t>(key);
        return static_cast<size_t>((bits >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> 20) & mask();
    }
    void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }
    void rehash(size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot());
        used_ = 0;
        for (const Slot &slot : old)
            if (slot.key)
                get_or_insert(slot.key) = slot.value;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// How far ahead of each run's head a merge fetches the elements' objects: the runs
// are read in order, but the objects they point to lie anywhere in memory, and
// each comparison reads two of them.
constexpr size_t FETCH_AHEAD = 8;
// How many elements ahead of the leaf it has reached the sort fetches the objects
// of later leaves.
constexpr size_t LEAF_FETCH_AHEAD = 16;
// How far ahead the walks over objects spread over more memory than a core's cache
// holds fetch them, which then take longer to arrive: the merges of ranges of more
// than FAR_MERGE elements, and the walk that places sorted items among a list's
// elements (whose steps are also shorter than a merge's).
constexpr size_t FAR_FETCH_AHEAD = 16;
constexpr size_t FAR_MERGE = 16384;

// Starts loading the first two lines of an element's object, where a comparator
// reads (an object rarely starts at the start of a line).
template <typename Element> inline void fetch_object(const Element &element) {
    const char *object = reinterpret_cast<const char *>(element.get());
    __builtin_prefetch(object);
    __builtin_prefetch(object + 64);
}

// The lists' stable merge sort, which skips the merge of halves already in order,
// for any comparator that answers as a Comparator does: the same comparisons in
// the same order whatever cmp is, so that a caller with a comparator of its own
// kind (one that can be called directly) gets exactly a list's order.
//
// A sorted range lies either in the array or in the scratch array, and a merge
// writes into the other one (or into the right half's, when the halves lie apart),
// so that each merge moves each element once instead of there and back.
template <typename Element, typename Compare> class MergeSort {
public:
    MergeSort(std::vector<Element> &array, Compare &cmp) : array_(array), scratch_(array.size()), cmp_(cmp) {}
    void sort() {
        if (array_.empty())
            return;
        if (sort_range(0, array_.size() - 1))
            std::move(scratch_.begin(), scratch_.end(), array_.begin());
    }

private:
    std::vector<Element> &buffer(bool in_scratch) { return in_scratch ? scratch_ : array_; }

    void fetch(const std::vector<Element> &from, size_t at, size_t stop) const {
        if (at < stop)
            fetch_object(from[at]);
    }

    // Sorts the range, whose elements lie in the array; true when the sorted range
    // lies in the scratch array.
    bool sort_range(size_t start, size_t end) {
        ORV_ASSERT_TEXT(start <= end, "start_index <= end_index");
        if (start == end) {
            // The ranges' first comparisons meet the elements in index order, one
            // leaf after the other: the objects of the leaves ahead load meanwhile.
            fetch(array_, start + LEAF_FETCH_AHEAD, array_.size());
            return false;
        }
        size_t count = end - start + 1;
        size_t mid = start + count / 2;
        const bool left_in_scratch = sort_range(start, mid - 1);
        const bool right_in_scratch = sort_range(mid, end);
        std::vector<Element> &left = buffer(left_in_scratch);
        std::vector<Element> &right = buffer(right_in_scratch);
        if (cmp_(left[mid - 1], right[mid]) > 0) {
            // Into the right half's array when the halves lie apart: each element
            // is written at or before the place of the next right element to read.
            const bool out_in_scratch = left_in_scratch == right_in_scratch ? !left_in_scratch : right_in_scratch;
            // A short range's objects were just read by the sorts of its halves.
            if (count > SHORT_MERGE)
                merge<true>(left, right, buffer(out_in_scratch), start, mid, end,
                            count > FAR_MERGE ? FAR_FETCH_AHEAD : FETCH_AHEAD);
            else
                merge<false>(left, right, buffer(out_in_scratch), start, mid, end, 0);
            return out_in_scratch;
        }
        // Already in order: the halves join where the right one lies.
        if (left_in_scratch != right_in_scratch)
            std::move(left.begin() + static_cast<std::ptrdiff_t>(start),
                      left.begin() + static_cast<std::ptrdiff_t>(mid), right.begin() + static_cast<std::ptrdiff_t>(start));
        return right_in_scratch;
    }

    // With Fetch, the objects `distance` elements ahead of each half's head load
    // meanwhile.
    template <bool Fetch>
    void merge(std::vector<Element> &from_left, std::vector<Element> &from_right, std::vector<Element> &into,
               size_t start, size_t mid, size_t end, size_t distance) {
        ORV_ASSERT(start < end);
        size_t left = start;
        size_t right = mid;
        size_t out = start;
        for (size_t ahead = 1; Fetch && ahead < distance; ahead++) {
            fetch(from_left, left + ahead, mid);
            fetch(from_right, right + ahead, end + 1);
        }
        // Which half gives the next element is chosen by selecting the element, not
        // by a branch: the answers follow no pattern a branch predictor could learn,
        // and a missed guess throws away the loads of the objects already under way.
        while (left < mid && right <= end) {
            const bool take_left = cmp_(from_left[left], from_right[right]) <= 0;
            if (Fetch) {
                const size_t ahead = (take_left ? left : right) + distance;
                if (ahead < (take_left ? mid : end + 1))
                    fetch_object((take_left ? from_left : from_right)[ahead]);
            }
            Element &taken = take_left ? from_left[left] : from_right[right];
            into[out++] = std::move(taken);
            left += take_left ? 1 : 0;
            right += take_left ? 0 : 1;
        }
        while (left < mid)
            into[out++] = std::move(from_left[left++]);
        // The rest of the right half is in its place when it is written into its own
        // array.
        if (&into != &from_right)
            while (right <= end)
                into[out++] = std::move(from_right[right++]);
        else
            out += end + 1 - right;
        ORV_ASSERT(out == end + 1);
    }

    // Ranges up to this many elements merge without fetching ahead.
    static constexpr size_t SHORT_MERGE = 64;

    std::vector<Element> &array_;
    std::vector<Element> scratch_;
    Compare &cmp_;
};

template <typename Element, typename Compare> void merge_sort(std::vector<Element> &array, Compare &cmp) {
    MergeSort<Element, Compare>(array, cmp).sort();
}

} // namespace sorted_list_detail

template <typename T> class SortedListView;

template <typename T> class SortedList : public std::enable_shared_from_this<SortedList<T>> {
    struct Block;

public:
    using Element = std::shared_ptr<T>;
    using EqualFunc = std::function<bool(const Element &a, const Element &b)>;
    // What to_array gives.
    using Storage = std::vector<Element>;

    // Walks the elements in list order; any change to the list but erase()
    // invalidates it.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = const Element *;
        using reference = const Element &;

        const_iterator() = default;
        reference operator*() const { return (*blocks_)[block_]->items[offset_]; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++() {
            if (++offset_ == (*blocks_)[block_]->items.size()) {
                block_++;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &o) const { return block_ == o.block_ && offset_ == o.offset_; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }

    private:
        friend class SortedList;
        const_iterator(const std::vector<std::unique_ptr<Block>> *blocks, size_t block, size_t offset)
            : blocks_(blocks), block_(block), offset_(offset) {}
        const std::vector<std::unique_ptr<Block>> *blocks_ = nullptr;
        size_t block_ = 0;
        size_t offset_ = 0;
    };

    virtual ~SortedList() = default;
    SortedList(const SortedList &) = delete;
    SortedList &operator=(const SortedList &) = delete;

    // An empty list ordered by cmp (none: insertion order).
    static std::shared_ptr<SortedList> create(Comparator<T> cmp = {}) {
        return std::shared_ptr<SortedList>(new SortedList(std::move(cmp)));
    }

    int get_count() const { return count_; }
    int size() const { return count_; }
    bool is_empty() const { return count_ == 0; }

    // The element at index, which must lie in 0..count-1.
    Element get_at(int index) const {
        ORV_ASSERT(index >= 0 && index < count_);
        return at(index);
    }

    // With a comparator: the index of some element that compares equal to item
    // (not necessarily item itself); without one: the index of item itself.
    // -1 when absent.
    int index_of(const Element &item) const {
        if (cmp_)
            return binary_search(item, nullptr);
        return rank_of(item.get());
    }

    // With a comparator and altered false: the bisecting search, which also stops at
    // an element for which equal(element, item) holds. Otherwise (no comparator, or
    // item's sort key may have changed) the first element from the start for which
    // equal holds; identity when equal is empty. -1 when absent.
    int locate(const Element &item, bool altered, const EqualFunc &equal) const {
        if (cmp_ && !altered)
            return binary_search(item, equal ? &equal : nullptr);
        if (!equal)
            return rank_of(item.get());
        int index = 0;
        for (const auto &element : *this) {
            if (equal(element, item))
                return index;
            index++;
        }
        return -1;
    }

    // Removes and returns the element at index (0..count-1).
    Element remove_at(int index) {
        ORV_ASSERT(index >= 0 && index < count_);
        return take_at(index);
    }

    // Moves item, which must be in the list, to its sorted place after its key
    // changed. True when its position changed.
    bool resort_item(const Element &item) {
        int index = rank_of(item.get());
        ORV_ASSERT(index >= 0);
        // The place is found as if the item were not in the list, so that it never
        // meets its own stale position (which would keep a last item whose key now
        // belongs before its neighbour where it is).
        Element held = take_at(index);
        int pos = insert_position(held);
        put_at(pos, std::move(held));
        return pos != index;
    }

    // Inserts item at its sorted place (appends without a comparator). Always true.
    bool add(const Element &item) {
        put_at(cmp_ ? insert_position(item) : count_, item);
        return true;
    }

    // Adds many elements: one is inserted, several are merged in by one stable sort
    // (old elements before new ones among equals, new ones in their given order).
    // False when items is empty.
    bool add_list(const std::vector<Element> &items) {
        if (items.empty())
            return false;
        if (!cmp_) {
            for (const auto &item : items)
                put_at(count_, item);
            return true;
        }
        if (items.size() == 1)
            return add(items.front());
        SortPassScope pass;
        // Already in order and after every element: the sort would only append them.
        if (appends_in_order(items)) {
            if (count_ == 0) {
                rebuild(items);
            } else {
                for (const auto &item : items)
                    put_at(count_, item);
            }
            return true;
        }
        // A list in order takes the items, sorted among themselves, by one merge;
        // one found out of order is sorted again with them.
        if (count_ > 0 && merge_in_order(items))
            return true;
        return merge_sort(&items);
    }
    bool add_all(const std::vector<Element> &items) { return add_list(items); }

    // Installs a new comparator (which must not be empty) and re-sorts everything.
    // A bulk order, when given, orders the sorts of many elements in its place, and
    // bulk places, when given, walk the list for a merge in order in its place.
    void resort(Comparator<T> cmp, BulkOrder<T> bulk_order = nullptr, BulkPlaces<T> bulk_places = nullptr) {
        ORV_ASSERT_TEXT(cmp != nullptr, "cmp != null");
        cmp_ = std::move(cmp);
        bulk_order_ = std::move(bulk_order);
        bulk_places_ = std::move(bulk_places);
        SortPassScope pass;
        // A list already in the new order (a copy given its source's order) stays
        // as it is: the sort would leave every element in its place.
        if (is_in_order())
            return;
        merge_sort(nullptr);
    }

    // A new list with the same comparator (and bulk order and places) and the same
    // elements in the same order.
    std::shared_ptr<SortedList> copy() const {
        auto list = create(cmp_);
        list->bulk_order_ = bulk_order_;
        list->bulk_places_ = bulk_places_;
        list->copy_blocks_of(*this);
        return list;
    }
    // A new list with the same comparator (and bulk order and places) holding only
    // the given elements, which are elements of this list given once each in its
    // order: what copy() and then removing all the others would leave, without
    // touching them.
    std::shared_ptr<SortedList> copy_of(std::vector<Element> items) const {
        auto list = create(cmp_);
        list->bulk_order_ = bulk_order_;
        list->bulk_places_ = bulk_places_;
        list->rebuild(std::move(items), true);
        return list;
    }

    // A live, read-only view of the elements in list order.
    SortedListView<T> get_read_only_view_as_list() const;

    // For items sorted among themselves, sets before[j] (sorted.size() of them) to
    // how many of the list's elements go before sorted[j] in the stable merge of
    // the list followed by the items, and checks the elements' own order on the
    // way: each element is compared with its predecessor, then with the items that
    // go before it. cmp must answer as the list's comparator does. False, as soon as
    // an element sorts after its successor.
    template <typename Compare>
    bool find_places(const std::vector<Element> &sorted, std::vector<int> &before, Compare &cmp) const {
        using sorted_list_detail::FAR_FETCH_AHEAD;
        using sorted_list_detail::fetch_object;
        ORV_ASSERT(before.size() == sorted.size());
        size_t j = 0;
        const Element *previous = nullptr;
        int index = 0;
        for (size_t b = 0; b < blocks_.size(); b++) {
            const auto &block_items = blocks_[b]->items;
            for (size_t i = 0; i < block_items.size(); i++, index++) {
                if (i + FAR_FETCH_AHEAD < block_items.size())
                    fetch_object(block_items[i + FAR_FETCH_AHEAD]);
                else if (b + 1 < blocks_.size() &&
                         i + FAR_FETCH_AHEAD - block_items.size() < blocks_[b + 1]->items.size())
                    fetch_object(blocks_[b + 1]->items[i + FAR_FETCH_AHEAD - block_items.size()]);
                const Element &element = block_items[i];
                if (previous && cmp(*previous, element) > 0)
                    return false;
                previous = &element;
                while (j < sorted.size() && cmp(element, sorted[j]) > 0) {
                    if (j + FAR_FETCH_AHEAD < sorted.size())
                        fetch_object(sorted[j + FAR_FETCH_AHEAD]);
                    before[j++] = index;
                }
            }
        }
        while (j < sorted.size())
            before[j++] = count_;
        return true;
    }

    // Collection operations, by identity and in list order.
    bool contains(const Element &item) const { return table().find(item.get()) != nullptr; }
    // Starts loading what contains() reads for the object, for a caller about to ask
    // it of many objects in turn.
    void prefetch_membership(const T *object) const {
        if (!handles_pending_)
            handles_.prefetch(object);
    }
    // Removes the first element identical to item.
    bool remove(const Element &item) {
        int index = rank_of(item.get());
        if (index < 0)
            return false;
        take_at(index);
        return true;
    }
    // Empties the list, handing its elements over in list order.
    std::vector<Element> release_all() { return take_all(static_cast<size_t>(count_)); }
    void clear() {
        blocks_.clear();
        starts_.clear();
        data_.clear();
        handles_.clear();
        handles_pending_ = false;
        count_ = 0;
    }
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
    // Removes every occurrence of the given elements, keeping the others in their
    // order; true when anything changed. The blocks that hold none of them stay as
    // they are, and no element is compared. When every element leaves, the blocks
    // are emptied in their order without a look-up of each element.
    bool remove_every(const std::vector<Element> &items) {
        sorted_list_detail::IdentityTable<bool> leaving;
        // As many given as held: all may leave, and the set of the leaving ones is
        // made from this list only when some stay.
        const bool may_empty = items.size() >= static_cast<size_t>(count_);
        std::vector<const T *> left;
        if (may_empty)
            left.reserve(items.size());
        else
            leaving.reserve(items.size());
        std::vector<bool> touched(blocks_.size(), false);
        bool everywhere = false;
        for (size_t i = 0; i < items.size(); i++) {
            if (i + HANDLE_FETCH_AHEAD < items.size())
                table().prefetch(items[i + HANDLE_FETCH_AHEAD].get());
            const Element &item = items[i];
            Handle *found = table().find(item.get());
            if (!found)
                continue;
            if (Block *block = found->block())
                touched[block->index] = true;
            else
                everywhere = true;
            if (may_empty)
                left.push_back(item.get());
            else
                leaving.get_or_insert(item.get()) = true;
            table().erase(item.get());
        }
        const size_t leaving_count = may_empty ? left.size() : leaving.size();
        if (leaving_count == 0)
            return false;
        // Each one found is held at least once: as many found as held, each is held
        // once and every one leaves. The references go in the list's order, as below.
        if (leaving_count == static_cast<size_t>(count_)) {
            for (const auto &block : blocks_)
                block->items.clear();
            blocks_.clear();
            renumber_all();
            return true;
        }
        if (may_empty) {
            leaving.reserve(left.size());
            for (const T *object : left)
                leaving.get_or_insert(object) = true;
        }
        for (size_t b = 0; b < blocks_.size(); b++) {
            if (!everywhere && !touched[b])
                continue;
            auto &block_items = blocks_[b]->items;
            block_items.erase(
                std::remove_if(block_items.begin(), block_items.end(),
                               [&leaving](const Element &element) { return leaving.find(element.get()) != nullptr; }),
                block_items.end());
        }
        // Emptied blocks go; a block left small joins its predecessor where both fit
        // in one, as after single removals.
        std::vector<std::unique_ptr<Block>> kept;
        kept.reserve(blocks_.size());
        for (size_t b = 0; b < blocks_.size(); b++) {
            std::unique_ptr<Block> &block = blocks_[b];
            if (block->items.empty())
                continue;
            if ((everywhere || touched[b]) && block->items.size() < MIN_BLOCK && !kept.empty() &&
                kept.back()->items.size() + block->items.size() <= MAX_BLOCK) {
                Block *prev = kept.back().get();
                const size_t from = prev->items.size();
                prev->items.insert(prev->items.end(), std::make_move_iterator(block->items.begin()),
                                   std::make_move_iterator(block->items.end()));
                move_handles(prev, from);
                continue;
            }
            kept.push_back(std::move(block));
        }
        blocks_ = std::move(kept);
        renumber_all();
        return true;
    }

    // Keeps only the elements that are in items; true when anything changed.
    bool retain_all(const std::vector<Element> &items) {
        std::unordered_set<const T *> keep;
        for (const auto &item : items)
            keep.insert(item.get());
        std::vector<Element> kept;
        for (const auto &element : *this)
            if (keep.count(element.get()))
                kept.push_back(element);
        if (static_cast<int>(kept.size()) == count_)
            return false;
        rebuild(std::move(kept));
        return true;
    }
    Storage to_array() const {
        Storage array;
        array.reserve(static_cast<size_t>(count_));
        for (const auto &block : blocks_)
            array.insert(array.end(), block->items.begin(), block->items.end());
        return array;
    }

    const_iterator begin() const { return const_iterator(&blocks_, 0, 0); }
    const_iterator end() const { return const_iterator(&blocks_, blocks_.size(), 0); }
    // Removes the element at it; returns the position of the next element.
    const_iterator erase(const_iterator it) {
        int index = starts_[it.block_] + static_cast<int>(it.offset_);
        take_at(index);
        return iterator_at(index);
    }

protected:
    explicit SortedList(Comparator<T> cmp) : cmp_(std::move(cmp)) {}

private:
    // The elements live in blocks of at most MAX_BLOCK, so that an insertion or a
    // removal shifts one block and not the whole list; starts_ holds the index of
    // each block's first element. Each element's handle names the block that holds
    // it, so an element finds its own index without a scan.
    static constexpr size_t MAX_BLOCK = 512;
    static constexpr size_t MIN_BLOCK = 64;
    // How many elements ahead a walk over many elements fetches their handles' slots.
    static constexpr size_t HANDLE_FETCH_AHEAD = 16;

    struct Block {
        std::vector<Element> items;
        size_t index = 0; // position in blocks_
    };
    // How many times the object is in the list and, while that is once, the block
    // that holds it (null: look it up), in one word so that a table slot is two
    // words: a single entry keeps its block's address with the low bit set (blocks
    // are word-aligned); several keep their count shifted left by one.
    struct Handle {
        uintptr_t bits = 0;

        int copies() const { return (bits & 1) != 0 ? 1 : static_cast<int>(bits >> 1); }
        Block *block() const { return (bits & 1) != 0 ? reinterpret_cast<Block *>(bits & ~uintptr_t(1)) : nullptr; }
        void set(int copies, Block *block) {
            bits = copies == 1 ? reinterpret_cast<uintptr_t>(block) | 1 : static_cast<uintptr_t>(copies) << 1;
        }
    };

    size_t block_of(int index) const {
        // The last block whose first element is at or before index.
        auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
        return static_cast<size_t>(it - starts_.begin()) - 1;
    }

    const Element &at(int index) const {
        size_t b = block_of(index);
        return data_[b][index - starts_[b]];
    }

    // The same for a run of lookups that close in on one place, as a bisection
    // does: the block of the previous lookup is tried first.
    const Element &at(int index, size_t &hint) const {
        if (hint >= starts_.size() || index < starts_[hint] ||
            (hint + 1 < starts_.size() && index >= starts_[hint + 1]))
            hint = block_of(index);
        return data_[hint][index - starts_[hint]];
    }

    const_iterator iterator_at(int index) const {
        if (index >= count_)
            return end();
        size_t b = block_of(index);
        return const_iterator(&blocks_, b, static_cast<size_t>(index - starts_[b]));
    }

    // The index of the first element that is object itself, -1 when none.
    int rank_of(const T *object) const {
        Handle *found = table().find(object);
        if (!found)
            return -1;
        Handle &handle = *found;
        if (Block *block = handle.block()) {
            const auto &items = block->items;
            for (size_t i = 0; i < items.size(); i++)
                if (items[i].get() == object)
                    return starts_[block->index] + static_cast<int>(i);
        }
        // Several entries of one object (or a handle to refresh): the first from the
        // start.
        for (const auto &block : blocks_)
            for (size_t i = 0; i < block->items.size(); i++)
                if (block->items[i].get() == object) {
                    if (handle.copies() == 1)
                        handle.set(1, block.get());
                    return starts_[block->index] + static_cast<int>(i);
                }
        return -1;
    }

    void add_handle(const T *object, Block *block) {
        Handle &handle = table().get_or_insert(object);
        handle.set(handle.copies() + 1, block);
    }

    void drop_handle(const T *object) {
        Handle *found = table().find(object);
        const int copies = found->copies() - 1;
        if (copies == 0)
            table().erase(object);
        else
            found->set(copies, nullptr);
    }

    void move_handles(Block *block, size_t from) {
        const auto &items = block->items;
        for (size_t i = from; i < items.size(); i++) {
            // The handles lie anywhere in the table: those ahead load meanwhile.
            if (i + HANDLE_FETCH_AHEAD < items.size())
                handles_.prefetch(items[i + HANDLE_FETCH_AHEAD].get());
            Handle &handle = *table().find(items[i].get());
            if (handle.copies() == 1)
                handle.set(1, block);
        }
    }

    void renumber_from(size_t b) {
        for (size_t i = b; i < blocks_.size(); i++)
            blocks_[i]->index = i;
    }

    // The positions, first indexes and element counts of all blocks, afresh.
    void renumber_all() {
        starts_.clear();
        data_.clear();
        starts_.reserve(blocks_.size());
        data_.reserve(blocks_.size());
        int count = 0;
        for (size_t b = 0; b < blocks_.size(); b++) {
            blocks_[b]->index = b;
            starts_.push_back(count);
            data_.push_back(blocks_[b]->items.data());
            count += static_cast<int>(blocks_[b]->items.size());
        }
        count_ = count;
    }

    // Becomes a copy of other (this list being empty): the same blocks, and other's
    // table of handles with each block replaced by its copy here, which takes one
    // pass over the table instead of a look-up for every element.
    void copy_blocks_of(const SortedList &other) {
        blocks_.reserve(other.blocks_.size());
        for (const auto &block : other.blocks_) {
            auto copied = std::make_unique<Block>();
            copied->items = block->items;
            blocks_.push_back(std::move(copied));
        }
        renumber_all();
        // The other list's table is not made yet: neither is this one's.
        if (other.handles_pending_) {
            handles_pending_ = true;
            return;
        }
        handles_ = other.handles_;
        handles_.for_each_value([this](Handle &handle) {
            if (Block *block = handle.block())
                handle.set(1, blocks_[block->index].get());
        });
    }

    void put_at(int index, Element item) {
        ensure_handles();
        if (blocks_.empty()) {
            blocks_.push_back(std::make_unique<Block>());
            starts_.push_back(0);
            data_.push_back(nullptr);
        }
        // At the end of the list the last block takes it; elsewhere the block that
        // holds the element now at index.
        size_t b = index >= count_ ? blocks_.size() - 1 : block_of(index);
        Block *block = blocks_[b].get();
        const T *object = item.get();
        block->items.insert(block->items.begin() + (index - starts_[b]), std::move(item));
        data_[b] = block->items.data();
        for (size_t i = b + 1; i < starts_.size(); i++)
            starts_[i]++;
        count_++;
        add_handle(object, block);
        if (block->items.size() > MAX_BLOCK)
            split(b);
    }

    void split(size_t b) {
        Block *block = blocks_[b].get();
        size_t half = block->items.size() / 2;
        auto tail = std::make_unique<Block>();
        tail->items.assign(std::make_move_iterator(block->items.begin() + static_cast<std::ptrdiff_t>(half)),
                           std::make_move_iterator(block->items.end()));
        block->items.resize(half);
        Block *moved = tail.get();
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, starts_[b] + static_cast<int>(half));
        data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(b) + 1, moved->items.data());
        data_[b] = block->items.data();
        renumber_from(b + 1);
        move_handles(moved, 0);
    }

    Element take_at(int index) {
        ensure_handles();
        size_t b = block_of(index);
        Block *block = blocks_[b].get();
        auto pos = block->items.begin() + (index - starts_[b]);
        Element removed = std::move(*pos);
        block->items.erase(pos);
        for (size_t i = b + 1; i < starts_.size(); i++)
            starts_[i]--;
        count_--;
        drop_handle(removed.get());
        data_[b] = block->items.data();
        if (block->items.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
            starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
            data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(b));
            renumber_from(b);
        } else if (block->items.size() < MIN_BLOCK && b > 0 &&
                   blocks_[b - 1]->items.size() + block->items.size() <= MAX_BLOCK) {
            // Joins a small block to its predecessor, so that removals do not leave
            // the list in many tiny blocks.
            Block *prev = blocks_[b - 1].get();
            size_t from = prev->items.size();
            prev->items.insert(prev->items.end(), std::make_move_iterator(block->items.begin()),
                               std::make_move_iterator(block->items.end()));
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
            starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
            data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(b));
            data_[b - 1] = prev->items.data();
            renumber_from(b);
            move_handles(prev, from);
        }
        return removed;
    }

    // Moves every element out in list order, with room for `room` of them, and
    // leaves the list empty: a sort that refills the list takes no new reference
    // to any element.
    std::vector<Element> take_all(size_t room) {
        std::vector<Element> array;
        array.reserve(room);
        for (auto &block : blocks_)
            for (auto &element : block->items)
                array.push_back(std::move(element));
        clear();
        return array;
    }

    // Replaces the contents with items, in their order. With defer_handles the
    // table of handles is left to be made when first needed.
    void rebuild(std::vector<Element> items, bool defer_handles = false) {
        clear();
        if (!defer_handles)
            handles_.reserve(items.size());
        const size_t fill = MAX_BLOCK / 2;
        for (size_t i = 0; i < items.size(); i += fill) {
            auto block = std::make_unique<Block>();
            size_t stop = std::min(items.size(), i + fill);
            // The handles of the elements lie anywhere in the table: the slots of
            // those ahead load while the earlier ones are written.
            for (size_t j = i; j < stop && !defer_handles; j++) {
                if (j + HANDLE_FETCH_AHEAD < items.size())
                    handles_.prefetch(items[j + HANDLE_FETCH_AHEAD].get());
                add_handle(items[j].get(), block.get());
            }
            block->items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(i)),
                                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(stop)));
            block->index = blocks_.size();
            starts_.push_back(static_cast<int>(i));
            data_.push_back(block->items.data());
            blocks_.push_back(std::move(block));
        }
        count_ = static_cast<int>(items.size());
        handles_pending_ = defer_handles && count_ > 0;
    }

    // The table of handles, made first from the blocks when it was left to be made.
    sorted_list_detail::IdentityTable<Handle> &table() const {
        ensure_handles();
        return handles_;
    }
    // Before the blocks change: the table is made from them as they were.
    void ensure_handles() const {
        if (__builtin_expect(handles_pending_, false))
            make_handles();
    }

    // Out of line: the lists that ask for handles most have their table.
    [[gnu::noinline, gnu::cold]] void make_handles() const {
        handles_pending_ = false;
        handles_.reserve(static_cast<size_t>(count_));
        for (const auto &block : blocks_) {
            const auto &items = block->items;
            for (size_t i = 0; i < items.size(); i++) {
                if (i + HANDLE_FETCH_AHEAD < items.size())
                    handles_.prefetch(items[i + HANDLE_FETCH_AHEAD].get());
                Handle &handle = handles_.get_or_insert(items[i].get());
                handle.set(handle.copies() + 1, block.get());
            }
        }
    }

    int binary_search(const Element &item, const EqualFunc *equal) const {
        ORV_ASSERT_TEXT(cmp_ != nullptr, "cmp != null");
        int low = 0;
        int high = count_ - 1;
        size_t hint = SIZE_MAX;
        while (low <= high) {
            int mid = low + (high - low) / 2;
            const Element &element = at(mid, hint);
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
        int count = count_;
        if (count == 0)
            return 0;
        int low = 0;
        int high = count;
        size_t hint = SIZE_MAX;
        for (;;) {
            int mid = low + (high - low) / 2;
            const Element *candidate = &at(mid, hint);
            if (candidate->get() == item.get()) {
                // Another entry of the same object already in the list.
                if (mid >= count - 1)
                    return count;
                candidate = &at(mid + 1, hint);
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

    // Whether no element sorts after its successor.
    bool is_in_order() const {
        const Element *previous = nullptr;
        for (size_t b = 0; b < blocks_.size(); b++) {
            const auto &items = blocks_[b]->items;
            for (size_t i = 0; i < items.size(); i++) {
                if (i + sorted_list_detail::FETCH_AHEAD < items.size())
                    __builtin_prefetch(items[i + sorted_list_detail::FETCH_AHEAD].get());
                else if (b + 1 < blocks_.size() &&
                         i + sorted_list_detail::FETCH_AHEAD - items.size() < blocks_[b + 1]->items.size())
                    __builtin_prefetch(blocks_[b + 1]->items[i + sorted_list_detail::FETCH_AHEAD - items.size()].get());
                if (previous && cmp_(*previous, items[i]) > 0)
                    return false;
                previous = &items[i];
            }
        }
        return true;
    }

    // Whether the items are in order among themselves and none sorts before the
    // last element.
    bool appends_in_order(const std::vector<Element> &items) const {
        if (count_ > 0 && cmp_(at(count_ - 1), items.front()) > 0)
            return false;
        for (size_t i = 1; i < items.size(); i++) {
            if (cmp_(items[i - 1], items[i]) > 0)
                return false;
        }
        return true;
    }

    // Merges the items into a list whose elements are in order: exactly what the
    // stable sort of the elements followed by the items gives (elements before
    // items among equals, items among themselves in their sorted order). The items
    // are sorted alone, and each element is compared with its neighbour and with
    // the items around it once, instead of a sort of the lot. The elements keep
    // their blocks (and their handles): the items go into the blocks at their
    // places, and a block grown too large is cut. False, with nothing changed, when
    // the elements are not in order.
    bool merge_in_order(const std::vector<Element> &items) {
        // The blocks are taken apart below: a table left to be made is made first.
        ensure_handles();
        std::vector<Element> sorted(items);
        if (!bulk_order_ || !bulk_order_(sorted))
            sorted_list_detail::merge_sort(sorted, cmp_);

        // before[j]: how many elements go before sorted[j].
        std::vector<int> before(sorted.size());
        std::optional<bool> in_order;
        if (bulk_places_)
            in_order = bulk_places_(*this, sorted, before);
        if (!in_order)
            in_order = find_places(sorted, before, cmp_);
        if (!*in_order)
            return false;

        handles_.reserve(static_cast<size_t>(count_) + sorted.size());
        std::vector<std::unique_ptr<Block>> merged_blocks;
        merged_blocks.reserve(blocks_.size() + sorted.size() / (MAX_BLOCK / 2) + 1);
        size_t j = 0;
        int start = 0;
        for (size_t b = 0; b < blocks_.size(); b++) {
            std::unique_ptr<Block> &block = blocks_[b];
            const int size = static_cast<int>(block->items.size());
            const bool last = b + 1 == blocks_.size();
            // The items that go before one of this block's elements, and those after
            // every element for the last block.
            const size_t first = j;
            while (j < sorted.size() && (last || before[j] < start + size))
                j++;
            Block *kept = block.get();
            merged_blocks.push_back(std::move(block));
            if (j > first)
                merge_into_block(kept, start, sorted, before, first, j, merged_blocks);
            start += size;
        }
        blocks_ = std::move(merged_blocks);
        renumber_all();
        return true;
    }

    // Writes the block's elements and the sorted items first..stop-1, which go among
    // them (before[k]: how many of the list's elements go before sorted[k]; the
    // block's first one is the list's element `start`), in their merged order. A
    // block grown past its bound is cut into blocks as full as a rebuild's, which
    // follow it at the end of `blocks`: each element is written straight into the
    // block that keeps it, and its handle is written once, naming that block.
    void merge_into_block(Block *kept, int start, std::vector<Element> &sorted, const std::vector<int> &before,
                          size_t first, size_t stop, std::vector<std::unique_ptr<Block>> &blocks) {
        std::vector<Element> old_items;
        old_items.swap(kept->items);
        const int size = static_cast<int>(old_items.size());
        const size_t total = old_items.size() + (stop - first);
        const size_t fill = total <= MAX_BLOCK ? total : MAX_BLOCK / 2;
        Block *into = kept;
        into->items.reserve(fill);
        size_t written = 0;
        auto place = [&](Element &element) {
            if (into->items.size() == fill) {
                blocks.push_back(std::make_unique<Block>());
                into = blocks.back().get();
                into->items.reserve(std::min(fill, total - written));
            }
            written++;
            into->items.push_back(std::move(element));
        };
        size_t k = first;
        auto take_item = [&] {
            // The handles lie anywhere in the table: those ahead load meanwhile.
            if (k + HANDLE_FETCH_AHEAD < stop)
                handles_.prefetch(sorted[k + HANDLE_FETCH_AHEAD].get());
            place(sorted[k++]);
            add_handle(into->items.back().get(), into);
        };
        for (int i = 0; i < size; i++) {
            while (k < stop && before[k] <= start + i)
                take_item();
            // An element written past the first block's share goes to another block,
            // and its handle is rewritten: those of the elements ahead load meanwhile.
            const size_t ahead = static_cast<size_t>(i) + HANDLE_FETCH_AHEAD;
            if (fill < total && ahead < old_items.size() && ahead + (k - first) >= fill)
                handles_.prefetch(old_items[ahead].get());
            place(old_items[static_cast<size_t>(i)]);
            if (into != kept) {
                Handle &handle = *table().find(into->items.back().get());
                if (handle.copies() == 1)
                    handle.set(1, into);
            }
        }
        while (k < stop)
            take_item();
    }

    // Sorts the list's elements followed by the additions with a stable merge sort
    // that skips the merge of halves already in order.
    bool merge_sort(const std::vector<Element> *additions) {
        ORV_ASSERT_TEXT(cmp_ != nullptr, "cmp != null");
        size_t total = static_cast<size_t>(count_) + (additions ? additions->size() : 0);
        if (total == 0)
            return false;
        std::vector<Element> array = take_all(total);
        if (additions)
            array.insert(array.end(), additions->begin(), additions->end());
        ORV_ASSERT(array.size() == total);
        if (!bulk_order_ || !bulk_order_(array))
            sorted_list_detail::merge_sort(array, cmp_);
        rebuild(std::move(array));
        return true;
    }

    Comparator<T> cmp_;
    BulkOrder<T> bulk_order_;
    BulkPlaces<T> bulk_places_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<int> starts_;
    mutable sorted_list_detail::IdentityTable<Handle> handles_;
    // A list made from a given list of elements makes its table when it is first
    // asked for a handle: one that is only walked and emptied never makes it.
    mutable bool handles_pending_ = false;
    // data_[b] is blocks_[b]->items.data(), so that an index reaches its element
    // in two loads.
    std::vector<Element *> data_;
    int count_ = 0;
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
