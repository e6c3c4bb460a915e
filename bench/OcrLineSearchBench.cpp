// A word search over 100,000 recognised lines: a word that the full-text index
// finds, and a word found nowhere (the index finds nothing, so the search falls
// back to a LIKE scan of every line, as it must for words the index cannot match).
#include "BenchSupport.h"
#include "db/DatabaseTable.h"
#include "db/OcrLineTable.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <string>
#include <vector>

namespace {

constexpr int LINES = 100000;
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

OcrLineTable *catalogue() {
    static OcrLineTable *table = [] {
        benchsupport::open_temporary_catalogue();
        auto t = OcrLineTable::get_instance();
        // The rows that replace_for_photo writes, inserted in bulk: storing photo
        // by photo costs a scan of the index per photo (see BM_OcrReplaceForPhoto).
        GRand *rand = g_rand_new_with_seed(17);
        DatabaseTable::begin_transaction();
        SqliteStatement line_insert =
            DatabaseTable::prepare("INSERT INTO OcrLineTable (photo_id, line_number, text, x, y, width, height, "
                                   "confidence, language) VALUES (?, ?, ?, 0, 0, 0, 0, 0, NULL)");
        SqliteStatement fts_insert = DatabaseTable::prepare("INSERT INTO OcrFtsTable (text, photo_id) VALUES (?, ?)");
        for (int photo = 0; photo < LINES / LINES_PER_PHOTO; photo++) {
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
                fts_insert.bind_text(1, text);
                fts_insert.bind_text(2, std::to_string(photo));
                fts_insert.step();
                sqlite3_reset(fts_insert.get());
            }
        }
        DatabaseTable::commit_transaction();
        g_rand_free(rand);
        return t;
    }();
    return table;
}

void search_for(benchmark::State &state, const char *word, const char *label) {
    auto table = catalogue();
    size_t found = 0;
    for (auto _ : state) {
        auto result = table->search(word);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["photos_found"] = static_cast<double>(found);
    state.SetLabel(label);
}

void BM_OcrSearchHit(benchmark::State &state) {
    search_for(state, "zeppelin", "full-text index over 100000 lines");
}

void BM_OcrSearchMiss(benchmark::State &state) {
    search_for(state, "quokka", "index finds nothing, LIKE scan of 100000 lines");
}

// Storing one photo's lines in that catalogue: the index's photo_id column is not
// indexed, so deleting a photo's old index rows scans the whole index.
void BM_OcrReplaceForPhoto(benchmark::State &state) {
    auto table = catalogue();
    GRand *rand = g_rand_new_with_seed(5);
    std::vector<std::shared_ptr<OcrLineRow>> lines;
    for (int i = 0; i < LINES_PER_PHOTO; i++) {
        auto line = OcrLineRow::create();
        line->text = make_line(rand);
        lines.push_back(line);
    }
    g_rand_free(rand);
    for (auto _ : state)
        table->replace_for_photo(PhotoID(LINES / LINES_PER_PHOTO + 1), lines);
    state.SetLabel("10 lines, beside 100000 indexed lines");
}

} // namespace

BENCHMARK(BM_OcrSearchHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OcrSearchMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrReplaceForPhoto)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
