#include "db/FaceTable.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "db/FaceRowReading.h"
#include "db/PersonTable.h"
#include "util/Time.h"

namespace {

constexpr const char ROW_COLUMNS[] = "id, photo_id, face_index, x, y, width, height, confidence, quality, embedding, "
                                     "embedding_dim, model_id, person_id, confirmed, ignored, suggested_person_id, "
                                     "suggestion_score";

std::string select_rows(const char *rest) {
    return std::string("SELECT ") + ROW_COLUMNS + " FROM FaceTable" + rest;
}

// Every column but the embedding.
std::shared_ptr<FaceRow> row_without_embedding(const SqliteStatement &stmt) {
    auto row = FaceRow::create();
    row->id = stmt.column_int64(0);
    row->photo_id = stmt.column_int64(1);
    row->face_index = stmt.column_int(2);
    row->x = stmt.column_double(3);
    row->y = stmt.column_double(4);
    row->width = stmt.column_double(5);
    row->height = stmt.column_double(6);
    row->confidence = stmt.column_double(7);
    row->quality = stmt.column_double(8);
    // Column 10, the stored dimension, is not read back: the text of column 9
    // says how many values there are.
    row->model_id = stmt.column_string(11);
    row->person_id = stmt.column_int64(12);
    row->confirmed = stmt.column_int(13) != 0;
    row->ignored = stmt.column_int(14) != 0;
    row->suggested_person_id = stmt.column_int64(15);
    row->suggestion_score = stmt.column_double(16);
    return row;
}

const char *embedding_text(const SqliteStatement &stmt) {
    return reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 9));
}

std::shared_ptr<FaceRow> row_from_statement(const SqliteStatement &stmt) {
    auto row = row_without_embedding(stmt);
    row->embedding = FaceTable::decode_embedding(embedding_text(stmt));
    return row;
}

// A failed step ends the list with a warning, or raises DatabaseError when the
// caller must not work from a short list.
FaceRows read_rows(SqliteStatement &stmt, const char *op, bool raise = false) {
    return face_rows::read_all<std::shared_ptr<FaceRow>>(stmt, op, raise, row_from_statement);
}

// Binds the columns that a stored face and its copy share, from parameter 2 on:
// face_index, x, y, width, height, confidence, quality, embedding, embedding_dim,
// model_id.
void bind_face(SqliteStatement &stmt, const FaceRow &row) {
    stmt.bind_int(2, row.face_index);
    stmt.bind_double(3, row.x);
    stmt.bind_double(4, row.y);
    stmt.bind_double(5, row.width);
    stmt.bind_double(6, row.height);
    stmt.bind_double(7, row.confidence);
    stmt.bind_double(8, row.quality);
    stmt.bind_text(9, FaceTable::encode_embedding(row.embedding));
    stmt.bind_int(10, static_cast<int32_t>(row.embedding.size()));
    stmt.bind_text(11, row.model_id);
}

} // namespace

// ---- The vector text form ----

// Most tokens are whole numbers as "%.9g" writes them, which std::from_chars
// reads quickly and exactly as strtod would; anything else goes through the
// C library's conversion.
double vector_text::leading_number(const char *begin, const char *end) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && ptr == end)
        return value;
    if (begin == end)
        return 0;
    const std::string token(begin, end);
    return g_ascii_strtod(token.c_str(), nullptr);
}

std::optional<double> vector_text::whole_number(const char *begin, const char *end) {
    if (begin == end)
        return 0.0;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Values that strtod reports as out of range (subnormal ones among them) are
    // left to strtod to judge.
    if (ec == std::errc() && ptr == end && std::fpclassify(value) != FP_SUBNORMAL &&
        (value != 0 || std::find_if(begin, end, [](char c) { return c >= '1' && c <= '9'; }) == end))
        return value;
    const std::string token(begin, end);
    char *stop = nullptr;
    errno = 0;
    value = g_ascii_strtod(token.c_str(), &stop);
    if (*stop != '\0' || errno == ERANGE)
        return std::nullopt;
    return value;
}

