// The bulk read of the content-search index from a catalogue file: rows of the
// input's dimensions and BLOBs written into a file of their own, read back with
// the index's own connection, installed, scored and changed. Every row read has
// exactly the dimension's bytes, every position names its row, and every score of
// a finite unit query over finite rows is finite.
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "contentsearch/MatchSelection.h"
#include "contentsearch/SearchIndex.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

namespace {

constexpr const char MODEL[] = "m";

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = orvfuzz::temp_dir() + "/index-load.db";
    // A file kept from an earlier input would keep its rows, and the CREATE TABLE below, whose
    // result is not checked, would fail unnoticed.
    std::remove(path.c_str());
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE PhotoEmbeddingTable (photo_id INTEGER NOT NULL, model_id TEXT NOT NULL, dim INTEGER "
                 "NOT NULL, vector BLOB NOT NULL, created_at INTEGER, PRIMARY KEY (photo_id, model_id))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO PhotoEmbeddingTable VALUES (?, ?, ?, ?, 0)", -1, &insert, nullptr);
    // Records: photo id (1 byte), dimension (1 byte, signed), BLOB length (1 byte),
    // then the BLOB's bytes.
    size_t at = 0;
    // One flag covers every record, even rows later replaced or stored under the other model, so a
    // single bad float only relaxes the score check.
    bool finite = true;
    while (at + 3 <= size) {
        const int64_t photo = data[at];
        // The byte 0xFF becomes -1, so negative and zero dimensions are tried too, and 127 is the
        // largest.
        const int dim = static_cast<int8_t>(data[at + 1]);
        // A length byte of 200 with 10 bytes left gives 10. The loop condition keeps the
        // subtraction from wrapping below zero.
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        const uint8_t *blob = data + at + 3;
        for (size_t i = 0; i + 4 <= length; i += 4) {
            float value;
            std::memcpy(&value, blob + i, 4);
            // The bound leaves room for squares and sums: 1e15 squared is 1e30, and the 63 floats
            // that fit in 255 bytes reach about 6e31, under float's limit near 3.4e38.
            finite = finite && std::isfinite(value) && std::fabs(value) < 1e15f;
        }
        static const uint8_t nothing = 0;
        sqlite3_bind_int64(insert, 1, photo);
        // Ids from 128 up go under the other model, so the read for MODEL has rows to leave out.
        // As the id decides the model, a repeated id byte replaces its earlier row.
        sqlite3_bind_text(insert, 2, (data[at] & 0x80) ? "other" : MODEL, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 3, dim);
        sqlite3_bind_blob(insert, 4, length > 0 ? blob : &nothing, static_cast<int>(length), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        at += 3 + length;
    }
    // sqlite3_close refuses while a statement is open, so finalizing comes first.
    sqlite3_finalize(insert);
    sqlite3_close(db);

    std::shared_ptr<ContentSearchEmbeddingVectors> read = content_search::read_embedding_vectors(path, MODEL);
    check(read != nullptr);
    // photo_ids may have more slots than there are rows; the first count are in use.
    check(read->count >= 0 && static_cast<size_t>(read->count) <= read->photo_ids.size());
    check(read->positions.size() == static_cast<size_t>(read->count));
    if (read->count > 0) {
        check(read->dim > 0);
        check(read->vectors.size() == read->photo_ids.size() * static_cast<size_t>(read->dim));
        // As positions holds exactly count entries, this also rules out duplicate ids: two rows
        // sharing one could not both match.
        for (int32_t r = 0; r < read->count; ++r)
            check(read->positions.at(read->photo_ids[static_cast<size_t>(r)]) == r);
    }

    auto index = ContentSearchSearchIndex::create();
    index->install(*read);
    const int32_t dim = index->get_dim();
    const int32_t count = index->get_count();
    if (dim > 0) {
        // A one followed by zeros has length one in any dimension.
        std::vector<float> query(static_cast<size_t>(dim), 0.0f);
        query[0] = 1.0f;
        if (auto snapshot = index->score(query.data(), dim)) {
            check(snapshot->scores.size() == static_cast<size_t>(count));
            for (float score : snapshot->scores)
                check(!finite || std::isfinite(score));
            auto selection = content_search::select_matches(snapshot, ContentSearchSensitivity::BROAD);
            check(selection->results.size() <= static_cast<size_t>(count));
            if (count > 0) {
                const int64_t first = snapshot->photo_ids[0];
                auto similar = content_search::select_similar(snapshot, first, 50);
                for (const auto &result : similar->results)
                    check(result->photo_id != first);
                // Removing first makes the update add the row anew, even into an index left empty
                // when count was 1.
                index->remove(first);
                check(index->get_count() == count - 1);
                check(!index->get_vector(first));
                index->update(first, MODEL, query.data(), dim);
                check(index->get_vector(first).has_value());
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
