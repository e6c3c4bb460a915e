// The crash drill: a child runs an import of 30 JPEGs, some large, and dies at a
// bad moment; a fresh child then opens the catalogue, loads the library, checks
// that every row names a whole file, that nothing is left half written, and runs
// the import again to completion.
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

enum class Death { FILE_SIZE, IMPORTED_1, IMPORTED_5, IMPORTED_12, ITEMS_ADDED, PARENT_KILL };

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
            if (death == Death::PARENT_KILL) {
                pid_t pid = fork();
                if (pid == 0) {
                    open_library();
                    import_all(copy);
                    _exit(0);
                }
                // Killed once a first copy (or, in place, a first row) appears.
                const bool seen = orvtest::pump_until(
                    [&] { return copy ? !orvtest::names_in(library_ + "/2021/05/01").empty() : rows_seen() > 0; },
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
        if (death != Death::PARENT_KILL)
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
            // Any other file in the library is a whole copy of a source.
            std::function<int(const std::string &)> walk = [&](const std::string &dir) -> int {
                for (const std::string &name : orvtest::names_in(dir)) {
                    const std::string path = dir + "/" + name;
                    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
                        if (int status = walk(path))
                            return status;
                    } else if (!masters.count(path) && !sources_.count(orvtest::md5_of(orvtest::read_file(path)))) {
                        std::printf("%s is not a whole copy\n", path.c_str());
                        return 24;
                    }
                }
                return 0;
            };
            if (int status = walk(library_))
                return status;
            if (!import_all(copy))
                return 25;
            std::set<std::string> rows;
            for (const std::shared_ptr<DataObject> &object : library_photo_global->get_all())
                rows.insert(std::static_pointer_cast<LibraryPhoto>(object)->get_master_md5().value_or(""));
            if (library_photo_global->get_count() != FILES || rows != sources_) {
                std::printf("%d rows, %zu distinct\n", library_photo_global->get_count(), rows.size());
                return 26;
            }
            return 0;
        });
        EXPECT_TRUE(child.status == 0 || child.status == 20) << child.status << child.output;
    }

    std::string source_;
    std::string library_;
    std::string catalogue_;
    std::set<std::string> sources_;
};

TEST_F(CrashDrillTest, ACopyingImportKilledMidwayLeavesALibraryThatImportsAgain) {
    for (Death death : {Death::FILE_SIZE, Death::IMPORTED_1, Death::IMPORTED_5, Death::IMPORTED_12, Death::ITEMS_ADDED,
                        Death::PARENT_KILL}) {
        SCOPED_TRACE(static_cast<int>(death));
        orvtest::remove_tree(library_);
        g_mkdir_with_parents(library_.c_str(), 0755);
        g_remove(catalogue_.c_str());
        g_remove((catalogue_ + "-journal").c_str());
        die(death, true);
        verify_and_import_again(true);
    }
}

TEST_F(CrashDrillTest, AnInPlaceImportKilledMidwayLeavesALibraryThatImportsAgain) {
    for (Death death :
         {Death::IMPORTED_1, Death::IMPORTED_5, Death::IMPORTED_12, Death::ITEMS_ADDED, Death::PARENT_KILL}) {
        SCOPED_TRACE(static_cast<int>(death));
        g_remove(catalogue_.c_str());
        g_remove((catalogue_ + "-journal").c_str());
        die(death, false);
        verify_and_import_again(false);
    }
}

} // namespace