namespace {

// Writes what "%.9g" writes of the value into out (at least 16 bytes) and returns
// its end, for the values of embeddings and centroids: finite, with a magnitude
// in [1e-11, 1e9). Exact: the value, an integer times a power of two, is scaled
// to nine digits in 128-bit integer arithmetic and rounded to nearest with ties
// to even, as the C library rounds. read_back receives the value the text reads
// back as: its digits and its power of ten (within ±22) are exact doubles, so one
// division or multiplication rounds their quotient as strtod rounds the text.
// Null for every other value.
char *nine_digits(char *out, double value, double &read_back) {
    static constexpr uint64_t POWERS[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-11 && magnitude < 1e9))
        return nullptr;
    // magnitude = mantissa × 2^-shift, with the 53-bit mantissa of a normal double
    // (the range holds no other).
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int binary_exponent = static_cast<int>(bits >> 52) - 1023;
    const int shift = 52 - binary_exponent;
    // floor(binary_exponent × log10(2)), corrected below when one off.
    int exponent = (binary_exponent * 78913) >> 18;
    uint64_t digits = 0;
    for (int attempt = 0;; attempt++) {
        const int p = 8 - exponent;
        if (p < 0 || p >= static_cast<int>(std::size(POWERS)) || attempt == 3)
            return nullptr;
        const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * POWERS[p];
        digits = static_cast<uint64_t>(scaled >> shift);
        if (digits < 100000000u) {
            exponent--;
            continue;
        }
        if (digits >= 1000000000u) {
            exponent++;
            continue;
        }
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (digits & 1) != 0))
            digits++;
        break;
    }
    if (digits == 1000000000u) {
        digits = 100000000u;
        exponent++;
    }
    static constexpr double SCALES[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                        1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    const int power = 8 - exponent;
    const double magnitude_read =
        power >= 0 ? static_cast<double>(digits) / SCALES[power] : static_cast<double>(digits) * SCALES[-power];
    read_back = value < 0 ? -magnitude_read : magnitude_read;
    char d[9];
    for (int i = 8; i >= 0; i--) {
        d[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    // "%g" drops the trailing zeros of the nine digits.
    int n = 9;
    while (n > 1 && d[n - 1] == '0')
        n--;
    char *p = out;
    if (value < 0)
        *p++ = '-';
    if (exponent < -4 || exponent >= 9) {
        *p++ = d[0];
        if (n > 1) {
            *p++ = '.';
            p = std::copy(d + 1, d + n, p);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int shown = exponent < 0 ? -exponent : exponent;
        *p++ = static_cast<char>('0' + shown / 10);
        *p++ = static_cast<char>('0' + shown % 10);
    } else if (exponent >= 0) {
        p = std::copy(d, d + exponent + 1, p);
        if (n > exponent + 1) {
            *p++ = '.';
            p = std::copy(d + exponent + 1, d + n, p);
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -exponent - 1, '0');
        p = std::copy(d, d + n, p);
    }
    return p;
}

} // namespace

std::string FaceTable::encode_embedding(const std::vector<double> &values, std::vector<double> *read_back) {
    // Room for the longest number and its separator each.
    constexpr size_t WIDEST = G_ASCII_DTOSTR_BUF_SIZE + 1;
    std::string text(values.size() * WIDEST, '\0');
    if (read_back)
        read_back->resize(values.size());
    char *p = text.data();
    for (size_t i = 0; i < values.size(); i++) {
        if (i > 0)
            *p++ = ' ';
        double value_read = 0;
        if (char *end = nine_digits(p, values[i], value_read)) {
            p = end;
        } else {
            char buffer[G_ASCII_DTOSTR_BUF_SIZE];
            g_ascii_formatd(buffer, sizeof buffer, "%.9g", values[i]);
            const size_t length = strlen(buffer);
            value_read = vector_text::leading_number(buffer, buffer + length);
            std::memcpy(p, buffer, length);
            p += length;
        }
        if (read_back)
            (*read_back)[i] = value_read;
    }
    text.resize(static_cast<size_t>(p - text.data()));
    return text;
}

std::vector<double> FaceTable::decode_embedding(const char *text) {
    std::vector<double> values;
    face_rows::for_each_token(
        text, [&](const char *begin, const char *end) { values.push_back(vector_text::leading_number(begin, end)); });
    return values;
}

// ---- The table ----

FaceTable::FaceTable() {
    set_table_name("FaceTable");
}

FaceTable *FaceTable::get_instance() {
    static FaceTable *instance = new FaceTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS FaceTable (id INTEGER PRIMARY KEY, photo_id INTEGER NOT NULL, "
                   "face_index INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, width REAL NOT NULL, height REAL "
                   "NOT NULL, confidence REAL DEFAULT 0, quality REAL DEFAULT 0, embedding TEXT NOT NULL, "
                   "embedding_dim INTEGER NOT NULL, model_id TEXT NOT NULL DEFAULT '', person_id INTEGER DEFAULT -1, "
                   "time_created INTEGER)",
                   "create FaceTable");
        run_create("CREATE INDEX IF NOT EXISTS FacePhotoIndex ON FaceTable (photo_id)", "create FacePhotoIndex");
        run_create("CREATE INDEX IF NOT EXISTS FacePersonIndex ON FaceTable (person_id)", "create FacePersonIndex");
        // Every read of a person finds its best face through this index alone, in
        // the order of the cover face, rather than sorting all of its faces' rows
        // (which hold the embeddings) each time.
        run_create("CREATE INDEX IF NOT EXISTS FacePersonCoverIndex ON FaceTable (person_id, quality DESC, "
                   "confidence DESC, id)",
                   "create FacePersonCoverIndex");
        struct Migration {
            const char *column, *constraints, *message, *op;
        };
        static const Migration migrations[] = {
            {"confirmed", "INTEGER DEFAULT 0", "FaceTable migration: adding confirmed", "migrate FaceTable.confirmed"},
            {"ignored", "INTEGER DEFAULT 0", "FaceTable migration: adding ignored", "migrate FaceTable.ignored"},
            {"suggested_person_id", "INTEGER DEFAULT -1", "FaceTable migration: adding suggested_person_id",
             "migrate FaceTable.suggested_person_id"},
            {"suggestion_score", "REAL DEFAULT 0", "FaceTable migration: adding suggestion_score",
             "migrate FaceTable.suggestion_score"},
        };
        for (const Migration &m : migrations) {
            if (!ensure_column("FaceTable", m.column, m.constraints, m.message))
                fatal(m.op, 0);
        }
    });
    return instance;
}

