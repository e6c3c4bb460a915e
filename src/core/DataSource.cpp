/*
 * Keeps a source's links to its views and the backlinks it carries while outside its collection,
 * and sees it through unlinking, relinking and destruction. An alteration goes to the holding tank
 * alone when there is one, otherwise to the views and then to the base class. notify_unlinking
 * opens the backlinks map, containers fill it through set_backlink, and leaving the collection
 * runs notify_unlinked, which stores the map as text; rehydrate_backlinks reads that text back,
 * and notify_relinked discards it all. The presence of the map marks a source as unlinking or
 * unlinked, and most assertions here rest on it.
 */
#include "core/DataSource.h"

#include <glibmm/error.h>

#include <algorithm>
#include <cstdlib>

#include "Debug.h"
#include "core/DataView.h"
#include "core/SourceCollection.h"
#include "core/SourceHoldingTank.h"

static constexpr const char LOG_PREFIX[] = "DataSource";

namespace {

// The stored text has the form name=value|value|, so a name may hold neither sign. A value may
// hold "=", because rehydrate_backlinks cuts a line at its first one only.
bool validate_name_value(const std::string &name, const std::string &value) {
    return name.find_first_of("=|") == std::string::npos && value.find('|') == std::string::npos;
}

// Text of blanks alone gives an empty string. Past that test a last non-blank surely exists: in "
// ab " first is 2 and last is 3, so two characters are kept.
std::string trimmed(const std::string &text) {
    static constexpr const char blanks[] = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Empty pieces are kept: "3|5|" gives "3", "5" and "", and an empty text gives one empty piece.
// Callers must skip the empty ones themselves.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Resets a flag however the walk that set it ends.
class ContactGuard {
public:
    // Guards do not nest: the inner one's end would clear the flag while the outer walk still
    // runs. contact_subscribers therefore asserts that the flag is clear before it makes one.
    explicit ContactGuard(bool &flag) : flag_(flag) { flag_ = true; }
    ~ContactGuard() { flag_ = false; }
    ContactGuard(const ContactGuard &) = delete;
    ContactGuard &operator=(const ContactGuard &) = delete;

private:
    bool &flag_;
};

} // namespace

// ---------------------------------------------------------------------------
// SourceBacklink

std::shared_ptr<SourceBacklink> SourceBacklink::create(const std::string &name, const std::string &value) {
    ORV_ASSERT_TEXT(validate_name_value(name, value), "validate_name_value(name, value)");
    return std::shared_ptr<SourceBacklink>(new SourceBacklink(trimmed(name), trimmed(value)));
}

std::shared_ptr<SourceBacklink> SourceBacklink::create_from_source(const DataSource &source) {
    std::string name = source.get_typename();
    std::string value = std::to_string(source.get_instance_id());
    // The value is a decimal number and cannot hold "|", so only the type name can fail this
    // check.
    ORV_ASSERT_TEXT(validate_name_value(name, value), "validate_name_value(_name, _value)");
    return std::shared_ptr<SourceBacklink>(new SourceBacklink(trimmed(name), trimmed(value)));
}

int64_t SourceBacklink::get_instance_id() const {
    // Parsing stops at the first character that does not fit: "12ab" gives 12, and text without a
    // leading number gives 0. A number out of range gives the nearest 64-bit limit.
    return std::strtoll(value_.c_str(), nullptr, 0);
}

std::string SourceBacklink::to_string() const {
    return "Backlink " + name_ + "=" + value_;
}

guint SourceBacklink::hash() const {
    // Built from the same two strings that equals() compares, so equal backlinks hash alike.
    // Swapping name and value gives the same hash too; equals() then tells them apart.
    return g_str_hash(name_.c_str()) ^ g_str_hash(value_.c_str());
}

// ---------------------------------------------------------------------------
// DataSource

DataSource::DataSource(int64_t object_id) : DataObject(object_id) {}

DataSource::~DataSource() = default;

DataSource::Signals &DataSource::signals() {
    // Emitters test signals_ directly instead of calling this, so a source nobody listens to never
    // allocates the signals.
    if (!signals_)
        signals_ = std::make_unique<Signals>();
    return *signals_;
}

void DataSource::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    CHECK_OR_RETURN(alteration != nullptr);
    // A held source is out of sight: only its tank hears of the change.
    if (holding_tank_ != nullptr) {
        holding_tank_->internal_notify_altered(*this, alteration);
        return;
    }
    contact_subscribers_alteration(alteration);
    DataObject::notify_altered(alteration);
}

