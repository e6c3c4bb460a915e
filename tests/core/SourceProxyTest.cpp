/*
 * Checks a proxy that keeps handing out one data source while the source is destroyed, rebuilt
 * from its snapshot or followed to a replacement, and after the snapshot breaks. The fixture gives
 * a source a snapshot, adds it to a collection and then makes the proxy from it, since creation
 * needs both. The proxy subclass counts its rebuilds and logs its signals as strings in one list,
 * so a test can check what happened and in which order. Dropping the fixture's source goes through
 * the collection first and then releases the fixture's own pointer, which lets a weak pointer show
 * whether the proxy still holds on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SourceTestDoubles.h"

using namespace srctest;

namespace {

// A proxy of test sources that rebuilds one from the snapshot into the collection
// (as undoing a tag deletion writes the tag back and makes a new object).
class TestProxy : public SourceProxy {
public:
    static std::shared_ptr<TestProxy> create(const std::shared_ptr<DataSource> &source,
                                             std::shared_ptr<TestCollection> collection) {
        // The constructor is private, so make_shared cannot reach it and the pointer is wrapped by
        // hand.
        return std::shared_ptr<TestProxy>(new TestProxy(source, std::move(collection)));
    }

    std::shared_ptr<DataSource> reconstitute(int64_t object_id,
                                             const std::shared_ptr<SourceSnapshot> &snapshot) override {
        ++rebuilds;
        // The counter has already gone up, so the first rebuild gets instance id 101 and the name
        // "test 101". The fixture's source has id 1, so the event log tells the two objects apart.
        auto rebuilt = std::make_shared<TestSource>("test", 100 + rebuilds, object_id);
        rebuilt->snapshot = snapshot;
        // The rebuilt source joins the collection before it is returned, and the tests still
        // expect a single "reconstituted" entry for it.
        collection_->add(rebuilt);
        return rebuilt;
    }

    int rebuilds = 0;
    std::vector<std::string> events;

private:
    TestProxy(const std::shared_ptr<DataSource> &source, std::shared_ptr<TestCollection> collection)
        : SourceProxy(source), collection_(std::move(collection)) {
        signal_reconstituted().connect(
            [this](const std::shared_ptr<DataSource> &s) { events.push_back("reconstituted " + s->get_name()); });
        signal_dehydrated().connect([this] { events.push_back("dehydrated"); });
        signal_broken().connect([this] { events.push_back("broken"); });
    }

    std::shared_ptr<TestCollection> collection_;
};

struct ProxyFixture {
    std::shared_ptr<TestCollection> collection = TestCollection::create();
    std::shared_ptr<TestSnapshot> snapshot = TestSnapshot::create();
    std::shared_ptr<TestSource> source = make_source(1);
    std::shared_ptr<TestProxy> proxy;

    ProxyFixture() {
        // Snapshot and membership must be in place before the proxy is made; creation stops the
        // program when either is missing.
        source->snapshot = snapshot;
        collection->add(source);
        proxy = TestProxy::create(source, collection);
    }

    void destroy_source() {
        collection->destroy_marked(collection->mark(source), false);
        // Without this reset the fixture would keep the destroyed source alive, and no test could
        // see that the proxy let go of it.
        source.reset();
    }
};

TEST(SourceProxy, LiveSourceIsHandedOutWithoutRebuilding) {
    ProxyFixture f;
    EXPECT_EQ(f.proxy->get_source(), f.source);
    EXPECT_EQ(f.proxy->get_object_id(), f.source->get_object_id());
    EXPECT_EQ(f.proxy->rebuilds, 0);
    EXPECT_TRUE(f.proxy->events.empty());
}

TEST(SourceProxy, DestroyedSourceIsRebuiltOnceUnderTheSameObjectId) {
    ProxyFixture f;
    int64_t object_id = f.source->get_object_id();
    // A weak pointer, so that the test itself does not keep the old source alive.
    std::weak_ptr<DataSource> old = f.source;
    f.destroy_source();
    EXPECT_EQ(f.proxy->events, (std::vector<std::string>{"dehydrated"}));
    EXPECT_TRUE(old.expired()) << "the proxy lets go of a destroyed source";

    auto rebuilt = f.proxy->get_source();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->get_object_id(), object_id);
    EXPECT_TRUE(f.collection->contains(rebuilt));
    EXPECT_EQ(f.proxy->events, (std::vector<std::string>{"dehydrated", "reconstituted test 101"}));
    // A second request finds the rebuilt source live and returns it, so the count stays at 1.
    EXPECT_EQ(f.proxy->get_source(), rebuilt);
    EXPECT_EQ(f.proxy->rebuilds, 1);
}

TEST(SourceProxy, BrokenSnapshotAnswersNoneForGood) {
    ProxyFixture f;
    std::weak_ptr<DataSource> followed = f.source;
    f.snapshot->notify_broken();
    EXPECT_TRUE(f.snapshot->is_broken());
    EXPECT_EQ(f.proxy->events, (std::vector<std::string>{"broken"}));
    EXPECT_EQ(f.proxy->get_source(), nullptr);

    // Not even a source with its object id brings it back.
    f.destroy_source();
    // Source 50 carries the proxy's object id, which would be enough for a merely dehydrated proxy
    // to follow it.
    auto again = std::make_shared<TestSource>("test", 50, f.proxy->get_object_id());
    f.collection->add(again);
    EXPECT_EQ(f.proxy->get_source(), nullptr);
    EXPECT_EQ(f.proxy->rebuilds, 0);
}

TEST(SourceProxy, DehydratedProxyFollowsTheFirstAdditionWithItsObjectId) {
    ProxyFixture f;
    int64_t object_id = f.source->get_object_id();
    f.destroy_source();

    // Source 20 has an object id of its own, so the proxy stays dehydrated.
    f.collection->add(make_source(20));
    EXPECT_EQ(f.proxy->events, (std::vector<std::string>{"dehydrated"}));

    auto first = std::make_shared<TestSource>("test", 21, object_id);
    auto second = std::make_shared<TestSource>("test", 22, object_id);
    // Both carry the wanted object id in one batch. The earlier one in the list, 21, is taken, and
    // following it counts as no rebuild.
    f.collection->add_many(list_of({first, second}));
    EXPECT_EQ(f.proxy->events, (std::vector<std::string>{"dehydrated", "reconstituted test 21"}));
    EXPECT_EQ(f.proxy->get_source(), first);
    EXPECT_EQ(f.proxy->rebuilds, 0);
}

TEST(SourceProxy, ReleasedProxyStopsListening) {
    ProxyFixture f;
    f.proxy.reset();
    // Nothing may reach the freed proxy.
    f.snapshot->notify_broken();
    f.destroy_source();
    f.collection->add(make_source(3));
}

TEST(SourceProxyDeathTest, SourceWithoutSnapshotOrCollectionStops) {
    auto collection = TestCollection::create();
    auto no_snapshot = make_source(1);
    collection->add(no_snapshot);
    // EXPECT_DEATH runs the statement in a child process, so the collection here is unchanged
    // afterwards and the test can go on.
    EXPECT_DEATH(TestProxy::create(no_snapshot, collection), "snapshot != null");

    // This source has a snapshot but joins no collection, which leaves membership as the one
    // missing condition.
    auto loose = make_source(2);
    loose->snapshot = TestSnapshot::create();
    EXPECT_DEATH(TestProxy::create(loose, collection), "membership != null");
}

} // namespace
