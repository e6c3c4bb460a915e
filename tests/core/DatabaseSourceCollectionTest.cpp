/*
 * Tests that a database collection can find its members by their numeric key, and that this
 * look-up stays in step as sources are added, unlinked, relinked and destroyed. The handlers query
 * the collection from inside its own signals, which fixes the order of update and announcement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SourceTestDoubles.h"

using namespace srctest;

namespace {

TEST(DatabaseSourceCollection, KeysFollowMembersBeforeTheSignals) {
    auto collection = TestCollection::create();
    auto one = make_source(1), two = make_source(2), three = make_source(3);
    std::vector<std::string> seen;
    collection->signal_items_added().connect([&](const DataObjectList &added) {
        // Looking the key up inside the handler is the point: were the keys updated after the
        // signal, this would log "none" for a source that is already a member.
        auto found = collection->fetch_by_key(2);
        seen.push_back("added " + std::to_string(added.size()) + " key2=" + (found ? found->get_name() : "none"));
    });
    collection->signal_items_removed().connect([&](const DataObjectList &) {
        // Here the key has to be gone already, so a handler cannot fetch a source that has just
        // left.
        auto found = collection->fetch_by_key(2);
        seen.push_back(std::string("removed key2=") + (found ? found->get_name() : "none"));
    });

    collection->add_many(list_of({one, two, three}));
    // Sources leave a collection by being unlinked or destroyed.
    collection->unlink_marked(collection->mark(two));
    EXPECT_EQ(seen, (std::vector<std::string>{"added 3 key2=test 2", "removed key2=none"}));
    EXPECT_EQ(collection->fetch_by_key(1), one);
    EXPECT_EQ(collection->fetch_by_key(3), three);
    // A key that no member has gives a null pointer and not a failure.
    EXPECT_EQ(collection->fetch_by_key(4), nullptr);

    // A relinked source is found again; destroyed ones are not.
    collection->relink(two);
    EXPECT_EQ(collection->fetch_by_key(2), two);
    collection->destroy_marked(collection->mark_many(list_of({one, two})), false);
    EXPECT_EQ(collection->fetch_by_key(1), nullptr);
    EXPECT_EQ(collection->fetch_by_key(2), nullptr);
    EXPECT_EQ(collection->fetch_by_key(3), three);
}

TEST(DatabaseSourceCollectionDeathTest, TwoMembersWithOneKeyStop) {
    auto collection = TestCollection::create();
    collection->add(make_source(5));
    // The statement runs in a child process, so the collection in this process keeps its one
    // member. The process must stop with a message that names the key check, rather than replace
    // the first source.
    EXPECT_DEATH(collection->add(make_source(5)), "map.has_key");
}

} // namespace
