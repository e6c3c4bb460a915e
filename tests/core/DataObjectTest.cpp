/*
 * Exercises an object's id, its tie to a single collection, and the properties it reaches through
 * that collection. An object starts with no membership and ordinal -1; adding it to a collection
 * sets both, and removal undoes both. Property calls on one member act on the collection, so its
 * other members see the change and a shared recorder logs it. Setting an ordinal directly works
 * only outside a collection.
 */
#include <gtest/gtest.h>

#include "CoreTestObjects.h"

using namespace coretest;

TEST(DataObject, IdsComeFromOneCounterUnlessGiven) {
    auto first = TestObject::create("first");
    // Takes the id the counter hands out next: if first has 5, this object is given 6 and second
    // is then counted to 6 as well.
    auto explicit_id = TestObject::create("row", 0, nullptr, first->get_object_id() + 1);
    auto second = TestObject::create("second");
    // An explicit id leaves the counter alone, so a counted id may coincide with it.
    EXPECT_EQ(second->get_object_id(), first->get_object_id() + 1);
    EXPECT_EQ(explicit_id->get_object_id(), second->get_object_id());
    // This id needs more than 32 bits, so narrowing it anywhere on the way would show.
    EXPECT_EQ(TestObject::create("big", 0, nullptr, 1LL << 40)->get_object_id(), 1LL << 40);
    EXPECT_EQ(TestObject::create("third")->get_object_id(), second->get_object_id() + 1);
}

TEST(DataObject, MembershipAndOrdinal) {
    auto collection = DataCollection::create("photos");
    auto object = TestObject::create("a");
    EXPECT_FALSE(object->has_membership());
    EXPECT_EQ(object->get_membership(), nullptr);
    EXPECT_EQ(object->internal_get_ordinal(), -1);

    // With another object added first, the expected ordinal is 1, which a zero default could not
    // pass for.
    collection->add(TestObject::create("before"));
    collection->add(object);
    EXPECT_TRUE(object->has_membership());
    EXPECT_EQ(object->get_membership(), collection);
    EXPECT_EQ(object->internal_get_ordinal(), 1);

    collection->remove_marked(collection->mark(object));
    EXPECT_FALSE(object->has_membership());
    EXPECT_EQ(object->internal_get_ordinal(), -1);

    // A holding tank gives ordinals to non-members.
    object->internal_set_ordinal(42);
    EXPECT_EQ(object->internal_get_ordinal(), 42);
}

TEST(DataObject, CollectionPropertiesOutsideACollection) {
    orvtest::SignalRecorder recorder;
    auto object = TestObject::create("a", 0, &recorder);
    auto def = int_value(7);
    auto got = object->get_collection_property("thumbnail-size", &def);
    ASSERT_TRUE(got);
    EXPECT_EQ(g_value_get_int(got->gobj()), 7);
    EXPECT_FALSE(object->get_collection_property("thumbnail-size"));
    object->set_collection_property("show-titles", bool_value(true));
    object->clear_collection_property("show-titles");
    EXPECT_FALSE(object->get_collection_property("show-titles"));
    EXPECT_EQ(object->find_collection_property("show-titles"), nullptr);
    EXPECT_TRUE(recorder.events().empty());
}

TEST(DataObject, CollectionPropertiesThroughTheCollection) {
    orvtest::SignalRecorder recorder;
    auto collection = DataCollection::create("page");
    auto a = TestObject::create("a", 0, &recorder);
    auto b = TestObject::create("b", 0, &recorder);
    collection->add_many({a, b});
    record_collection(*collection, recorder);
    // Drops anything recorded so far, since the list at the end is compared exactly.
    recorder.clear();

    // The default is the opposite of the stored value, so a true result can only come from the
    // collection.
    auto def = bool_value(false);
    EXPECT_EQ(b->find_collection_property("show-titles"), nullptr);
    a->set_collection_property("show-titles", bool_value(true));
    auto got = b->get_collection_property("show-titles", &def);
    ASSERT_TRUE(got);
    EXPECT_TRUE(g_value_get_boolean(got->gobj()));
    // Read in place: the collection's own value, the same for every member.
    const Glib::ValueBase *in_place = b->find_collection_property("show-titles");
    ASSERT_NE(in_place, nullptr);
    EXPECT_EQ(in_place, a->find_collection_property("show-titles"));
    EXPECT_TRUE(g_value_get_boolean(in_place->gobj()));
    a->clear_collection_property("show-titles");
    got = b->get_collection_property("show-titles", &def);
    EXPECT_FALSE(g_value_get_boolean(got->gobj()));
    EXPECT_EQ(b->find_collection_property("show-titles"), nullptr);
    // The collection's event precedes those of its members, which follow in the order they were
    // added; none stands for the value before the first set.
    EXPECT_EQ(recorder.events(),
              (Events{"property-set(show-titles,none,TRUE)", "member-property-set(a,show-titles)",
                      "member-property-set(b,show-titles)", "property-cleared(show-titles)",
                      "member-property-cleared(a,show-titles)", "member-property-cleared(b,show-titles)"}));
}

TEST(DataObjectDeathTest, SettingMembershipOfAMemberStopsTheProgram) {
    auto photos = DataCollection::create("photos");
    auto other = DataCollection::create("other");
    auto object = TestObject::create("a");
    photos->add(object);
    // Each death statement runs in a child process, so here the object stays in photos with its
    // ordinal unchanged for the next check.
    EXPECT_DEATH(object->internal_set_ordinal(3), "member_of == null");
    EXPECT_DEATH(object->internal_set_membership(other.get(), 0), "member_of == null");
    // Joining a second collection is the same error.
    EXPECT_DEATH(other->add(object), "member_of == null");
}
