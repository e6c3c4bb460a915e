// The photos of direct mode: the initial file's photo, the folder's other
// supported files joining in batches, their order by collated file names, the
// one master read of each photo, reimports and the previews.
#include <clocale>

#include "DirectTestSupport.h"
#include "core/Alteration.h"
#include "photos/PhotoFileAdapter.h"

using namespace directtest;

namespace {

class DirectCollectionTest : public DirectTest {};

std::vector<std::string> names_of(const ViewCollection &views) {
    std::vector<std::string> names;
    for (int i = 0; i < views.get_count(); ++i)
        if (auto view = std::dynamic_pointer_cast<DataView>(views.get_at(i)))
            names.push_back(std::dynamic_pointer_cast<Photo>(view->get_source())->get_file()->get_basename());
    return names;
}

} // namespace

TEST_F(DirectCollectionTest, TheFolderJoinsInBatchesAfterTheInitialPhoto) {
    const std::string initial = image("initial.jpg", 8, 8);
    const std::string bytes = orvtest::read_file(initial);
    // Discovery reads names only: copies of one small JPEG do.
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.jpg", i);
        orvtest::write_file(path(name), bytes);
    }
    for (const char *other : {"letter.txt", "notes.xyz", "jpg"})
        orvtest::write_file(path(other), "text");
    g_mkdir(path("sub").c_str(), 0700);
    image("sub/inner.jpg", 8, 8);

    start(initial);
    ASSERT_TRUE(direct_photo_global);
    EXPECT_EQ(direct_photo_global->get_count(), 1);
    const std::shared_ptr<DirectPhoto> first = photo_of("initial.jpg");
    ASSERT_TRUE(first);
    std::vector<int> batches;
    direct_photo_global->signal_items_added().connect(
        [&](const DataObjectList &added) { batches.push_back(static_cast<int>(added.size())); });

    ASSERT_TRUE(wait_for_photos(1201)) << direct_photo_global->get_count();
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(batches, (std::vector<int>{500, 500, 200}));
    EXPECT_EQ(direct_photo_global->get_count(), 1201);
    // The initial file, reported again, stays the one photo it was.
    EXPECT_EQ(photo_of("initial.jpg"), first);
    for (const char *other : {"letter.txt", "notes.xyz", "jpg", "sub/inner.jpg"})
        EXPECT_FALSE(direct_photo_global->has_file(Gio::File::create_for_path(path(other)))) << other;
    EXPECT_TRUE(direct_photo_global->has_source_for_file(Gio::File::create_for_path(path("f1199.jpg"))));
}

// A collection that goes while its folder is still being listed hears nothing
// more of the listing, which runs on to its end.
TEST_F(DirectCollectionTest, ACollectionThatGoesHearsNoMoreOfItsFolder) {
    const std::string initial = image("initial.jpg", 8, 8);
    const std::string bytes = orvtest::read_file(initial);
    for (int i = 0; i < 50; ++i)
        orvtest::write_file(path("f" + std::to_string(i) + ".jpg"), bytes);
    start(initial);
    DirectPhotoSourceCollection::create(Gio::File::create_for_path(initial)).reset();
    ASSERT_TRUE(wait_for_photos(51));
    orvtest::pump_for(std::chrono::milliseconds(200));
}

TEST_F(DirectCollectionTest, PhotosFollowTheCollatedOrderOfTheirNames) {
    ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr) << "needs the en_US.UTF-8 locale";
    for (const char *name : {"Img3.jpg", "img10.jpg", "img2.jpg"})
        image(name, 8, 8);
    start(path("img10.jpg"));
    std::shared_ptr<DirectViewCollection> views = DirectViewCollection::create();
    ASSERT_TRUE(wait_for_photos(3));
    orvtest::pump_until([&] { return views->get_count() == 3; });
    // Runs of digits compare by value, and case comes after the letters: not the
    // byte order (Img3.jpg, img10.jpg, img2.jpg).
    EXPECT_EQ(names_of(*views), (std::vector<std::string>{"img2.jpg", "img10.jpg", "Img3.jpg"}));
    std::setlocale(LC_ALL, "C");
}

