#include "db/PersonTable.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Debug.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceTable.h"
#include "util/CentroidScores.h"
#include "util/Time.h"

namespace {

// The face-store side's columns: the stored count (column 2) is not read; the
// live FaceTable count and the best FaceTable face stand in its place.
constexpr const char FACE_STORE_SELECT[] =
    "SELECT p.id, p.name, p.face_count, p.centroid, p.time_created, p.time_updated, (SELECT COUNT(*) FROM FaceTable f "
    "WHERE f.person_id=p.id), (SELECT f.id FROM FaceTable f WHERE f.person_id=p.id  ORDER BY f.quality DESC, "
    "f.confidence DESC, f.id LIMIT 1), p.hidden FROM PersonTable p";

// The detection side's columns, with the FaceDetectionTable count.
constexpr const char PEOPLE_COLUMNS[] = "p.id, p.name, p.hidden, p.cover_face_id, COALESCE(p.created_at, "
                                        "p.time_created), (SELECT COUNT(*) FROM FaceDetectionTable f WHERE "
                                        "f.person_id=p.id)";

constexpr const char ORDER_BY_NAME[] = " ORDER BY p.name IS NULL, p.name COLLATE NOCASE, p.id";

// The SQL function through which stored names and typed words are folded alike.
constexpr const char CASEFOLD_FUNCTION[] = "orv_casefold";

// A select of people, the hidden ones left out unless asked for, in name order.
std::string in_name_order(std::string select, bool include_hidden) {
    if (!include_hidden)
        select += " WHERE p.hidden=0";
    return select + ORDER_BY_NAME;
}

std::shared_ptr<PersonRow> face_store_row_from_statement(const SqliteStatement &stmt) {
    auto row = PersonRow::create();
    row->id = stmt.column_int64(0);
    row->name = stmt.column_text(1);
    row->centroid = FaceTable::decode_embedding(reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 3)));
    row->time_created = stmt.column_int64(4);
    row->time_updated = stmt.column_int64(5);
    row->face_count = stmt.column_int(6);
    row->cover_face_id = stmt.column_is_null(7) ? -1 : stmt.column_int64(7);
    row->hidden = stmt.column_int(8) != 0;
    return row;
}

std::shared_ptr<PersonRow> people_row_from_statement(const SqliteStatement &stmt) {
    auto row = PersonRow::create();
    row->id = stmt.column_int64(0);
    row->name = stmt.column_text(1);
    row->hidden = stmt.column_int(2) != 0;
    row->cover_face_id = stmt.column_is_null(3) ? -1 : stmt.column_int64(3);
    row->created_at = stmt.column_int64(4);
    row->time_created = row->created_at;
    row->face_count = stmt.column_int(5);
    return row;
}

void bind_id_or_null(SqliteStatement &stmt, int pos, int64_t id) {
    if (id < 0)
        stmt.bind_null(pos);
    else
        stmt.bind_int64(pos, id);
}

// Divides by the length; the zero vector (and no values) stays as it is.
std::vector<double> l2_normalised(const std::vector<double> &values) {
    double sum = 0;
    for (double v : values)
        sum += v * v;
    if (sum <= 0)
        return values;
    const double length = std::sqrt(sum);
    std::vector<double> result(values.size());
    for (size_t i = 0; i < values.size(); i++)
        result[i] = values[i] / length;
    return result;
}

std::string trimmed(const std::string &text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && g_ascii_isspace(text[begin]))
        begin++;
    while (end > begin && g_ascii_isspace(text[end - 1]))
        end--;
    return text.substr(begin, end - begin);
}

// Unicode case folding of valid UTF-8 (invalid sequences replaced first).
std::string casefolded(const char *text, gssize length) {
    gchar *valid = g_utf8_make_valid(text, length);
    gchar *folded = g_utf8_casefold(valid, -1);
    std::string result(folded);
    g_free(folded);
    g_free(valid);
    return result;
}