// A null collection means the source has left. That is accepted only from a destroyed source or
// after notify_unlinking has made the map, and a destroyed source may not join a collection again.
void DataSource::notify_membership_changed(DataCollection *collection) {
    if (collection == nullptr)
        ORV_ASSERT_TEXT(is_destroyed_ || backlinks_ != nullptr, "is_destroyed || backlinks != null");
    else
        ORV_ASSERT_TEXT(!is_destroyed_, "!is_destroyed");

    // A source destroyed without being unlinked has no map and skips this, so nothing is stored
    // for it.
    if (collection == nullptr && backlinks_ != nullptr)
        notify_unlinked();

    DataObject::notify_membership_changed(collection);
}

// Calls must alternate between a tank and null: to move from one tank to another, the source has
// to be released by the first before the second takes it.
void DataSource::notify_held_in_tank(SourceHoldingTank *tank) {
    ORV_ASSERT_TEXT(!has_membership(), "get_membership() == null");
    if (tank != nullptr) {
        ORV_ASSERT_TEXT(holding_tank_ == nullptr, "this.holding_tank == null");
        holding_tank_ = tank;
    } else {
        ORV_ASSERT_TEXT(holding_tank_ != nullptr, "this.holding_tank != null");
        holding_tank_ = nullptr;
    }
}

void DataSource::notify_unlinking(SourceCollection &collection) {
    ORV_ASSERT_TEXT(backlinks_ == nullptr && !has_unlinked_from_,
                    "backlinks == null && unlinked_from_collection == null");
    unlinked_from_collection_ = std::static_pointer_cast<SourceCollection>(collection.shared_from_this());
    // The weak pointer reads as null both for a source that was never unlinked and for one whose
    // collection is gone; the flag tells these apart.
    has_unlinked_from_ = true;
    backlinks_ = std::make_unique<BacklinkMap>();
}

void DataSource::notify_unlinked() {
    std::shared_ptr<SourceCollection> collection = unlinked_from_collection_.lock();
    ORV_ASSERT_TEXT(collection != nullptr && backlinks_ != nullptr,
                    "unlinked_from_collection != null && backlinks != null");

    // Emitted before the text is made, so a backlink set by a handler is still stored. A handler
    // may also relink the source, which drops the map; hence the second look at backlinks_ below.
    if (signals_)
        signals_->unlinked.emit(*collection);

    // Only what the containers recorded during items-unlinking needs storing.
    if (backlinks_ != nullptr && !backlinks_->empty())
        commit_backlinks(collection.get(), serialize_backlinks());
}

// Only checks that the source returns to the collection it came from. The unlinked state stays
// whole until notify_relinked.
void DataSource::notify_relinking(SourceCollection &collection) {
    ORV_ASSERT_TEXT(backlinks_ != nullptr && has_unlinked_from_ &&
                        unlinked_from_collection_.lock().get() == &collection,
                    "(backlinks != null) && (unlinked_from_collection == collection)");
}

void DataSource::notify_relinked() {
    std::shared_ptr<SourceCollection> collection = unlinked_from_collection_.lock();
    ORV_ASSERT_TEXT(backlinks_ != nullptr && collection != nullptr,
                    "backlinks != null && unlinked_from_collection != null");

    // Must come before the resets: it finds the collection through the link and reads the names
    // and values from the map. Afterwards it would return early and the collection would never be
    // told.
    forget_recorded_backlinks();
    backlinks_.reset();
    unlinked_from_collection_.reset();
    has_unlinked_from_ = false;

    // The state is already cleared, so handlers see a source without backlinks that could be
    // unlinked anew. The local pointer keeps the collection alive for the emission.
    if (signals_)
        signals_->relinked.emit(*collection);

    // Back in its collection: the stored text has served its purpose.
    commit_backlinks(nullptr, std::nullopt);
}

