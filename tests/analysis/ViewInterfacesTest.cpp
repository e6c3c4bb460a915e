// The records of the views interface: groups that outlive their caller's list,
// the null checks, and a host or descriptor that leaves its slots alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/ViewInterfaces.h"
#include "support/TestSupport.h"

// Builds the records through their create functions and checks three things: who keeps a photo
// alive, what a null required text does, and what the base classes answer when nothing is
// overridden. Ownership is watched through a weak pointer, and null arguments through both the
// returned pointer and the captured log.
TEST(ViewInterfaces, GroupOutlivesItsCallersList) {
    std::shared_ptr<VespViewsDuplicateGroup> group;
    std::weak_ptr<VespViewsDuplicatePhoto> watched;
    {
        VespViewsDuplicatePhotos photos;
        for (int i = 1; i <= 3; i++)
            photos.push_back(VespViewsDuplicatePhoto::create(i, std::nullopt, ("/p/" + std::to_string(i)).c_str(),
                                                             100 * i, 1000 + i));
        // Watches the second photo without owning it, so that only the list and the group can keep
        // it alive.
        watched = photos[1];
        group = VespViewsDuplicateGroup::create("exact", "abc", photos);
        photos.clear();
    }
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(watched.expired());
    ASSERT_EQ(group->get_photos().size(), 3u);
    // The checks read a different photo for each field, which also proves the order: i = 2 gives
    // /p/2, i = 3 gives 100 * 3 = 300, and i = 1 gives 1000 + 1.
    EXPECT_EQ(group->get_photos()[1]->get_path(), "/p/2");
    EXPECT_EQ(group->get_photos()[2]->get_filesize(), 300);
    EXPECT_EQ(group->get_photos()[0]->get_time_created(), 1001);
    EXPECT_EQ(group->get_kind(), "exact");
    EXPECT_EQ(group->get_hash(), "abc");
    group.reset();
    // Expiry here shows that the group held the last reference and let it go.
    EXPECT_TRUE(watched.expired());

    EXPECT_TRUE(VespViewsDuplicateGroup::create("preview", "h", {})->get_photos().empty());
}

TEST(ViewInterfaces, RequiredTextsAreChecked) {
    // Must exist before the calls below, whose critical messages it collects.
    orvtest::LogCapture log;
    EXPECT_EQ(VespViewsDuplicatePhoto::create(1, std::nullopt, nullptr, 0, 0), nullptr);
    EXPECT_EQ(VespViewsUndatedPhoto::create(1, std::nullopt, nullptr, 0), nullptr);
    EXPECT_EQ(VespViewsDuplicateGroup::create(nullptr, "h", {}), nullptr);
    EXPECT_EQ(VespViewsDuplicateGroup::create("exact", nullptr, {}), nullptr);
    // Two, because the duplicate and the undated photo each check their path.
    EXPECT_EQ(log.count("path != NULL", G_LOG_LEVEL_CRITICAL), 2u) << log.dump();
    EXPECT_TRUE(log.contains("kind != NULL", G_LOG_LEVEL_CRITICAL));
    EXPECT_TRUE(log.contains("hash != NULL", G_LOG_LEVEL_CRITICAL));

    auto undated = VespViewsUndatedPhoto::create(4, std::string("Beach"), "/b.jpg", 77);
    EXPECT_EQ(undated->get_title().value_or(""), "Beach");
    EXPECT_EQ(undated->get_file_timestamp(), 77);
    // Unlike a path, a person's name may be missing: the record is still made and reports no name.
    auto person = VespViewsPersonSummary::create(5, std::nullopt, 9, 3);
    EXPECT_FALSE(person->get_name().has_value());
    EXPECT_EQ(person->get_cover_face_id(), 9);
    EXPECT_EQ(person->get_face_count(), 3);
}

TEST(ViewInterfaces, EmptySlotsAnswerNothing) {
    // Empty subclasses, so each call below reaches the answer of the base class.
    class BareHost : public VespViewsHostInterface {};
    class BareView : public VespViewsDescriptor {};
    auto host = std::make_shared<BareHost>();
    BareView view;
    EXPECT_TRUE(host->get_people().empty());
    EXPECT_TRUE(host->get_person_photo_ids(1).empty());
    EXPECT_FALSE(host->get_face_thumbnail(1, 64));
    EXPECT_FALSE(host->get_photo_thumbnail(1, 64));
    EXPECT_TRUE(host->get_duplicate_groups().empty());
    EXPECT_TRUE(host->get_undated_photos().empty());
    // Returns nothing to compare; the case only needs the call to come back without harm.
    host->set_photo_dates({1}, {2});
    EXPECT_FALSE(view.get_view_icon_name().has_value());
    EXPECT_EQ(view.get_required_capabilities(), VespMediaAnalysisCapabilities::NONE);
    EXPECT_EQ(view.get_search_capabilities(), VespViewsSearchCapabilities::NONE);
    EXPECT_EQ(view.create_view_widget(host), nullptr);
    // Made a std::string so that the characters are compared, not pointers.
    EXPECT_EQ(VespViewsSearchCapabilitiesNames::nick(VespViewsSearchCapabilities::RATING), std::string("rating"));
}
