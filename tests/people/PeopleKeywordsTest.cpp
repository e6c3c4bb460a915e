// Every "changed" of the notifier makes each library photo recompute its people
// keywords once, so that a search by a person's name follows every change.
#include <gtest/gtest.h>

#include <map>

#include "analysis/IndexerTestSupport.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "people/People.h"
#include "people/PeopleCommands.h"

namespace {

// Counts, per photo, how often the keyword alteration reaches the library's signal while the
// people module is running and one face gets a name through a command. The counter is connected
// only after the photos and the detection are stored, so their own alterations stay out of the
// count.
class PeopleKeywordsTest : public analysistest::IndexerTest {};

TEST_F(PeopleKeywordsTest, OneRefreshPerLibraryPhotoOnEveryChange) {
    auto photos = make_photos(3);
    auto row = FaceDetectionRow::create();
    row->embedding = {1.0, 0.0};
    FaceDetectionTable::get_instance()->replace_auto_for_photo(photos[1]->get_photo_id(), {row});
    const int64_t face = FaceDetectionTable::get_instance()->get_for_photo(photos[1]->get_photo_id()).at(0)->id;

    std::map<DataObject *, int> refreshed;
    // Counting per object, not just collecting the objects, lets a second refresh of the same
    // photo show up as 2.
    sigc::connection altered = library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            if (alteration->has_detail("indexable", "keywords"))
                refreshed[object.get()]++;
    });
    people::init();
    auto manager = CommandManager::create(5);
    manager->execute(PeopleFaceNamingCommand::create(face, "Zelda"));
    altered.disconnect();
    people::terminate();

    // Only photos[1] has a face, yet all three photos must be counted.
    ASSERT_EQ(refreshed.size(), 3u);
    for (const auto &[object, count] : refreshed)
        EXPECT_EQ(count, 1);
    EXPECT_NE(photos[1]->get_indexable_keywords().value_or("").find("zelda"), std::string::npos)
        << photos[1]->get_indexable_keywords().value_or("");
    EXPECT_EQ(photos[0]->get_indexable_keywords().value_or("").find("zelda"), std::string::npos);
}

} // namespace