std::string DataSource::get_source_id() const {
    // The id is padded to sixteen hexadecimal digits: type name "x" with id 26 gives
    // "x-000000000000001a". The unsigned cast turns -1 into sixteen f's.
    gchar *id = g_strdup_printf("%s-%016" G_GINT64_MODIFIER "x", get_typename().c_str(),
                                static_cast<guint64>(get_instance_id()));
    std::string result(id);
    g_free(id);
    return result;
}

void DataSource::commit_backlinks(SourceCollection *collection, const std::optional<std::string> &text) {
    // No collection and no text is what notify_relinked passes: there is nothing to store, so no
    // warning.
    if (collection == nullptr && !text.has_value())
        return;
    LOG_WARNING("No implementation to commit link state for %s", to_string().c_str());
}

std::shared_ptr<SourceSnapshot> DataSource::save_snapshot() {
    return nullptr;
}

bool DataSource::internal_delete_backing() {
    // Having no backing counts as success, since destroy_orphan takes false for a failed deletion.
    return true;
}

bool DataSource::equals(const std::shared_ptr<DataSource> &other) const {
    return other.get() == this;
}

void DataSource::destroy() {
    ORV_ASSERT_TEXT(marked_for_destroy_, "marked_for_destroy");
    // Set before anyone is told, so that views called back below already find the source
    // destroyed, and so that it may leave its collection without a backlinks map.
    is_destroyed_ = true;

    // Slots are emptied, never removed, so an index stays valid even when a view
    // unsubscribes or a new one subscribes from inside notify_unsubscribed.
    for (size_t i = 0; i < subscribers_.size(); ++i) {
        DataView *view = subscribers_[i].view;
        if (view == nullptr)
            continue;
        // Holds the view through its callback. The slot is emptied first, so an
        // internal_unsubscribe made from inside that callback finds nothing left to clear.
        std::shared_ptr<DataObject> keep = subscribers_[i].ref.lock();
        subscribers_[i] = Subscriber();
        if (keep)
            view->notify_unsubscribed(*this);
    }

    if (signals_)
        signals_->destroyed.emit();
}

bool DataSource::destroy_orphan(bool delete_backing) {
    bool result = true;
    if (delete_backing) {
        try {
            if (!internal_delete_backing()) {
                LOG_WARNING("Unable to delete backing for %s", to_string().c_str());
                result = false;
            }
        } catch (const Glib::Error &err) {
            // A failed deletion is logged and reported through the result, but the source is still
            // destroyed below.
            LOG_WARNING("Unable to delete backing for %s: %s", to_string().c_str(), err.what().c_str());
            result = false;
        }
    }

    // destroy() asserts this mark, so it has to be set first.
    internal_mark_for_destroy();
    destroy();

    // destroy() leaves the backlinks map in place, so the collection can still be told which
    // backlinks to forget before it hears that the source is gone.
    if (has_unlinked_from_) {
        forget_recorded_backlinks();
        if (std::shared_ptr<SourceCollection> collection = unlinked_from_collection_.lock())
            collection->notify_unlinked_destroyed(std::static_pointer_cast<DataSource>(shared_from_this()));
    }
    return result;
}

void DataSource::prefetch_state() const {
    __builtin_prefetch(&subscribers_);
}

void DataSource::internal_subscribe(DataView &view) {
    ORV_ASSERT_TEXT(!in_contact_, "!in_contact");
    // The view must already be owned by a shared_ptr: otherwise weak_from_this() is empty, and
    // both contact_subscribers and destroy() would pass the view over.
    Subscriber subscriber{&view, view.weak_from_this()};
    for (Subscriber &slot : subscribers_) {
        // Emptied slots are used again, so slot order is not the order of subscribing: with A,
        // empty, C, a new D lands between them and is contacted before C.
        if (slot.view == nullptr) {
            slot = subscriber;
            return;
        }
    }
    // A medium of the library has two views from the start (its event's or the
    // no-event one, and the Library page's): room for both at the first spares
    // moving the first into a larger list at the second.
    if (subscribers_.capacity() == 0)
        subscribers_.reserve(2);
    subscribers_.push_back(subscriber);
}

