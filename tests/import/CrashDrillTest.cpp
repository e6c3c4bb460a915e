// The crash drill: a child runs an import of 30 JPEGs, some large, and dies at a
// bad moment; a fresh child then opens the catalogue, loads the library, checks
// that every row names a whole file and that no copy the import made is left
// without its row (while a file the user put into the library folder stays), and
// runs the import again to completion: every source once, under its own name,
// with its thumbnails, and the sources unchanged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <set>

#include "ImportTestSupport.h"
#include "LibraryFiles.h"
#include "db/Db.h"
#include "util/Digest.h"

namespace {

constexpr int FILES = 30;

// How the importing child dies: past a file-size limit, by its own hand after the
// first, fifth or twelfth file announced or at the first media added, or killed by
// its parent once the first, tenth or twentieth copy (in place: row) appears.
enum class Death {
    FILE_SIZE,
    IMPORTED_1,
    IMPORTED_5,
    IMPORTED_12,
    ITEMS_ADDED,
    PARENT_KILL_1,
    PARENT_KILL_10,
    PARENT_KILL_20
};

bool killed_by_parent(Death death) {
    return death == Death::PARENT_KILL_1 || death == Death::PARENT_KILL_10 || death == Death::PARENT_KILL_20;
}

size_t kill_count(Death death) {
    return death == Death::PARENT_KILL_20 ? 20 : death == Death::PARENT_KILL_10 ? 10 : 1;
}

// Every regular file below the folder, by path.
std::vector<std::string> files_below(const std::string &dir) {
    std::vector<std::string> files;
    for (const std::string &name : orvtest::names_in(dir)) {
        const std::string path = dir + "/" + name;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            std::vector<std::string> inner = files_below(path);
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(path);
        }
    }
    return files;
}

// A JPEG of noise: large at a few megapixels.
void make_noisy_jpeg(const std::string &path, int width, int height, unsigned seed) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    std::mt19937 random(seed);
    guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width * 3; x++)
            pixels[y * pixbuf->get_rowstride() + x] = static_cast<guint8>(random());
    pixbuf->save(path, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"95"});
}

class CrashDrillTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = orvtest::make_temp_dir("source");
        library_ = orvtest::make_temp_dir("library");
        catalogue_ = orvtest::make_temp_dir("catalogue") + "/photo.db";
        AppDirs::set_import_dir(library_);
        for (int i = 0; i < FILES; i++) {
            const std::string path = source_ + "/IMG_" + std::to_string(1000 + i) + ".JPG";
            if (i % 6 == 3)
                make_noisy_jpeg(path, 1200, 900, static_cast<unsigned>(i));
            else
                orvtest::make_image_file(path, 48, 32, "jpeg", 0x050505 * static_cast<guint32>(i + 1));
            importtest::add_exif(path, "2021:05:01 10:00:00");
            sources_.insert(orvtest::md5_of(orvtest::read_file(path)));
        }
    }

    // The checksums of the source files as they are now.
    std::set<std::string> sources_now() const {
        std::set<std::string> now;
        for (const std::string &path : files_below(source_))
            now.insert(orvtest::md5_of(orvtest::read_file(path)));
        return now;
    }

    // A file the user put into the library folder: a whole copy of a source under
    // a name of their own, which no import ever made.
    std::string user_file() const { return library_ + "/2021/05/01/DSC_0001.JPG"; }

    // No catalogue yet, and no thumbnails, which belong to its ids.
    void fresh_catalogue() {
        g_remove(catalogue_.c_str());
        g_remove((catalogue_ + "-journal").c_str());
        orvtest::remove_tree(AppDirs::get_data_dir()->get_child("thumbs")->get_path());
    }

    // Rows in the catalogue as another connection sees them; 0 while it cannot tell.
    int rows_seen() const {
        sqlite3 *db = nullptr;
        int count = 0;
        if (sqlite3_open_v2(catalogue_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM PhotoTable", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    }

    // In a child: the library's start-up over the catalogue file.
    void open_library() {
        db::preconfigure(Gio::File::create_for_path(catalogue_));
        db::init();
        importtest::start_library();
    }

    // In a child: runs the import until it completes; true when it did.
    bool import_all(bool copy, const std::function<void(BatchImport &)> &arrange = nullptr) {
        auto batch = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(source_), copy)}, "drill");
        if (arrange)
            arrange(*batch);
        bool done = false;
        batch->signal_import_complete().connect([&](auto &, auto &) { done = true; });
        batch->schedule();
        return orvtest::pump_until([&] { return done; }, std::chrono::seconds(60));
    }

    void die(Death death, bool copy) {
        const orvtest::ChildResult child = orvtest::run_in_child([&] {
            if (killed_by_parent(death)) {
                pid_t pid = fork();
                if (pid == 0) {
                    open_library();
                    import_all(copy);
                    _exit(0);
                }
                // Killed once so many copies (or, in place, rows) appear; the
                // user's own file is no copy.
                const size_t count = kill_count(death);
                const bool seen = orvtest::pump_until(
                    [&] {
                        return copy ? files_below(library_ + "/2021/05/01").size() >= count + 1
                                    : rows_seen() >= static_cast<int>(count);
                    },
                    std::chrono::seconds(30));
                kill(pid, SIGKILL);
                int status = 0;
                waitpid(pid, &status, 0);
                return seen ? 0 : 3;
            }
            open_library();
            if (death == Death::FILE_SIZE) {
                // Below the large files, above the catalogue: the default action ends the process.
                std::signal(SIGXFSZ, SIG_DFL);
                struct rlimit limit {};
                limit.rlim_cur = limit.rlim_max = 300 * 1024;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 10;
            }
            int announced = 0;
            const int at = death == Death::IMPORTED_1 ? 1 : death == Death::IMPORTED_5 ? 5 : 12;
            library_photo_global->signal_items_added().connect([&](const DataObjectList &) {
                if (death == Death::ITEMS_ADDED)
                    raise(SIGKILL);
            });
            import_all(copy, [&](BatchImport &batch) {
                batch.signal_imported().connect([&](auto &, auto &, int) {
                    if (++announced == at && death != Death::FILE_SIZE && death != Death::ITEMS_ADDED)
                        raise(SIGKILL);
                });
            });
            return 4; // survived
        });
        if (!killed_by_parent(death))
            EXPECT_TRUE(child.signaled) << child.status << child.output;
        else
            EXPECT_EQ(child.status, 0) << child.output;
    }

    // In a fresh child: the library opens, every row is whole, and the import ends.
    void verify_and_import_again(bool copy) {
        const orvtest::ChildResult child = orvtest::run_in_child([&] {
            std::optional<std::string> version;
            if (!g_file_test(catalogue_.c_str(), G_FILE_TEST_EXISTS))
                return 20; // nothing was written yet: a first start
            db::preconfigure(Gio::File::create_for_path(catalogue_));
            db::init();
            if (db::verify_database(&version) != DbVerifyResult::OK)
                return 21;
            db::terminate();
            open_library();
            if (g_file_test((library_ + "/" + LibraryFiles::STAGING_DIR_NAME).c_str(), G_FILE_TEST_EXISTS))
                return 22;
            std::set<std::string> masters;
            for (const std::shared_ptr<DataObject> &object : library_photo_global->get_all()) {
                auto photo = std::static_pointer_cast<LibraryPhoto>(object);
                const std::string path = photo->get_master_file()->get_path();
                masters.insert(path);
                if (md5_file(photo->get_master_file()) != photo->get_master_md5().value_or("")) {
                    std::printf("row of %s is not its file\n", path.c_str());
                    return 23;
                }
            }
            // No other file: a copy whose row was not committed is gone, and the
            // user's own file is where it was, as it was.
            for (const std::string &path : files_below(library_)) {
                if (!masters.count(path) && (!copy || path != user_file())) {
                    std::printf("%s is in the library without a row\n", path.c_str());
                    return 24;
                }
            }
            if (copy && orvtest::read_file(user_file()) != orvtest::read_file(source_ + "/IMG_1003.JPG")) {
                std::printf("the user's file changed\n");
                return 27;
            }
            if (!import_all(copy))
                return 25;
            std::set<std::string> rows;
            for (const std::shared_ptr<DataObject> &object : library_photo_global->get_all())
                rows.insert(std::static_pointer_cast<LibraryPhoto>(object)->get_master_md5().value_or(""));
            if (library_photo_global->get_count() != FILES || rows != sources_) {
                std::printf("%d rows, %zu distinct\n", library_photo_global->get_count(), rows.size());
                return 26;
            }
            // Every source once, under its own name (none copied again as
            // name_1), each with its file and thumbnails.
            for (const std::shared_ptr<DataObject> &object : library_photo_global->get_all()) {
                auto photo = std::static_pointer_cast<LibraryPhoto>(object);
                const std::string path = photo->get_master_file()->get_path();
                if (copy &&
                    (path.find("_1.") != std::string::npos || !g_str_has_prefix(path.c_str(), library_.c_str()))) {
                    std::printf("%s is not the source's own name in the library\n", path.c_str());
                    return 28;
                }
                if (md5_file(photo->get_master_file()) != photo->get_master_md5().value_or("")) {
                    std::printf("row of %s is not its file\n", path.c_str());
                    return 29;
                }
                try {
                    ThumbnailCache::fetch(*photo, 360);
                    ThumbnailCache::fetch(*photo, 128);
                } catch (const Glib::Error &err) {
                    std::printf("no thumbnails of %s: %s\n", path.c_str(), err.what().c_str());
                    return 30;
                }
            }
            for (const std::string &path : files_below(library_)) {
                if (path.find("_1.") != std::string::npos) {
                    std::printf("%s was copied again\n", path.c_str());
                    return 31;
                }
            }
            return 0;
        });
        EXPECT_TRUE(child.status == 0 || child.status == 20) << child.status << child.output;
        EXPECT_EQ(sources_now(), sources_) << "the sources changed";
    }

    std::string source_;
    std::string library_;
    std::string catalogue_;
    std::set<std::string> sources_;
};

