// Small concrete sources, collections and snapshots for the tests of the source
// life cycle: they record what the model asks of them.
#pragma once

#include <giomm/file.h>
#include <glibmm/error.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MediaDataRepresentation.h"
#include "core/DataCollection.h"
#include "core/DataSource.h"
#include "core/DatabaseSourceCollection.h"
#include "core/SourceProxy.h"
#include "support/TestMedia.h"
#include "util/Error.h"

namespace srctest {

ORV_ERROR_DOMAIN(BackingError, "backing-test-error-quark", BACKING_FAILED);

// What commit_backlinks received, call after call.
struct Commit {
    // Records whether a collection was passed, not which one, so a record holds no pointer that
    // could outlive its collection.
    bool with_collection;
    std::optional<std::string> text;
    bool operator==(const Commit &) const = default;
};

// How internal_delete_backing answers.
enum class Backing { DELETED, REFUSED, THROWS };

// What a test source records and how it answers, whatever its base class.
struct Recorder {
    // The virtual functions also make the type polymorphic, which the dynamic_cast in rec needs.
    virtual ~Recorder() = default;
    virtual bool destroyed() const = 0;
    virtual bool unlinking_or_unlinked() const = 0;

    std::vector<Commit> commits;
    Backing backing = Backing::DELETED;
    // Counts refused and throwing calls too, because it goes up before the answer is chosen.
    int delete_calls = 0;
    // Runs as internal_delete_backing starts, before it answers.
    std::function<void()> before_delete;
    // Null unless a test sets it; save_snapshot returns it as it stands, so null means a source
    // without a snapshot.
    std::shared_ptr<SourceSnapshot> snapshot;
};

// Adds the recording to a base chosen by the test. The base must be constructible from an object
// id and must offer is_destroyed and has_backlinks_map, to which the Recorder questions are passed
// on.
template <typename Base> class RecordingSource : public Base, public Recorder {
public:
    // Giving the object id of an earlier source makes a new object that a proxy takes for the same
    // source, as the proxy tests do.
    RecordingSource(std::string type, int64_t instance_id, int64_t object_id = -1)
        : Base(object_id), type_(std::move(type)), instance_id_(instance_id) {}

    std::string get_typename() const override { return type_; }
    int64_t get_instance_id() const override { return instance_id_; }
    std::string get_name() const override { return type_ + " " + std::to_string(instance_id_); }
    std::string to_string() const override { return "Source(" + get_name() + ")"; }

    void commit_backlinks(SourceCollection *collection, const std::optional<std::string> &text) override {
        commits.push_back({collection != nullptr, text});
    }

    bool internal_delete_backing() override {
        // The count goes up and the hook runs before the answer is read, so the hook sees itself
        // counted and may still change `backing` for this very call.
        ++delete_calls;
        if (before_delete)
            before_delete();
        switch (backing) {
        case Backing::REFUSED:
            return false;
        case Backing::THROWS:
            throw BackingError(BackingError::BACKING_FAILED, "disk on fire");
        default:
            return true;
        }
    }

    std::shared_ptr<SourceSnapshot> save_snapshot() override { return snapshot; }

    bool destroyed() const override { return Base::is_destroyed(); }
    bool unlinking_or_unlinked() const override { return Base::has_backlinks_map(); }
    using Base::has_backlinks_map;
    using Base::is_destroyed;

private:
    std::string type_;
    int64_t instance_id_;
};

inline Recorder &rec(const std::shared_ptr<DataObject> &source) {
    // Recorder is not related to DataObject, so this is a cast across to a sibling base, which
    // only dynamic_cast can do. The pointer must not be null, and an object that is no Recorder
    // throws std::bad_cast.
    return dynamic_cast<Recorder &>(*source);
}

// A data source that is no media source.
using TestSource = RecordingSource<DataSource>;

class TestMedia : public RecordingSource<StubMedia<MediaSource>> {
public:
    using RecordingSource<StubMedia<MediaSource>>::RecordingSource;
    // Creating a Gio::File does no input or output, so the path need not exist.
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path("/tmp/media.jpg"); }
};

inline std::shared_ptr<TestSource> make_source(int64_t instance_id, const std::string &type = "test") {
    return std::make_shared<TestSource>(type, instance_id);
}

// A collection of test sources, keyed by their instance id.
class TestCollection : public DatabaseSourceCollection {
public:
    static std::shared_ptr<TestCollection> create(const std::string &name = "tests") {
        return std::shared_ptr<TestCollection>(new TestCollection(name));
    }
    // Takes sources of differing classes, so that media and plain sources can share one
    // collection.
    bool holds_type_of_source(const DataSource &) const override { return true; }

private:
    // The type name is no part of the key, so sources of different types in one collection still
    // need different instance ids to be told apart by fetch_by_key.
    explicit TestCollection(const std::string &name)
        : DatabaseSourceCollection(name, [](const DataSource &s) { return s.get_instance_id(); }) {}
};

class TestSnapshot : public SourceSnapshot {
public:
    static std::shared_ptr<TestSnapshot> create() { return std::shared_ptr<TestSnapshot>(new TestSnapshot()); }
};

// Braces can mix shared pointers to different classes here, since each is converted to a
// DataObject pointer.
inline DataObjectList list_of(std::initializer_list<std::shared_ptr<DataObject>> objects) {
    return DataObjectList(objects);
}

} // namespace srctest