void DataSource::internal_unsubscribe(DataView &view) {
    ORV_ASSERT_TEXT(!in_contact_, "!in_contact");
    for (Subscriber &slot : subscribers_) {
        // Only the first match is emptied. A view without a slot, as after destroy() has emptied
        // it, is quietly ignored.
        if (slot.view == &view) {
            slot = Subscriber();
            return;
        }
    }
}

void DataSource::contact_subscribers(const std::function<void(DataView &)> &contactor) {
    ORV_ASSERT_TEXT(!in_contact_, "!in_contact");
    // The views are held for the whole walk, so that one dropped by a handler on the
    // way (a view collection re-filtering) goes only after the walk, not inside it.
    // Declared before the guard: released once the walk is over.
    std::vector<std::pair<DataView *, std::shared_ptr<DataObject>>> live;
    live.reserve(subscribers_.size());
    for (const Subscriber &slot : subscribers_) {
        if (slot.view == nullptr)
            continue;
        // A view in the middle of its own destruction can no longer be told.
        if (std::shared_ptr<DataObject> keep = slot.ref.lock())
            live.emplace_back(slot.view, std::move(keep));
    }
    // From here until the walk ends, subscribing, unsubscribing or starting another walk on this
    // source fails an assertion, so a contactor must cause none of these.
    ContactGuard guard(in_contact_);
    for (const auto &[view, keep] : live)
        contactor(*view);
}

void DataSource::contact_subscribers_alteration(const std::shared_ptr<Alteration> &alteration) {
    contact_subscribers([&alteration](DataView &view) { view.notify_altered(alteration); });
}

bool DataSource::has_backlink(const SourceBacklink &backlink) const {
    if (backlinks_ == nullptr)
        return false;
    auto it = backlinks_->find(backlink.get_name());
    if (it == backlinks_->end())
        return false;
    return std::find(it->second.begin(), it->second.end(), backlink.get_value()) != it->second.end();
}

void DataSource::set_backlink(const std::shared_ptr<SourceBacklink> &backlink) {
    CHECK_OR_RETURN(backlink != nullptr);
    // The map exists only after notify_unlinking or rehydrate_backlinks, and until
    // notify_relinked. The same value set twice is stored twice.
    ORV_ASSERT_TEXT(backlinks_ != nullptr, "backlinks != null");

    (*backlinks_)[backlink->get_name()].push_back(backlink->get_value());

    // Committed later, by notify_unlinked or remove_backlink.
    if (std::shared_ptr<SourceCollection> collection = member_source_collection())
        collection->internal_backlink_set(*this, backlink);
}

bool DataSource::remove_backlink(const std::shared_ptr<SourceBacklink> &backlink) {
    CHECK_OR_RETURN_VAL(backlink != nullptr, false);
    if (backlinks_ == nullptr)
        return false;
    auto it = backlinks_->find(backlink->get_name());
    if (it == backlinks_->end())
        return false;

    std::vector<std::string> &values = it->second;
    size_t original_size = values.size();
    // No name is kept with an empty list: set_backlink adds a value at once, rehydrate_backlinks
    // skips names without values, and the erase below drops a name with its last value.
    ORV_ASSERT_TEXT(original_size > 0, "original_size > 0");
    values.erase(std::remove(values.begin(), values.end(), backlink->get_value()), values.end());
    bool removed = values.size() < original_size;
    if (values.empty())
        backlinks_->erase(it);

    // Has to follow the erasing, so that the remaining backlinks are what gets stored; when none
    // remain, the text is nullopt. It runs even if the value was not found.
    commit_backlinks(unlinked_from_collection_.lock().get(), serialize_backlinks());

    // A source still in a collection reports there whether or not anything was removed. Outside
    // one, the collection it was unlinked from is told, and only of a real removal.
    if (std::shared_ptr<SourceCollection> collection = member_source_collection())
        collection->internal_backlink_removed(*this, backlink);
    else if (removed)
        forget_recorded_backlinks(backlink);

    return removed;
}