TEST_F(CrashDrillTest, ACopyingImportKilledMidwayLeavesALibraryThatImportsAgain) {
    // Forks children, so it runs where no earlier test has opened the display.
    ORVTEST_RUN_ALONE();
    for (Death death : {Death::FILE_SIZE, Death::IMPORTED_1, Death::IMPORTED_5, Death::IMPORTED_12, Death::ITEMS_ADDED,
                        Death::PARENT_KILL_1, Death::PARENT_KILL_10, Death::PARENT_KILL_20}) {
        SCOPED_TRACE(static_cast<int>(death));
        orvtest::remove_tree(library_);
        g_mkdir_with_parents((library_ + "/2021/05/01").c_str(), 0755);
        orvtest::write_file(user_file(), orvtest::read_file(source_ + "/IMG_1003.JPG"));
        fresh_catalogue();
        die(death, true);
        verify_and_import_again(true);
    }
}

TEST_F(CrashDrillTest, AnInPlaceImportKilledMidwayLeavesALibraryThatImportsAgain) {
    // Forks children, so it runs where no earlier test has opened the display.
    ORVTEST_RUN_ALONE();
    for (Death death : {Death::IMPORTED_1, Death::IMPORTED_5, Death::IMPORTED_12, Death::ITEMS_ADDED,
                        Death::PARENT_KILL_1, Death::PARENT_KILL_10, Death::PARENT_KILL_20}) {
        SCOPED_TRACE(static_cast<int>(death));
        fresh_catalogue();
        die(death, false);
        verify_and_import_again(false);
    }
}

} // namespace
