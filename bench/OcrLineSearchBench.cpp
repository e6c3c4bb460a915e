// A word search over 100,000 recognised lines: a word that the full-text index
// finds, and a word found nowhere (the index finds nothing, so the search falls
// back to a LIKE scan of every line, as it must for words the index cannot match).
// Storing one photo's lines in catalogues of 10,000 and 100,000 lines: the cost
// of a store must not grow with the catalogue.
#include "RunBenchmarks.h"
#include "db/DatabaseTable.h"
#include "db/OcrLineTable.h"

#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int LINES = 100000;
constexpr int SMALL_LINES = 10000;
constexpr int LINES_PER_PHOTO = 10;

const char *const WORDS[] = {"invoice", "receipt", "total",   "amount", "street", "station", "coffee",  "ticket",
                             "museum",  "garden",  "harbour", "bakery", "market", "library", "theatre", "bridge"};

std::string make_line(GRand *rand) {
    std::string text;
    for (int w = 0; w < 6; w++) {
        text += WORDS[g_rand_int_range(rand, 0, G_N_ELEMENTS(WORDS))];
        text += ' ';
        text += std::to_string(g_rand_int_range(rand, 0, 100000));
        text += ' ';
    }
    return text;
}

// One catalogue folder per size; the catalogues are large and go when the run ends.
std::map<int, std::string> catalogue_dirs;
int open_size = 0;

void remove_catalogues() {
    DatabaseTable::terminate();
    for (const auto &[size, dir] : catalogue_dirs) {
        for (const char *suffix : {"", "-wal", "-shm"})
            g_remove((dir + "/photo.db" + suffix).c_str());
        g_rmdir(dir.c_str());
    }
}

// The rows that replace_for_photo writes, inserted in bulk in one transaction.
void fill(int lines) {
    GRand *rand = g_rand_new_with_seed(17);
    DatabaseTable::begin_transaction();
    SqliteStatement line_insert =
        DatabaseTable::prepare("INSERT INTO OcrLineTable (photo_id, line_number, text, x, y, width, height, "
                               "confidence, language) VALUES (?, ?, ?, 0, 0, 0, 0, 0, NULL)");
    SqliteStatement fts_insert =
        DatabaseTable::prepare("INSERT INTO OcrFtsTable (rowid, text, photo_id) VALUES (?, ?, ?)");
    for (int photo = 0; photo < lines / LINES_PER_PHOTO; photo++) {
        for (int i = 0; i < LINES_PER_PHOTO; i++) {
            std::string text = make_line(rand);
            // One photo in a thousand has the rare word.
            if (photo % 1000 == 0 && i == 0)
                text += "Zeppelin";
            line_insert.bind_int64(1, photo);
            line_insert.bind_int(2, i);
            line_insert.bind_text(3, text);
            line_insert.step();
            sqlite3_reset(line_insert.get());
            fts_insert.bind_int64(1, sqlite3_last_insert_rowid(DatabaseTable::db));
            fts_insert.bind_text(2, text);
            fts_insert.bind_text(3, std::to_string(photo));
            fts_insert.step();
            sqlite3_reset(fts_insert.get());
        }
    }
    DatabaseTable::commit_transaction();
    g_rand_free(rand);
}

// The catalogue of `lines` lines on the one connection, made on first use.
OcrLineTable *catalogue(int lines = LINES) {
    if (open_size == lines)
        return OcrLineTable::get_instance();
    if (open_size != 0)
        DatabaseTable::terminate();
    const bool fresh = !catalogue_dirs.count(lines);
    if (fresh) {
        gchar *dir = g_dir_make_tmp("orv-bench-XXXXXX", nullptr);
        catalogue_dirs[lines] = dir;
        g_free(dir);
    }
    DatabaseTable::init((catalogue_dirs[lines] + "/photo.db").c_str());
    open_size = lines;
    OcrLineTable *table = OcrLineTable::get_instance();
    if (fresh)
        fill(lines);
    return table;
}