std::optional<std::vector<std::shared_ptr<SourceBacklink>>> DataSource::get_backlinks(const std::string &name) const {
    if (backlinks_ == nullptr)
        return std::nullopt;
    auto it = backlinks_->find(name);
    if (it == backlinks_->end() || it->second.empty())
        return std::nullopt;
    // The backlinks are made anew at each call, so compare them with equals(), not by pointer.
    std::vector<std::shared_ptr<SourceBacklink>> result;
    result.reserve(it->second.size());
    for (const std::string &value : it->second)
        result.push_back(SourceBacklink::create(name, value));
    return result;
}

void DataSource::forget_recorded_backlinks(const std::shared_ptr<SourceBacklink> &only) {
    std::shared_ptr<SourceCollection> collection = unlinked_from_collection_.lock();
    if (!has_unlinked_from_ || !collection)
        return;
    std::vector<std::shared_ptr<SourceBacklink>> lost;
    // remove_backlink has already taken this one out of the map, so it must be handed in rather
    // than looked up.
    if (only) {
        lost.push_back(only);
    } else if (backlinks_ != nullptr) {
        for (const auto &[name, values] : *backlinks_)
            for (const std::string &value : values)
                lost.push_back(SourceBacklink::create(name, value));
    }
    collection->internal_backlinks_forgotten(*this, lost);
}

void DataSource::rehydrate_backlinks(SourceCollection *collection, const std::optional<std::string> &text) {
    if (collection != nullptr)
        unlinked_from_collection_ = std::static_pointer_cast<SourceCollection>(collection->shared_from_this());
    else
        unlinked_from_collection_.reset();
    has_unlinked_from_ = collection != nullptr;
    // Made even without a collection or text, so the source counts as unlinked from here on and
    // set_backlink works. Any earlier map is replaced.
    backlinks_ = std::make_unique<BacklinkMap>();

    if (!text.has_value())
        return;

    for (const std::string &line : split(*text, '\n')) {
        if (line.empty())
            continue;
        // For "a=3|5|" the cut is at 1: the name is "a", the rest splits into "3", "5" and an
        // empty piece, and the values become 3 and 5.
        size_t equals_at = line.find('=');
        if (equals_at == std::string::npos) {
            LOG_WARNING("Unable to rehydrate \"%s\" for %s: name and value not present", line.c_str(),
                        to_string().c_str());
            continue;
        }
        std::string name = line.substr(0, equals_at);
        // The text comes from the catalogue file: a damaged name that could never
        // form a backlink is skipped like any other damaged line instead of
        // stopping the program later, when the backlinks are read.
        if (name.find('|') != std::string::npos) {
            LOG_WARNING("Unable to rehydrate \"%s\" for %s: name and value not present", line.c_str(),
                        to_string().c_str());
            continue;
        }
        std::vector<std::string> values;
        for (std::string &piece : split(line.substr(equals_at + 1), '|')) {
            if (!piece.empty())
                values.push_back(std::move(piece));
        }
        // A name without values gets no entry, which remove_backlink relies on. If a name comes on
        // two lines, the later one replaces the earlier.
        if (!values.empty())
            (*backlinks_)[name] = std::move(values);
    }
}

std::optional<std::string> DataSource::serialize_backlinks() const {
    if (backlinks_ == nullptr)
        return std::nullopt;
    std::string text;
    for (const auto &[name, values] : *backlinks_) {
        std::string joined;
        for (const std::string &value : values) {
            // An empty value would be dropped when the text is read back, so it is not written.
            if (value.empty())
                continue;
            joined += value;
            joined += '|';
        }
        if (joined.empty())
            continue;
        text += name + "=" + joined + "\n";
    }
    // An empty text becomes nullopt, which tells commit_backlinks to clear what is stored.
    if (text.empty())
        return std::nullopt;
    return text;
}

std::shared_ptr<SourceCollection> DataSource::member_source_collection() const {
    // Null when the source is in no collection, and also when its collection is not a
    // SourceCollection.
    return std::dynamic_pointer_cast<SourceCollection>(get_membership());
}
