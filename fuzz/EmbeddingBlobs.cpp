// The float32 BLOBs of stored embeddings: a row written straight into the
// catalogue with the input's element count and bytes, read back through the
// embedding table, and the bytes decoded by the codec with counts and offsets
// around their length. Whatever decodes is encoded again to the same bytes.
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "db/DatabaseTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "util/Float32Codec.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    // The catalogue in memory, as the direct mode keeps it.
    DatabaseTable::init(":memory:");
    PhotoEmbeddingTable::get_instance();
    return 0;
}

namespace {

constexpr int64_t PHOTO = 7;
constexpr const char MODEL[] = "model";

void store(int64_t dim, const uint8_t *bytes, size_t length) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(DatabaseTable::db,
                       "INSERT OR REPLACE INTO PhotoEmbeddingTable (photo_id, model_id, dim, vector, created_at) "
                       "VALUES (?, ?, ?, ?, 0)",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, PHOTO);
    sqlite3_bind_text(stmt, 2, MODEL, -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, dim);
    // A zero-length BLOB, not NULL, for no bytes.
    static const uint8_t nothing = 0;
    sqlite3_bind_blob(stmt, 4, length > 0 ? bytes : &nothing, static_cast<int>(length), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        std::abort();
    sqlite3_finalize(stmt);
}

// The decoded floats are exactly the stored bytes.
void check_vector(const std::vector<float> &vector, const uint8_t *bytes, size_t length) {
    if (vector.size() * 4 > length)
        std::abort();
    std::vector<double> values;
    for (float value : vector)
        values.push_back(value);
    const std::vector<uint8_t> again = Float32Codec::encode(values);
    for (size_t i = 0; i < vector.size(); i++) {
        // A signalling NaN comes back quiet through the double.
        if (!std::isnan(vector[i]) && std::memcmp(again.data() + 4 * i, bytes + 4 * i, 4) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first eight bytes are the stored element count, the rest the BLOB.
    int64_t dim = 0;
    if (size > 0)
        std::memcpy(&dim, data, std::min<size_t>(size, sizeof dim));
    const uint8_t *blob = size > sizeof dim ? data + sizeof dim : nullptr;
    const size_t length = size > sizeof dim ? size - sizeof dim : 0;
    if (length > 1000000)
        return 0;

    store(dim, blob, length);
    PhotoEmbeddingTable *table = PhotoEmbeddingTable::get_instance();
    const std::shared_ptr<PhotoEmbeddingRow> row = table->get(PhotoID(PHOTO), MODEL);
    if (!row)
        std::abort();
    if (!row->vector.empty() && static_cast<int64_t>(row->vector.size()) != row->dim)
        std::abort();
    check_vector(row->vector, blob, length);
    for (const auto &listed : table->get_all(std::nullopt))
        check_vector(listed->vector, blob, length);

    // The codec on its own, asked for fewer, exactly and more elements than the
    // bytes hold, written at an offset.
    const int whole = static_cast<int>(length / 4);
    for (int count : {whole - 1, whole, whole + 1}) {
        const int offset = static_cast<int>(dim & 3);
        std::vector<float> destination(static_cast<size_t>(offset + std::max(count, 0)));
        const int decoded = Float32Codec::decode(blob, static_cast<int>(length), count, destination.data(), offset);
        if (decoded < 0 || decoded > std::max(count, 0) || decoded > whole)
            std::abort();
        check_vector(std::vector<float>(destination.begin() + offset, destination.begin() + offset + decoded), blob,
                     length);
    }
    return 0;
}