void casefold_function(sqlite3_context *context, int argc, sqlite3_value **argv) noexcept {
    ORV_GUARDED_VOID({
        if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        if (text == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
        const std::string folded = casefolded(text, sqlite3_value_bytes(argv[0]));
        sqlite3_result_text(context, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    });
}

// A LIKE pattern that finds the text anywhere, with the pattern's own
// characters in the text matching only themselves.
std::string contains_pattern(const std::string &text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// ---- Marks of the writes that assign_face's cache follows ----

// Every write on the connection to a person, and every face that comes, goes or
// changes person, stores a new mark into a one-row temporary table through
// triggers of the connection's own. The mark is part of the connection's
// transaction: a write rolled back (whole, to a savepoint, or a failed statement)
// takes its mark back with it. Marks are never made twice in a process, so a mark
// names one state of the rows: the one left by the write that stored it.
constexpr const char WRITE_MARK_FUNCTION[] = "orv_person_write_mark";

// The last mark made in the process.
std::atomic<int64_t> last_write_mark{0};
// How many marks this thread made: a run of writes whose marks were all made here
// was not met by a write of another thread on the same connection.
thread_local int64_t marks_made_here = 0;

void write_mark_function(sqlite3_context *context, int, sqlite3_value **) noexcept {
    marks_made_here++;
    sqlite3_result_int64(context, last_write_mark.fetch_add(1) + 1);
}

// Makes the table and the triggers where they are missing, then stores a new
// mark: should the transaction that made them be rolled back, the mark goes with
// them, and the cache made now is not taken for the rows then.
constexpr const char WRITE_TRACKING[] =
    "CREATE TEMP TABLE IF NOT EXISTS orv_person_writes (mark INTEGER NOT NULL);"
    "INSERT INTO temp.orv_person_writes (mark) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM temp.orv_person_writes);"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_person_inserted AFTER INSERT ON main.PersonTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_person_updated AFTER UPDATE ON main.PersonTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_person_deleted AFTER DELETE ON main.PersonTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_face_inserted AFTER INSERT ON main.FaceTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_face_deleted AFTER DELETE ON main.FaceTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS orv_face_moved AFTER UPDATE OF person_id ON main.FaceTable BEGIN UPDATE "
    "orv_person_writes SET mark=orv_person_write_mark(); END;"
    "UPDATE temp.orv_person_writes SET mark=orv_person_write_mark();";

// The mark, with what says that another connection committed (data_version) or
// that the schema changed (which may have taken a trigger away with its table).
struct WriteMarks {
    int64_t mark = 0;
    int64_t data_version = 0;
    int64_t schema_version = 0;
    bool operator==(const WriteMarks &) const = default;
};

// False when the table of the marks is not made on this connection yet.
bool read_write_marks(WriteMarks &marks) {
    return DatabaseTable::try_read_integer("SELECT mark FROM temp.orv_person_writes", marks.mark) &&
           DatabaseTable::read_outside_versions(marks.data_version, marks.schema_version);
}

} // namespace

// The face-store side's persons as get_all(true) reads them, in its order, with
// the candidates that can take a face (a face or more, and a centroid) laid out
// for scoring.
struct PersonTable::AssignCache {
    struct Person {
        int64_t id = 0;
        int32_t face_count = 0;
        std::vector<double> centroid;
    };
    static constexpr size_t NONE = static_cast<size_t>(-1);

    // Whether the persons below stand as the rows do while the marks are those.
    bool valid = false;
    uint64_t connection = 0;
    WriteMarks marks;
    std::vector<Person> persons;
    std::unordered_map<int64_t, size_t> place_of;
    CentroidCandidates candidates;
    // The person of each candidate, and the candidate of each person (NONE).
    std::vector<size_t> person_of;
    std::vector<size_t> candidate_of;

    void take(const PersonRows &rows) {
        persons.clear();
        place_of.clear();
        for (const auto &row : rows) {
            place_of[row->id] = persons.size();
            persons.push_back({row->id, row->face_count, row->centroid});
        }
        lay_out();
    }

    void lay_out() {
        candidates = CentroidCandidates();
        person_of.clear();
        candidate_of.assign(persons.size(), NONE);
        for (size_t i = 0; i < persons.size(); i++)
            add_candidate(i);
    }

    void add_candidate(size_t place) {
        const Person &person = persons[place];
        if (person.face_count <= 0 || person.centroid.empty())
            return;
        candidate_of[place] = candidates.add(person.centroid);
        person_of.push_back(place);
    }

    // The person lost a face; one left without faces leaves the candidates.
    void lose_face(int64_t id) {
        auto it = place_of.find(id);
        if (it == place_of.end())
            return;
        Person &person = persons[it->second];
        person.face_count--;
        if (person.face_count <= 0 && candidate_of[it->second] != NONE)
            lay_out();
    }
};

PersonTable::PersonTable() {
    set_table_name("PersonTable");
}

PersonTable::~PersonTable() = default;

PersonTable *PersonTable::get_instance() {
    static PersonTable *instance = new PersonTable();
    instance->ensure_created([] {
        FaceTable::get_instance();
        run_create("CREATE TABLE IF NOT EXISTS PersonTable (id INTEGER PRIMARY KEY, name TEXT, face_count INTEGER "
                   "DEFAULT 0, centroid TEXT NOT NULL DEFAULT '', time_created INTEGER, time_updated INTEGER)",
                   "create PersonTable");
        struct Migration {
            const char *column, *constraints, *message, *op;
        };
        static const Migration migrations[] = {
            {"hidden", "INTEGER DEFAULT 0", "PersonTable migration: adding hidden", "migrate PersonTable.hidden"},
            {"cover_face_id", "INTEGER", "PersonTable migration: adding cover_face_id",
             "migrate PersonTable.cover_face_id"},
            {"created_at", "INTEGER", "PersonTable migration: adding created_at", "migrate PersonTable.created_at"},
        };
        for (const Migration &m : migrations) {
            if (!ensure_column("PersonTable", m.column, m.constraints, m.message))
                fatal(m.op, 0);
        }
        {
            // Its result is ignored: a start that only reads does not wait for a
            // write lock another program holds.
            BusyWaitLimit no_wait(0);
            sqlite3_exec(db,
                         "UPDATE PersonTable SET created_at=time_created WHERE created_at IS NULL AND time_created "
                         "IS NOT NULL",
                         nullptr, nullptr, nullptr);
        }

        const int res = sqlite3_create_function_v2(db, CASEFOLD_FUNCTION, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                                   nullptr, casefold_function, nullptr, nullptr, nullptr);
        if (res != SQLITE_OK)
            warning("register name folding", res);
        const int mark_res = sqlite3_create_function_v2(db, WRITE_MARK_FUNCTION, 0, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                                        nullptr, write_mark_function, nullptr, nullptr, nullptr);
        if (mark_res != SQLITE_OK)
            warning("register person write marks", mark_res);

        FaceDetectionTable::get_instance();
        FaceConstraintTable::get_instance();
    });
    return instance;
}

double PersonTable::cosine(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.empty() || a.size() != b.size())
        return -2.0;
    double aa = 0, bb = 0, ab = 0;
    for (size_t i = 0; i < a.size(); i++) {
        aa += a[i] * a[i];
        bb += b[i] * b[i];
        ab += a[i] * b[i];
    }
    if (aa <= 0 || bb <= 0)
        return -2.0;
    return ab / (std::sqrt(aa) * std::sqrt(bb));
}

// ---- The face-store side ----

std::vector<double> PersonTable::l2_normalise(const std::vector<double> &values) {
    return l2_normalised(values);
}

int PersonTable::read_rows(bool include_hidden, PersonRows &rows) {
    SqliteStatement stmt = prepare(in_name_order(FACE_STORE_SELECT, include_hidden));
    return stmt.each_row([&] { rows.push_back(face_store_row_from_statement(stmt)); });
}

PersonRows PersonTable::read_all(bool include_hidden, bool raise) {
    PersonRows rows;
    const int res = read_rows(include_hidden, rows);
    if (res != SQLITE_DONE) {
        if (raise)
            throw_error("PersonTable.get_all", res);
        warning("PersonTable.get_all", res);
    }
    return rows;
}

PersonRows PersonTable::get_all(bool include_hidden) {
    return read_all(include_hidden, false);
}

PersonRows PersonTable::get_all_or_throw(bool include_hidden) {
    return read_all(include_hidden, true);
}

std::shared_ptr<PersonRow> PersonTable::get(int64_t id) {
    SqliteStatement stmt = prepare(std::string(FACE_STORE_SELECT) + " WHERE p.id=?");
    stmt.bind_int64(1, id);
    if (stmt.step() != SQLITE_ROW)
        return nullptr;
    return face_store_row_from_statement(stmt);
}

bool PersonTable::has_person(int64_t id) {
    SqliteStatement stmt = prepare("SELECT 1 FROM PersonTable WHERE id=?");
    stmt.bind_int64(1, id);
    const int res = stmt.step();
    if (res != SQLITE_ROW && res != SQLITE_DONE)
        throw_error("PersonTable.has_person", res);
    return res == SQLITE_ROW;
}

int64_t PersonTable::insert_person(const std::optional<std::string> &name, int32_t face_count,
                                   const std::vector<double> &centroid, const char *op,
                                   std::vector<double> *stored_centroid) {
    const int64_t now = now_sec();
    SqliteStatement stmt = prepare(
        "INSERT INTO PersonTable (name, face_count, centroid, time_created, time_updated) VALUES (?, ?, ?, ?, ?)");
    stmt.bind_text(1, name);
    stmt.bind_int(2, face_count);
    stmt.bind_text(3, FaceTable::encode_embedding(l2_normalised(centroid), stored_centroid));
    stmt.bind_int64(4, now);
    stmt.bind_int64(5, now);
    stmt.step_or_throw(op);
    return sqlite3_last_insert_rowid(db);
}

int64_t PersonTable::create(const std::optional<std::string> &name, const std::vector<double> &embedding) {
    return insert_person(name, embedding.empty() ? 0 : 1, embedding, "PersonTable.create");
}

int64_t PersonTable::create_group(const std::optional<std::string> &name, const std::vector<double> &centroid,
                                  int32_t face_count) {
    return insert_person(name, face_count, centroid, "PersonTable.create_group");
}

void PersonTable::update_centroid(int64_t id, int32_t face_count, const std::vector<double> &centroid) {
    store_centroid_text(id, face_count, FaceTable::encode_embedding(centroid));
}

int64_t PersonTable::store_centroid_text(int64_t id, int32_t face_count, const std::string &text) {
    SqliteStatement stmt = prepare("UPDATE PersonTable SET face_count=?, centroid=?, time_updated=? WHERE id=?");
    stmt.bind_int(1, face_count);
    stmt.bind_text(2, text);
    stmt.bind_int64(3, now_sec());
    stmt.bind_int64(4, id);
    OwnChanges changes;
    stmt.step_or_throw("PersonTable.update_centroid");
    return changes.own();
}

std::vector<double> PersonTable::centroid_with_face(const std::vector<double> &centroid, int32_t face_count,
                                                    const std::vector<double> &embedding) {
    const size_t n = embedding.size();
    std::vector<double> sum(n);
    for (size_t i = 0; i < n; i++)
        sum[i] = face_count * (i < centroid.size() ? centroid[i] : 0.0) + embedding[i];
    return l2_normalised(sum);
}

bool PersonTable::add_face(int64_t person_id, const std::vector<double> &embedding, int32_t already_counted) {
    auto person = get(person_id);
    if (!person)
        return false;
    const int32_t c = person->face_count - already_counted;
    update_centroid(person_id, c + 1, centroid_with_face(person->centroid, c, embedding));
    return true;
}

bool PersonTable::add_existing_face(int64_t person_id, const std::vector<double> &embedding) {
    return add_face(person_id, embedding, 0);
}

PersonTable::StepTaken PersonTable::add_existing_face(int64_t person_id, const std::vector<double> &embedding,
                                                      const CentroidStep &step, bool known) {
    if (known)
        return store_centroid_text(person_id, step.expected_count + 1, step.text) > 0 ? StepTaken::AS_WORKED_OUT
                                                                                      : StepTaken::NO_PERSON;
    auto again = [&] {
        return add_existing_face(person_id, embedding) ? StepTaken::WORKED_OUT_AGAIN : StepTaken::NO_PERSON;
    };
    SqliteStatement stmt = prepare("SELECT p.centroid, (SELECT COUNT(*) FROM FaceTable f WHERE f.person_id=p.id) FROM "
                                   "PersonTable p WHERE p.id=?");
    stmt.bind_int64(1, person_id);
    if (stmt.step() != SQLITE_ROW)
        return again();
    const auto *stored = static_cast<const char *>(sqlite3_column_blob(stmt.get(), 0));
    const auto length = static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0));
    const bool as_expected = stmt.column_int(1) == step.expected_count && length == step.expected_text.size() &&
                             (length == 0 || std::memcmp(stored, step.expected_text.data(), length) == 0);
    stmt.finalize();
    if (!as_expected)
        return again();
    store_centroid_text(person_id, step.expected_count + 1, step.text);
    return StepTaken::AS_WORKED_OUT;
}

