// The library monitor's reconciliation at start over a library of 10,000 and of
// 100,000 small files of distinct sizes (100 per folder), each the master of a
// catalogue photo, 0.1% of them renamed while the program was closed, auto-import
// off, the collections loaded before timing. Timed from the start of discovery
// to the last verification. The reference in the same run is a plain recursive
// synchronous enumeration of the same tree with the same attributes, one GIO
// directory monitor per folder, and the MD5 of the renamed files.
//
// `ratio` is ours over the reference at 100,000 (goal at most 1.5), `growth` our
// cost per file at 100,000 over that at 10,000 (goal at most 1.2). For
// information, `written_s` is the time until the photo monitor has written every
// record (its flushes write about 100 operations every 500 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "DirectoryMonitor.h"
#include "LibraryMonitor.h"
#include "MediaMonitor.h"
#include "MonitorCollections.h"
#include "Orientation.h"
#include "Photo.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "db/PhotoTable.h"
#include "util/Digest.h"

namespace {

using benchsupport::seconds_of;

constexpr int RENAMED_PER_THOUSAND = 1;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

void run_until(const std::function<bool()> &done) {
    auto context = Glib::MainContext::get_default();
    while (!done())
        context->iteration(true);
}

std::string file_path(const std::string &root, int i) {
    return root + "/f" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".jpg";
}

bool is_renamed(int i) {
    return i % (1000 / RENAMED_PER_THOUSAND) == 500;
}

// A file of 1000 + i bytes: its number, then a hole, so that 100,000 distinct
// sizes take almost no disk.
void write_sized(const std::string &path, int i) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    const std::string head = std::to_string(i);
    if (write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) || ftruncate(fd, 1000 + i) != 0)
        throw std::runtime_error("cannot fill " + path);
    close(fd);
    const struct timespec times[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct Library {
    std::string dir;
    std::string root;
    std::vector<std::string> renamed;
};

// The tree, its catalogue with one photo per file, and then the renames.
Library make_library(int n) {
    Library library;
    gchar *dir = g_dir_make_tmp("orv-bench-reconcile-XXXXXX", nullptr);
    library.dir = dir;
    g_free(dir);
    library.root = library.dir + "/Pictures";
    g_mkdir(library.root.c_str(), 0755);
    for (int folder = 0; folder < n / 100; folder++)
        g_mkdir((library.root + "/f" + std::to_string(folder)).c_str(), 0755);

    DatabaseTable::init((library.dir + "/photo.db").c_str());
    PhotoTable *table = PhotoTable::get_instance();
    DatabaseTable::begin_transaction();
    for (int i = 0; i < n; i++) {
        const std::string path = file_path(library.root, i);
        write_sized(path, i);
        PhotoRow row;
        row.master.filepath = path;
        row.master.filesize = 1000 + i;
        row.master.timestamp = 1700000000 + i;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(64, 48);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.orientation = Orientation::TOP_LEFT;
        row.exposure_time = 1600000000 + i;
        row.import_id = ImportID(1650000000);
        row.md5 = is_renamed(i) ? md5_file(Gio::File::create_for_path(path)) : "md5-" + std::to_string(i);
        table->add(row);
    }
    DatabaseTable::commit_transaction();
    for (int i = 0; i < n; i++) {
        if (!is_renamed(i))
            continue;
        const std::string path = file_path(library.root, i);
        const std::string moved = path.substr(0, path.size() - 4) + "-moved.jpg";
        g_rename(path.c_str(), moved.c_str());
        library.renamed.push_back(moved);
    }
    return library;
}

void remove_library(const Library &library) {
    DatabaseTable::terminate();
    nftw(library.dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

struct Timing {
    double verified = 0;
    double written = 0;
};

Timing reconcile(const Library &library) {
    Timing timing;
    const auto start = std::chrono::steady_clock::now();
    auto monitor = LibraryMonitor::create(Gio::File::create_for_path(library.root), true, true);
    monitor->start_discovery();
    run_until([&] { return monitor->is_reconciled(); });
    timing.verified = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run_until([&] {
        for (const auto &media : monitor->get_media_monitors()) {
            if (media->has_pending_updates())
                return false;
        }
        return true;
    });
    timing.written = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string &moved : library.renamed) {
        LibraryPhotoSourceCollectionState state;
        auto photo = library_photo_global->get_state_by_file(Gio::File::create_for_path(moved), state);
        if (!photo || photo->is_offline())
            throw std::runtime_error("a renamed master was not followed: " + moved);
    }
    if (library_photo_global->get_offline_count() != 0)
        throw std::runtime_error("photos went offline");
    monitor->close();
    return timing;
}

void enumerate(const Glib::RefPtr<Gio::File> &dir, std::vector<Glib::RefPtr<Gio::FileMonitor>> &monitors) {
    monitors.push_back(dir->monitor_directory(Gio::FILE_MONITOR_SEND_MOVED));
    Glib::RefPtr<Gio::FileEnumerator> children = dir->enumerate_children(DirectoryMonitor::SUPPLIED_ATTRIBUTES);
    while (Glib::RefPtr<Gio::FileInfo> info = children->next_file()) {
        if (info->get_file_type() == Gio::FILE_TYPE_DIRECTORY)
            enumerate(dir->get_child(info->get_name()), monitors);
    }
}

double reference(const Library &library) {
    std::vector<Glib::RefPtr<Gio::FileMonitor>> monitors;
    const double seconds = seconds_of([&] {
        enumerate(Gio::File::create_for_path(library.root), monitors);
        for (const std::string &moved : library.renamed)
            benchmark::DoNotOptimize(md5_file(Gio::File::create_for_path(moved)));
    });
    for (auto &monitor : monitors)
        monitor->cancel();
    return seconds;
}

struct Result {
    Timing ours;
    double plain = 0;
};

Result measure(int n) {
    Library library = make_library(n);
    monitorbench::start_collections(library.root);
    Result result;
    result.plain = reference(library);
    result.ours = reconcile(library);
    monitorbench::stop_collections();
    remove_library(library);
    return result;
}

void BM_StartupReconciliation(benchmark::State &state) {
    Result small, large;
    for (auto _ : state) {
        small = measure(10000);
        large = measure(100000);
    }
    state.counters["ratio"] = large.ours.verified / large.plain;
    state.counters["ratio_10k"] = small.ours.verified / small.plain;
    state.counters["growth"] = (large.ours.verified / 100000) / (small.ours.verified / 10000);
    state.counters["verified_s_100k"] = large.ours.verified;
    state.counters["reference_s_100k"] = large.plain;
    state.counters["reference_s_10k"] = small.plain;
    state.counters["reference_growth"] = (large.plain / 100000) / (small.plain / 10000);
    state.counters["written_s_100k"] = large.ours.written;
    state.counters["written_s_10k"] = small.ours.written;
    state.SetLabel("reference: synchronous enumeration, one GIO monitor per folder, MD5 of the renamed files");
}
BENCHMARK(BM_StartupReconciliation)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return monitorbench::run_benchmarks(argc, argv);
}
