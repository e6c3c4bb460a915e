// View managers and the blocked-folders filter over views of real media and
// non-media sources, with the blocked folders in the settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Config.h"
#include "MediaDataRepresentation.h"
#include "core/DataSource.h"
#include "core/DataView.h"
#include "core/ViewFilter.h"
#include "support/TestMedia.h"

namespace {

// A photo or video stand-in: a media source located by a file.
class FileMedia : public StubMedia<MediaSource> {
public:
    // The constructor is private, so std::make_shared could not reach it; the object is made with
    // new and owned by the shared_ptr from the start.
    static std::shared_ptr<FileMedia> create(const std::string &path) {
        return std::shared_ptr<FileMedia>(new FileMedia(path));
    }
    Glib::RefPtr<Gio::File> get_file() const override { return file_; }
    // Swaps the file without emitting anything and without touching the disk. A view made earlier
    // keeps the same source, so the next predicate call meets the new path only if it asks
    // get_file again.
    void move_to(const std::string &path) { file_ = Gio::File::create_for_path(path); }
    std::string get_typename() const override { return "filemedia"; }
    // Every FileMedia answers 1, so these sources can't be told apart by id; the tests compare
    // pointers or the filter's answers instead.
    int64_t get_instance_id() const override { return 1; }
    std::string get_name() const override { return file_->get_path(); }
    std::string to_string() const override { return "FileMedia " + get_name(); }

private:
    explicit FileMedia(const std::string &path) : file_(Gio::File::create_for_path(path)) {}
    Glib::RefPtr<Gio::File> file_;
};

// A source that is not media, such as an event or a tag.
class Container : public DataSource {
public:
    static std::shared_ptr<Container> create() { return std::shared_ptr<Container>(new Container()); }
    std::string get_typename() const override { return "container"; }
    int64_t get_instance_id() const override { return 2; }
    std::string get_name() const override { return "container"; }
    std::string to_string() const override { return "Container"; }
};

// Overrides only create_view, the part a manager is given here; include_in_view stays with the
// base class, whose default is what the first test checks.
class PlainManager : public ViewManager {
public:
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        return DataView::create(source);
    }
};

} // namespace

TEST(ViewManager, IncludesEverySourceByDefault) {
    PlainManager manager;
    auto media = FileMedia::create("/a/b.jpg");
    auto container = Container::create();
    EXPECT_TRUE(manager.include_in_view(media));
    EXPECT_TRUE(manager.include_in_view(container));
    std::shared_ptr<DataView> view = manager.create_view(media);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_source(), media);
}

TEST(BlockedFoldersFilter, OneInstance) {
    std::shared_ptr<BlockedFoldersFilter> first = BlockedFoldersFilter::get_instance();
    // Both comparisons are of pointers: get_instance has to hand back the very same object, while
    // create makes a separate one.
    EXPECT_EQ(BlockedFoldersFilter::get_instance(), first);
    EXPECT_NE(BlockedFoldersFilter::create(), first);
}

// Runs as one sequence on the shared Config and the shared filter: each step builds on the folders
// the step before left blocked. It expects an empty blocked list at the start and empties it again
// at the end, so a new step must keep the running refresh count right.
TEST(BlockedFoldersFilter, HidesMediaBelowBlockedFoldersOnly) {
    Config *config = Config::get_instance();
    auto filter = BlockedFoldersFilter::get_instance();
    int refreshes = 0;
    sigc::connection conn = filter->signal_refresh().connect([&] { refreshes++; });

    auto inside = FileMedia::create("/photos/private/2026/a.jpg");
    // Begins with the same characters as the blocked "/photos/private" but lies in another folder.
    // A bare text prefix test would hide it, so this path proves that matching stops at a folder
    // boundary.
    auto sibling = FileMedia::create("/photos/privateer/b.jpg");
    auto folder_itself = FileMedia::create("/photos/private");
    auto elsewhere = FileMedia::create("/photos/public/c.jpg");
    auto container = Container::create();
    auto inside_view = DataView::create(inside);
    auto sibling_view = DataView::create(sibling);
    auto folder_view = DataView::create(folder_itself);
    auto elsewhere_view = DataView::create(elsewhere);
    auto container_view = DataView::create(container);

    // Nothing blocked: everything passes.
    for (const auto &view : {inside_view, sibling_view, folder_view, elsewhere_view, container_view})
        EXPECT_TRUE(filter->predicate(*view)) << view->get_source()->get_name();

    EXPECT_TRUE(config->set_blocked_folders({"/photos/private"}));
    // The filter passes a change of the setting on as one refresh, however many views exist;
    // nothing is registered with it per view.
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(filter->predicate(*inside_view));
    // The blocked path itself counts as blocked, not just what lies under it.
    EXPECT_FALSE(filter->predicate(*folder_view));
    EXPECT_TRUE(filter->predicate(*sibling_view));
    EXPECT_TRUE(filter->predicate(*elsewhere_view));
    EXPECT_TRUE(filter->predicate(*container_view));

    // Blocking everything still leaves non-media sources alone.
    EXPECT_TRUE(config->set_blocked_folders({"/"}));
    // The root ends in a slash already, unlike "/photos/private", so it is an edge case for a
    // boundary check: "/photos/public/c.jpg" must still count as below "/".
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(filter->predicate(*elsewhere_view));
    EXPECT_TRUE(filter->predicate(*container_view));

    // The answer follows the media's current file.
    EXPECT_TRUE(config->set_blocked_folders({"/photos/private"}));
    // Inside and elsewhere trade places while the blocked list stays as it is, so an answer
    // remembered per view or per source would fail both checks.
    inside->move_to("/photos/public/a.jpg");
    EXPECT_TRUE(filter->predicate(*inside_view));
    elsewhere->move_to("/photos/private/c.jpg");
    EXPECT_FALSE(filter->predicate(*elsewhere_view));

    // Unblocking shows them again.
    EXPECT_TRUE(config->remove_blocked_folder("/photos/private"));
    // Three calls of set_blocked_folders and one removal make four; the two moves in between added
    // none.
    EXPECT_EQ(refreshes, 4);
    EXPECT_TRUE(filter->predicate(*elsewhere_view));
    // The handler refers to the local counter, and the shared filter can outlive this test, so the
    // connection has to end before the counter goes out of scope.
    conn.disconnect();
}