void PersonTable::add_stored_face(int64_t person_id, const std::vector<double> &embedding) {
    add_face(person_id, embedding, 1);
}

void PersonTable::unassign_face(int64_t person_id, const std::vector<double> &embedding) {
    auto person = get(person_id);
    if (!person)
        return;
    const int32_t c = person->face_count;
    if (c - 1 <= 0) {
        if (person->name)
            update_centroid(person_id, 0, {});
        else
            delete_person(person_id, false);
        return;
    }
    const size_t n = embedding.size();
    std::vector<double> diff(n);
    for (size_t i = 0; i < n; i++)
        diff[i] = c * (i < person->centroid.size() ? person->centroid[i] : 0.0) - embedding[i];
    update_centroid(person_id, c - 1, l2_normalised(diff));
}

PersonTable::AssignCache &PersonTable::assign_cache() {
    if (!assign_cache_)
        assign_cache_ = std::make_unique<AssignCache>();
    AssignCache &cache = *assign_cache_;
    const uint64_t connection = get_connection_serial();
    WriteMarks marks;
    if (cache.valid && cache.connection == connection && read_write_marks(marks) && marks == cache.marks)
        return cache;

    // The connection's function that the triggers call is registered with the
    // table, once per connection.
    get_instance();
    cache.valid = false;
    const bool tracked = sqlite3_exec(db, WRITE_TRACKING, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The marks first: a write that comes between them and the rows makes the
    // next call read the rows again, rather than trust rows older than the marks.
    const bool marked = tracked && read_write_marks(marks);
    PersonRows rows;
    const int res = read_rows(true, rows);
    if (res != SQLITE_DONE)
        warning("PersonTable.get_all", res);
    cache.take(rows);
    cache.valid = marked && res == SQLITE_DONE;
    cache.connection = connection;
    cache.marks = marks;
    return cache;
}

int64_t PersonTable::assign_face(int64_t face_id, const std::vector<double> &embedding, double threshold) {
    if (embedding.empty())
        return -1;
    AssignCache &cache = assign_cache();
    const int64_t marks_before = last_write_mark.load();
    const int64_t made_here_before = marks_made_here;
    const bool was_valid = cache.valid;

    double best_score = -2.0;
    const size_t best = cache.candidates.best(embedding, best_score);

    // Until the writes are in and the persons follow them.
    cache.valid = false;
    FaceTable *faces = FaceTable::get_instance();
    std::optional<int64_t> previous;
    {
        SqliteStatement stmt = prepare("SELECT person_id FROM FaceTable WHERE id=?");
        stmt.bind_int64(1, face_id);
        if (stmt.step() == SQLITE_ROW)
            previous = stmt.column_is_null(0) ? -1 : stmt.column_int64(0);
    }
    int64_t id = -1;
    if (best != AssignCache::NONE && best_score >= threshold) {
        AssignCache::Person &person = cache.persons[cache.person_of[best]];
        id = person.id;
        std::vector<double> stored;
        const std::string text =
            FaceTable::encode_embedding(centroid_with_face(person.centroid, person.face_count, embedding), &stored);
        store_centroid_text(id, person.face_count + 1, text);
        faces->set_person(face_id, id);
        person.centroid = std::move(stored);
        cache.candidates.move(best, person.centroid);
        if (previous && *previous != id) {
            person.face_count++;
            cache.lose_face(*previous);
        }
    } else {
        std::vector<double> stored;
        id = insert_person(std::nullopt, 1, embedding, "PersonTable.create", &stored);
        faces->set_person(face_id, id);
        // Faces may name the id already (of a person deleted without them).
        SqliteStatement count = prepare("SELECT COUNT(*) FROM FaceTable WHERE person_id=?");
        count.bind_int64(1, id);
        const bool counted = count.step() == SQLITE_ROW;
        // The new person comes last in the order when its id is the highest.
        if (!counted || (!cache.persons.empty() && cache.persons.back().id >= id) || cache.place_of.count(id))
            return id;
        cache.place_of[id] = cache.persons.size();
        cache.persons.push_back({id, count.column_int(0), std::move(stored)});
        cache.candidate_of.push_back(AssignCache::NONE);
        cache.add_candidate(cache.persons.size() - 1);
        if (previous && *previous != id)
            cache.lose_face(*previous);
    }

    // The persons follow the rows when every mark made meanwhile came from these
    // writes: the last of them is the one stored. Another connection's commit or
    // a change of the schema since the marks were read shows at the next call,
    // which compares them with those kept from before the writes.
    const int64_t made_here = marks_made_here - made_here_before;
    if (was_valid && last_write_mark.load() - marks_before == made_here) {
        if (made_here > 0)
            cache.marks.mark = last_write_mark.load();
        cache.valid = true;
    }
    return id;
}

void PersonTable::rename(int64_t id, const std::optional<std::string> &name) {
    std::optional<std::string> stored;
    if (name) {
        std::string text = trimmed(*name);
        if (!text.empty())
            stored = std::move(text);
    }
    SqliteStatement stmt = prepare("UPDATE PersonTable SET name=?, time_updated=? WHERE id=?");
    stmt.bind_text(1, stored);
    stmt.bind_int64(2, now_sec());
    stmt.bind_int64(3, id);
    stmt.step_or_throw("PersonTable.rename");
    if (stored)
        FaceTable::get_instance()->mark_person_confirmed(id);
}

void PersonTable::delete_person(int64_t id, bool remove_faces) {
    FaceTable *faces = FaceTable::get_instance();
    if (remove_faces)
        faces->remove_for_person(id);
    else
        faces->ignore_for_person(id);
    SqliteStatement stmt = prepare("DELETE FROM PersonTable WHERE id=?");
    stmt.bind_int64(1, id);
    stmt.step_or_throw("PersonTable.delete_person");
}

void PersonTable::merge(int64_t keep_id, int64_t other_id) {
    if (keep_id == other_id)
        return;
    auto keep = get(keep_id);
    auto other = get(other_id);
    if (!keep || !other)
        return;

    const double ck = keep->face_count;
    const double co = other->face_count;
    const size_t n = std::max(keep->centroid.size(), other->centroid.size());
    std::vector<double> sum(n);
    for (size_t i = 0; i < n; i++) {
        const double k = i < keep->centroid.size() ? keep->centroid[i] : 0.0;
        const double o = i < other->centroid.size() ? other->centroid[i] : 0.0;
        sum[i] = ck * k + co * o;
    }

    SqliteStatement stmt = prepare("UPDATE FaceTable SET person_id=? WHERE person_id=?");
    stmt.bind_int64(1, keep_id);
    stmt.bind_int64(2, other_id);
    stmt.step_or_throw("PersonTable.merge.faces");

    if (!keep->name && other->name)
        rename(keep_id, other->name);
    update_centroid(keep_id, keep->face_count + other->face_count, l2_normalised(sum));
    FaceTable::get_instance()->mark_person_confirmed(keep_id);
    delete_person(other_id, false);
}

// ---- The detection side ----

PersonRows PersonTable::get_people(bool include_hidden) {
    SqliteStatement stmt =
        prepare(in_name_order(std::string("SELECT ") + PEOPLE_COLUMNS + " FROM PersonTable p", include_hidden));
    PersonRows rows;
    const int res = stmt.each_row([&] { rows.push_back(people_row_from_statement(stmt)); });
    if (res != SQLITE_DONE)
        throw_error("PersonTable.get_people", res);
    return rows;
}

std::shared_ptr<PersonRow> PersonTable::get_person(int64_t id) {
    SqliteStatement stmt = prepare(std::string("SELECT ") + PEOPLE_COLUMNS + " FROM PersonTable p WHERE p.id=?");
    stmt.bind_int64(1, id);
    if (stmt.step() != SQLITE_ROW)
        return nullptr;
    return people_row_from_statement(stmt);
}

int64_t PersonTable::create_person(const std::optional<std::string> &name) {
    const int64_t now = now_sec();
    SqliteStatement stmt = prepare("INSERT INTO PersonTable (name, hidden, cover_face_id, created_at, time_created, "
                                   "time_updated) VALUES (?, 0, NULL, ?, ?, ?)");
    stmt.bind_text(1, name);
    stmt.bind_int64(2, now);
    stmt.bind_int64(3, now);
    stmt.bind_int64(4, now);
    stmt.step_or_throw("PersonTable.create_person");
    return sqlite3_last_insert_rowid(db);
}

void PersonTable::set_name(int64_t id, const std::optional<std::string> &name) {
    SqliteStatement stmt = prepare("UPDATE PersonTable SET name=?, time_updated=? WHERE id=?");
    stmt.bind_text(1, name);
    stmt.bind_int64(2, now_sec());
    stmt.bind_int64(3, id);
    stmt.step_or_throw("PersonTable.set_name");
}

void PersonTable::set_cover(int64_t id, int64_t face_id) {
    SqliteStatement stmt = prepare("UPDATE PersonTable SET cover_face_id=?, time_updated=? WHERE id=?");
    bind_id_or_null(stmt, 1, face_id);
    stmt.bind_int64(2, now_sec());
    stmt.bind_int64(3, id);
    stmt.step_or_throw("PersonTable.set_cover");
}

void PersonTable::set_hidden(int64_t id, bool hidden) {
    SqliteStatement stmt = prepare("UPDATE PersonTable SET hidden=?, time_updated=? WHERE id=?");
    stmt.bind_int(1, hidden ? 1 : 0);
    stmt.bind_int64(2, now_sec());
    stmt.bind_int64(3, id);
    stmt.step_or_throw("PersonTable.set_hidden");
}

void PersonTable::delete_person_row(int64_t id) {
    SqliteStatement stmt = prepare("DELETE FROM PersonTable WHERE id=?");
    stmt.bind_int64(1, id);
    stmt.step_or_throw("PersonTable.delete_person_row");
}

void PersonTable::restore_person(int64_t id, const std::optional<std::string> &name, bool hidden, int64_t cover_face_id,
                                 int64_t created_at) {
    SqliteStatement stmt = prepare("INSERT OR REPLACE INTO PersonTable (id, name, hidden, cover_face_id, created_at, "
                                   "time_created, time_updated) VALUES (?, ?, ?, ?, ?, ?, ?)");
    stmt.bind_int64(1, id);
    stmt.bind_text(2, name);
    stmt.bind_int(3, hidden ? 1 : 0);
    bind_id_or_null(stmt, 4, cover_face_id);
    stmt.bind_int64(5, created_at);
    stmt.bind_int64(6, created_at);
    stmt.bind_int64(7, now_sec());
    stmt.step_or_throw("PersonTable.restore_person");
}

std::vector<int64_t> PersonTable::search_photos(const std::string &word) {
    std::vector<int64_t> ids;
    const std::string text = trimmed(word);
    if (text.empty())
        return ids;

    // Both the stored names and the word go through the same Unicode case
    // folding, so that a name is found however its letters are cased; the word is
    // matched as plain text, its own "%" and "_" included.
    sqlite3_stmt *raw = nullptr;
    int res = sqlite3_prepare_v2(db,
                                 "SELECT DISTINCT f.photo_id FROM FaceDetectionTable f JOIN PersonTable p ON "
                                 "p.id=f.person_id WHERE p.hidden=0 AND p.name IS NOT NULL AND p.name <> '' AND "
                                 "orv_casefold(p.name) LIKE ? ESCAPE '\\' ORDER BY f.photo_id",
                                 -1, &raw, nullptr);
    SqliteStatement stmt(raw);
    if (res != SQLITE_OK)
        return ids;
    const std::string pattern = contains_pattern(casefolded(text.c_str(), static_cast<gssize>(text.size())));
    if (sqlite3_bind_text(stmt.get(), 1, pattern.c_str(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        return ids;
    while ((res = stmt.step()) == SQLITE_ROW)
        ids.push_back(stmt.column_int64(0));
    if (res != SQLITE_DONE)
        warning("PersonTable.search_photos", res);
    return ids;
}

std::optional<std::string> PersonTable::get_names_for_photo(int64_t photo_id) {
    std::unordered_map<int64_t, std::string> names = read_names_by_photo(photo_id);
    auto it = names.find(photo_id);
    if (it == names.end())
        return std::nullopt;
    return std::move(it->second);
}

std::unordered_map<int64_t, std::string> PersonTable::get_names_for_all_photos() {
    return read_names_by_photo(std::nullopt);
}

std::unordered_map<int64_t, std::string> PersonTable::read_names_by_photo(std::optional<int64_t> photo_id) {
    std::unordered_map<int64_t, std::string> names;
    std::string sql = "SELECT DISTINCT f.photo_id, p.name FROM PersonTable p JOIN FaceDetectionTable f ON "
                      "f.person_id=p.id WHERE ";
    if (photo_id)
        sql += "f.photo_id=? AND ";
    sql += "p.hidden=0 AND p.name IS NOT NULL AND p.name <> '' ORDER BY f.photo_id, p.name COLLATE NOCASE, p.name";
    // Asked for every photo that joins a collection: the compiled statement is kept.
    int res = SQLITE_OK;
    SqliteStatement stmt = try_prepare(sql, res);
    if (res != SQLITE_OK || (photo_id && sqlite3_bind_int64(stmt.get(), 1, *photo_id) != SQLITE_OK))
        return names;
    while ((res = stmt.step()) == SQLITE_ROW) {
        const std::optional<std::string> name = stmt.column_text(1);
        if (!name || name->empty())
            continue;
        std::string &joined = names[stmt.column_int64(0)];
        if (!joined.empty())
            joined += ' ';
        joined += *name;
    }
    if (res != SQLITE_DONE)
        warning(photo_id ? "PersonTable.get_names_for_photo" : "PersonTable.get_names_for_all_photos", res);
    return names;
}

std::vector<int64_t> PersonTable::get_face_ids(int64_t person_id) {
    return FaceDetectionTable::get_instance()->get_face_ids_for_person(person_id);
}