// ---- Queries ----

FaceRows FaceTable::get_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare(select_rows(" WHERE photo_id=? ORDER BY face_index"));
    stmt.bind_int64(1, photo_id.id);
    return read_rows(stmt, "FaceTable.get_for_photo");
}

std::shared_ptr<FaceRow> FaceTable::get(int64_t id) {
    SqliteStatement stmt = prepare(select_rows(" WHERE id=?"));
    stmt.bind_int64(1, id);
    if (stmt.step() != SQLITE_ROW)
        return nullptr;
    return row_from_statement(stmt);
}

FaceRows FaceTable::read_unassigned(bool raise, std::vector<std::string> *embedding_texts) {
    SqliteStatement stmt =
        prepare(select_rows(" WHERE person_id < 0 AND ignored=0 AND confirmed=0 ORDER BY photo_id, face_index"));
    if (embedding_texts == nullptr)
        return read_rows(stmt, "FaceTable.get_unassigned", raise);
    embedding_texts->clear();
    return face_rows::read_all<std::shared_ptr<FaceRow>>(stmt, "FaceTable.get_unassigned", raise,
                                                         [&](const SqliteStatement &row) {
                                                             const char *text = embedding_text(row);
                                                             embedding_texts->emplace_back(text != nullptr ? text : "");
                                                             return row_without_embedding(row);
                                                         });
}

FaceRows FaceTable::get_unassigned() {
    return read_unassigned(false);
}

FaceRows FaceTable::get_unassigned_or_throw() {
    return read_unassigned(true);
}

FaceRows FaceTable::get_unassigned_or_throw(std::vector<std::string> &embedding_texts) {
    return read_unassigned(true, &embedding_texts);
}

int32_t FaceTable::count_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}

int32_t FaceTable::count_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceTable WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    const int res = stmt.step();
    if (res != SQLITE_ROW)
        throw_error("FaceTable.count_for_person", res);
    return stmt.column_int(0);
}

std::vector<int64_t> FaceTable::get_photo_ids_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("SELECT DISTINCT photo_id FROM FaceTable WHERE person_id=? ORDER BY photo_id");
    stmt.bind_int64(1, person_id);
    return face_rows::read_all<int64_t>(stmt, "FaceTable.get_photo_ids_for_person", false,
                                        [](const SqliteStatement &row) { return row.column_int64(0); });
}

std::optional<int64_t> FaceTable::get_cover_face_for_person(int64_t person_id) {
    SqliteStatement stmt =
        prepare("SELECT id FROM FaceTable WHERE person_id=? ORDER BY quality DESC, confidence DESC, id LIMIT 1");
    stmt.bind_int64(1, person_id);
    if (stmt.step() != SQLITE_ROW)
        return std::nullopt;
    return stmt.column_int64(0);
}