TEST_F(DirectCollectionTest, AMasterIsReadOnceWhenFirstShown) {
    const std::string file = image("photo.png", 30, 20, "png");
    start(file);
    std::shared_ptr<DirectPhoto> photo = photo_of("photo.png");
    ASSERT_TRUE(photo);
    // Discovery opens no file: the photo is a placeholder until then, whose
    // reader (made early here) is the default format's.
    EXPECT_FALSE(photo->is_loaded());
    EXPECT_EQ(photo->get_dimensions(), Dimensions(0, 0));
    EXPECT_EQ(photo->get_master_reader()->get_file_format(), PhotoFileFormat::JFIF);

    EXPECT_EQ(DirectPhoto::demand_load(*photo), ImportResult::SUCCESS);
    EXPECT_TRUE(photo->is_loaded());
    EXPECT_EQ(photo->get_dimensions(), Dimensions(30, 20));
    EXPECT_EQ(photo->get_file_format(), PhotoFileFormat::PNG);
    // Read by the format's own reader from now on.
    EXPECT_EQ(photo->get_master_reader()->get_file_format(), PhotoFileFormat::PNG);
    ASSERT_TRUE(photo->get_pixbuf(Scaling::for_original()));

    // A second load reads nothing: the file as it is now is not looked at.
    image("photo.png", 50, 40, "png");
    EXPECT_EQ(DirectPhoto::demand_load(*photo), ImportResult::SUCCESS);
    EXPECT_EQ(photo->get_dimensions(), Dimensions(30, 20));
}

TEST_F(DirectCollectionTest, FetchingWithReimport) {
    const std::string file = image("a.jpg", 40, 30);
    start(file);
    std::shared_ptr<DirectPhoto> photo = photo_of("a.jpg");
    ASSERT_EQ(DirectPhoto::demand_load(*photo), ImportResult::SUCCESS);

    // A rewritten master is read again.
    image("a.jpg", 60, 50);
    std::shared_ptr<DirectPhoto> fetched;
    EXPECT_EQ(direct_photo_global->fetch(Gio::File::create_for_path(file), fetched, true), std::nullopt);
    EXPECT_EQ(fetched, photo);
    EXPECT_EQ(photo->get_dimensions(), Dimensions(60, 50));

    // One that is no longer an image gives the photo with the file error's text.
    orvtest::write_file(file, "no longer an image");
    std::optional<std::string> error = direct_photo_global->fetch(Gio::File::create_for_path(file), fetched, true);
    EXPECT_EQ(error, import_result::to_string(ImportResult::FILE_ERROR));
    EXPECT_EQ(fetched, photo);

    // A file the collection does not hold gives a new photo that does not join.
    const std::string other = image("later.jpg", 8, 8);
    EXPECT_EQ(direct_photo_global->fetch(Gio::File::create_for_path(other), fetched, false), std::nullopt);
    ASSERT_TRUE(fetched);
    EXPECT_NE(fetched, photo);
    EXPECT_FALSE(direct_photo_global->has_file_source(Gio::File::create_for_path(other)));
    EXPECT_GT(fetched->get_photo_id().id, photo->get_photo_id().id);
}

TEST_F(DirectCollectionTest, APreviewIsDecodedOnceAndRescaled) {
    const std::string file = image("p.jpg", 64, 48);
    start(file);
    std::shared_ptr<DirectPhoto> photo = photo_of("p.jpg");
    ASSERT_EQ(DirectPhoto::demand_load(*photo), ImportResult::SUCCESS);
    // The file embeds no preview: no thumbnail.
    EXPECT_FALSE(photo->get_thumbnail(360));

    Glib::RefPtr<Gdk::Pixbuf> first = photo->get_preview_pixbuf(Scaling::for_best_fit(32, false));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), 32);
    // Later scalings rescale the kept image: the file is not read again.
    g_unlink(file.c_str());
    Glib::RefPtr<Gdk::Pixbuf> smaller = photo->get_preview_pixbuf(Scaling::for_best_fit(16, false));
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->get_width(), 16);

    // An alteration drops it: the next preview needs the file.
    photo->notify_altered(Alteration::create("image", "orientation"));
    Glib::RefPtr<Gdk::Pixbuf> after;
    try {
        after = photo->get_preview_pixbuf(Scaling::for_best_fit(16, false));
    } catch (const Glib::Error &) {
    }
    EXPECT_FALSE(after);
}