std::vector<std::shared_ptr<OcrLineRow>> photo_lines() {
    GRand *rand = g_rand_new_with_seed(5);
    std::vector<std::shared_ptr<OcrLineRow>> lines;
    for (int i = 0; i < LINES_PER_PHOTO; i++) {
        auto line = OcrLineRow::create();
        line->text = make_line(rand);
        lines.push_back(line);
    }
    g_rand_free(rand);
    return lines;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OcrSearchHit(benchmark::State &state) {
    auto table = catalogue();
    size_t found = 0;
    for (auto _ : state) {
        auto result = table->search("zeppelin");
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["photos_found"] = static_cast<double>(found);
    state.SetLabel("full-text index over 100000 lines");
}

void BM_OcrSearchMiss(benchmark::State &state) {
    auto table = catalogue();
    size_t found = 0;
    for (auto _ : state) {
        auto result = table->search("quokka");
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["photos_found"] = static_cast<double>(found);
    state.SetLabel("index finds nothing, LIKE scan of 100000 lines");
}

// Storing a new photo's lines in that catalogue, over and over.
void BM_OcrReplaceForPhoto(benchmark::State &state) {
    auto table = catalogue();
    auto lines = photo_lines();
    for (auto _ : state)
        table->replace_for_photo(PhotoID(LINES / LINES_PER_PHOTO + 1), lines);
    state.SetLabel("10 lines, beside 100000 indexed lines");
}

// Re-stores the lines of a catalogue's photos one after another, as a second
// recognition of the library does (each store replaces 10 stored lines with 10).
struct Restorer {
    int photos;
    int next_photo = 0;

    // The time one store took.
    double store(OcrLineTable *table, const std::vector<std::shared_ptr<OcrLineRow>> &lines) {
        auto start = Clock::now();
        table->replace_for_photo(PhotoID(next_photo), lines);
        next_photo = (next_photo + 1) % photos;
        return seconds_since(start);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The cost of one store at 100,000 lines against the cost at 10,000 lines:
// `growth` is near 1 when a store does not depend on the size of the catalogue,
// and near 10 when it scans it. The two catalogues take their stores in
// alternating rounds, so that both meet the same load of a busy machine, and each
// size's figure is the median of its rounds. Both catalogues first take some
// stores untimed, so that neither is measured straight after its bulk fill: the
// full-text index merges the segments of a bulk fill into those of the first
// several hundred stores after it (which a catalogue filled a photo at a time
// never meets), a cost that grows with the fill. Each round opens its catalogue
// again and warms its caches with a few untimed stores.
void BM_OcrStoreGrowth(benchmark::State &state) {
    constexpr int WARM_UP = 1000;
    constexpr int ROUNDS = 15;
    constexpr int ROUND_WARM_UP = 10;
    constexpr int STORES_PER_ROUND = 40;
    auto lines = photo_lines();
    struct Size {
        int lines;
        Restorer restorer;
        std::vector<double> rounds;
    };
    Size sizes[] = {{SMALL_LINES, {SMALL_LINES / LINES_PER_PHOTO}, {}}, {LINES, {LINES / LINES_PER_PHOTO}, {}}};
    for (Size &size : sizes) {
        OcrLineTable *table = catalogue(size.lines);
        for (int i = 0; i < WARM_UP; i++)
            size.restorer.store(table, lines);
    }
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; round++) {
            for (Size &size : sizes) {
                // Opened again: the other size's catalogue was open last.
                OcrLineTable *table = catalogue(size.lines);
                for (int i = 0; i < ROUND_WARM_UP; i++)
                    size.restorer.store(table, lines);
                double seconds = 0;
                for (int i = 0; i < STORES_PER_ROUND; i++)
                    seconds += size.restorer.store(table, lines);
                size.rounds.push_back(seconds / STORES_PER_ROUND);
            }
        }
    }
    const double small = median(sizes[0].rounds);
    const double large = median(sizes[1].rounds);
    state.counters["growth"] = large / small;
    state.counters["ms_per_store_10000"] = small * 1000;
    state.counters["ms_per_store_100000"] = large * 1000;
    state.SetLabel("one photo's 10 lines re-stored, 100000 lines against 10000, alternating rounds, medians");
}

} // namespace

BENCHMARK(BM_OcrSearchHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OcrSearchMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrReplaceForPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrStoreGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// The catalogue's file checks go through giomm, which needs its set-up first.
int main(int argc, char **argv) {
    Gio::init();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    remove_catalogues();
    return ran ? 0 : 1;
}