// ---- Single-statement updates ----

void FaceTable::set_person(int64_t id, int64_t person_id) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET person_id=? WHERE id=?");
    stmt.bind_int64(1, person_id);
    stmt.bind_int64(2, id);
    stmt.step_or_throw("FaceTable.set_person");
}

void FaceTable::assign_person(int64_t id, int64_t person_id, bool confirmed) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET person_id=?, confirmed=?, ignored=0, suggested_person_id=-1, "
                                   "suggestion_score=0 WHERE id=?");
    stmt.bind_int64(1, person_id);
    stmt.bind_int(2, confirmed ? 1 : 0);
    stmt.bind_int64(3, id);
    stmt.step_or_throw("FaceTable.assign_person");
}

void FaceTable::set_suggestion(int64_t id, int64_t suggested_person_id, double score) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET suggested_person_id=?, suggestion_score=? WHERE id=?");
    stmt.bind_int64(1, suggested_person_id);
    stmt.bind_double(2, score);
    stmt.bind_int64(3, id);
    stmt.step_or_throw("FaceTable.set_suggestion");
}

void FaceTable::mark_person_confirmed(int64_t person_id) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET confirmed=1 WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    stmt.step_or_throw("FaceTable.mark_person_confirmed");
}

void FaceTable::ignore_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET person_id=-1, confirmed=0, ignored=1 WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    stmt.step_or_throw("FaceTable.ignore_for_person");
}

void FaceTable::clear_person(int64_t person_id) {
    SqliteStatement stmt = prepare("UPDATE FaceTable SET person_id=-1 WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    stmt.step_or_throw("FaceTable.clear_person");
}

void FaceTable::remove_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("DELETE FROM FaceTable WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    stmt.step_or_throw("FaceTable.remove_for_person");
}

// ---- Operations that keep the persons in step ----

void FaceTable::remove(PhotoID photo_id) {
    PersonTable *persons = PersonTable::get_instance();
    // One face at a time: each unassignment has to see its person's count without
    // the faces of this photo already taken out, or two faces of one person on
    // the photo would both be subtracted from the same count.
    for (const auto &face : get_for_photo(photo_id)) {
        if (face->person_id >= 0)
            persons->unassign_face(face->person_id, face->embedding);
        SqliteStatement stmt = prepare("DELETE FROM FaceTable WHERE id=?");
        stmt.bind_int64(1, face->id);
        stmt.step_or_throw("FaceTable.remove");
    }
    // Whatever a failed read left out of the list goes as well.
    SqliteStatement stmt = prepare("DELETE FROM FaceTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.step_or_throw("FaceTable.remove");
}

std::vector<int64_t> FaceTable::replace_for_photo(PhotoID photo_id, const FaceRows &rows) {
    remove(photo_id);

    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto &row : rows) {
        if (!row)
            continue;
        SqliteStatement stmt = prepare(
            "INSERT INTO FaceTable (photo_id, face_index, x, y, width, height, confidence, quality, embedding, "
            "embedding_dim, model_id, person_id, time_created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, -1, ?)");
        stmt.bind_int64(1, photo_id.id);
        bind_face(stmt, *row);
        stmt.bind_int64(12, now_sec());
        stmt.step_or_throw("FaceTable.replace_for_photo");
        ids.push_back(sqlite3_last_insert_rowid(db));
    }
    return ids;
}

void FaceTable::copy_for_photo(PhotoID source_id, PhotoID destination_id) {
    PersonTable *persons = PersonTable::get_instance();
    for (const auto &face : get_for_photo(source_id)) {
        SqliteStatement stmt =
            prepare("INSERT INTO FaceTable (photo_id, face_index, x, y, width, height, confidence, quality, embedding, "
                    "embedding_dim, model_id, person_id, time_created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        stmt.bind_int64(1, destination_id.id);
        bind_face(stmt, *face);
        stmt.bind_int64(12, face->person_id);
        stmt.bind_int64(13, now_sec());
        stmt.step_or_throw("FaceTable.copy_for_photo");
        // The copy is stored already, so the person's live count includes it; the
        // centroid update starts from the count without it.
        if (face->person_id >= 0)
            persons->add_stored_face(face->person_id, face->embedding);
    }
}
