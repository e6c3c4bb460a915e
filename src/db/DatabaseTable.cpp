#include "db/DatabaseTable.h"

#include <giomm/file.h>
#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "AppWindow.h"
#include "BackupManager.h"
#include "Debug.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "DatabaseTable";

sqlite3 *DatabaseTable::db = nullptr;

namespace {

int transaction_depth = 0;
// Counts the connections opened so far, so that each table knows whether the
// current connection already holds its schema.
std::atomic<uint64_t> connection_serial{0};

// A statement that meets a lock another program holds on the catalogue (a
// database browser, a backup or sync tool) waits for it: a busy catalogue is not
// a damaged one. The main thread waits as long as it takes, and tells the user
// after a few seconds; a worker thread, which cannot ask, waits as long as a
// statement always did and then fails.
constexpr gint64 BUSY_NOTICE_AFTER_US = 3 * G_USEC_PER_SEC;
constexpr int BUSY_WORKER_TIMEOUT_MS = 5000;
// How long each turn of a wait takes before SQLite tries the lock again.
constexpr int BUSY_STEP_MS = 50;
// A call of the busy handler that comes this long after the last one starts a
// new wait (the end of the last one went unseen).
constexpr gint64 BUSY_NEW_WAIT_AFTER_US = G_USEC_PER_SEC;

// SQLite keeps memory statistics under one lock of the whole process, taken
// around every allocation of every connection: the threads that read the
// catalogue's ranges at start would wait on each other's allocations. Nothing
// here reads the statistics, and they must be turned off before SQLite starts,
// before any connection of this library is opened.
const bool sqlite_memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The main thread's wait for a busy catalogue.
struct BusyWait {
    bool waiting = false;
    gint64 notice_due = 0;
    gint64 last_call = 0;
};
BusyWait busy_wait;
// How long statements of this thread wait at most, without telling the user
// (DatabaseTable::BusyWaitLimit); negative for no limit.
thread_local int busy_wait_limit_ms = -1;

// Held by a background checkpoint (DatabaseTable::checkpoint_in_background) while
// it writes into the catalogue file, and taken by whatever must not meet one:
// closing the connection (after which the file may be copied or replaced) and
// the checkpoint of a backup.
std::mutex background_checkpoint_mutex;

// The catalogue file of the open connection; empty in memory and when closed.
std::mutex catalogue_mutex;
std::string catalogue_path;
// Whether the open catalogue has been marked as damaged already.
bool marked_damaged = false;
// What the last recovery did, until the start-up takes it.
std::optional<std::string> recovery_message;
// What fatal calls before it ends the program over a damaged catalogue.
std::atomic<DatabaseTable::DamageHandler> damage_handler{nullptr};

// The statements prepare() compiled on the open connection, kept for the next
// prepare() of the same text once their holder is done with them: the program
// runs a few texts again and again (one insert per imported file, one look-up
// per checked file), and compiling a statement costs more than running it.
// A statement is only ever held by one SqliteStatement at a time; a kept one is
// reset, with its bindings cleared, so it holds no lock and binds nothing. The
// most recently used ones are kept, one per text; closing the connection
// finalizes every kept statement, and a statement given back after its
// connection closed is finalized.
class StatementCache {
public:
    // A kept statement of the text on the open connection, or none.
    sqlite3_stmt *take(const std::string &sql) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = idle_.find(sql);
        if (it == idle_.end())
            return nullptr;
        sqlite3_stmt *stmt = it->second;
        idle_.erase(it);
        Entry &entry = made_.at(stmt);
        order_.erase(entry.order);
        entry.idle = false;
        return stmt;
    }

    // Remembers a statement prepare() compiled for the connection of serial;
    // long texts (lists of values spelt out) are not kept.
    void made(sqlite3_stmt *stmt, const std::string &sql, uint64_t serial) {
        if (sql.size() > MAX_KEPT_TEXT)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        made_[stmt] = Entry{sql, serial, false, {}};
    }

    // Keeps a statement given back by its holder; false when it is not one to
    // keep (not made by prepare(), of a closed connection, or its text already
    // kept), which the caller then finalizes.
    bool give_back(sqlite3_stmt *stmt, sqlite3 *open, uint64_t serial) {
        sqlite3_stmt *evicted = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = made_.find(stmt);
            if (it == made_.end())
                return false;
            Entry &entry = it->second;
            if (entry.serial != serial || open == nullptr || sqlite3_db_handle(stmt) != open ||
                idle_.count(entry.sql) > 0) {
                made_.erase(it);
                return false;
            }
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            entry.idle = true;
            order_.push_front(stmt);
            entry.order = order_.begin();
            idle_.emplace(entry.sql, stmt);
            if (order_.size() > MAX_KEPT) {
                evicted = order_.back();
                order_.pop_back();
                auto victim = made_.find(evicted);
                idle_.erase(victim->second.sql);
                made_.erase(victim);
            }
        }
        if (evicted != nullptr)
            sqlite3_finalize(evicted);
        return true;
    }

    // Finalizes every kept statement; called before the connection closes.
    void clear() {
        std::vector<sqlite3_stmt *> kept;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (sqlite3_stmt *stmt : order_) {
                kept.push_back(stmt);
                made_.erase(stmt);
            }
            order_.clear();
            idle_.clear();
        }
        for (sqlite3_stmt *stmt : kept)
            sqlite3_finalize(stmt);
    }

private:
    static constexpr size_t MAX_KEPT = 64;
    static constexpr size_t MAX_KEPT_TEXT = 2048;
    struct Entry {
        std::string sql;
        uint64_t serial = 0;
        bool idle = false;
        std::list<sqlite3_stmt *>::iterator order;
    };
    std::mutex mutex_;
    // Every statement prepare() made that is not finalized yet, held or kept.
    std::unordered_map<sqlite3_stmt *, Entry> made_;
    // The kept ones by text, and most recently kept first.
    std::unordered_map<std::string, sqlite3_stmt *> idle_;
    std::list<sqlite3_stmt *> order_;
};

StatementCache &statement_cache() {
    static StatementCache *cache = new StatementCache();
    return *cache;
}

enum class Integrity { SOUND, DAMAGED, UNKNOWN };
enum class SetAsideReason { DAMAGED, EMPTY };

bool is_damage(int res) {
    const int primary = res & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The mark beside a catalogue that a statement found damaged: the next open
// checks the whole file before it is used.
std::string damage_mark_path(const std::string &filename) {
    return filename + ".damaged";
}

// Marks the open catalogue as damaged when res says so; true when it is marked.
bool mark_if_damaged(int res) {
    if (!is_damage(res))
        return false;
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    if (catalogue_path.empty())
        return false;
    if (!marked_damaged) {
        const std::string mark = damage_mark_path(catalogue_path);
        const std::string text =
            printf_text("[%d] %s\n", res, DatabaseTable::db ? sqlite3_errmsg(DatabaseTable::db) : "");
        GError *error = nullptr;
        if (!g_file_set_contents(mark.c_str(), text.c_str(), -1, &error)) {
            LOG_WARNING("Unable to mark the damaged database at %s: %s", mark.c_str(), error->message);
            g_error_free(error);
            return false;
        }
        marked_damaged = true;
    }
    return true;
}

gboolean end_busy_wait_at_idle(gpointer) {
    DatabaseTable::end_busy_wait();
    return G_SOURCE_REMOVE;
}

// One turn of a wait for a lock another program holds: 1 to try again, 0 to
// give up (the statement then fails with SQLITE_BUSY).
int wait_for_busy_catalogue(int count) {
    const int limit_ms = busy_wait_limit_ms >= 0 ? busy_wait_limit_ms : !is_main_thread() ? BUSY_WORKER_TIMEOUT_MS : -1;
    if (limit_ms >= 0) {
        if (count * BUSY_STEP_MS >= limit_ms)
            return 0;
        g_usleep(BUSY_STEP_MS * 1000);
        return 1;
    }
    const gint64 now = g_get_monotonic_time();
    if (!busy_wait.waiting || (count == 0 && now - busy_wait.last_call > BUSY_NEW_WAIT_AFTER_US)) {
        busy_wait.waiting = true;
        busy_wait.notice_due = now + BUSY_NOTICE_AFTER_US;
        DatabaseTable::busy_waiting.store(true, std::memory_order_relaxed);
        // The end of the wait is seen when a statement returns; for those run
        // without the statement wrapper, once the main loop turns again.
        g_idle_add_full(G_PRIORITY_HIGH, &end_busy_wait_at_idle, nullptr, nullptr);
    }
    if (now < busy_wait.notice_due) {
        g_usleep(BUSY_STEP_MS * 1000);
    } else {
        switch (AppWindow::wait_on_library_in_use(BUSY_STEP_MS)) {
        case AppWindow::LibraryInUse::WAITING:
            break;
        case AppWindow::LibraryInUse::RETRY:
            busy_wait.notice_due = g_get_monotonic_time() + BUSY_NOTICE_AFTER_US;
            break;
        case AppWindow::LibraryInUse::QUIT:
            // Nothing the wait holds is written; the other program keeps the library.
            LOG_MESSAGE("Quitting while the photo library is in use by another program");
            std::fflush(nullptr);
            _exit(1);
        }
    }
    busy_wait.last_call = g_get_monotonic_time();
    return 1;
}

int on_busy(void *, int count) noexcept {
    return ORV_GUARDED(0, return wait_for_busy_catalogue(count););
}

[[noreturn]] void internal_check_failed(const char *file, int line, const char *func, const char *expr) {
    g_assertion_message_expr(nullptr, file, line, func, expr);
    std::abort();
}

#define SQLITE_OK_OR_DIE(res)                                                                                          \
    do {                                                                                                               \
        if (G_UNLIKELY((res) != SQLITE_OK))                                                                            \
            internal_check_failed(__FILE__, __LINE__, G_STRFUNC, "res == Sqlite.OK");                                  \
    } while (0)

const char *errmsg() {
    return DatabaseTable::db ? sqlite3_errmsg(DatabaseTable::db) : "no connection";
}

bool path_exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// The first keepsake name of an unreadable catalogue that is not taken, with its
// "-wal" and "-shm" companions: "photo.db.corrupt", then "photo.db.corrupt.1", ...
std::string free_keepsake_path(const std::string &filename) {
    const std::string base = filename + ".corrupt";
    for (unsigned n = 0;; n++) {
        const std::string candidate = n == 0 ? base : base + "." + std::to_string(n);
        if (!path_exists(candidate) && !path_exists(candidate + "-wal") && !path_exists(candidate + "-shm"))
            return candidate;
    }
}

// Moves a write-ahead-log companion beside the keepsake. A companion left at the
// catalogue path would be replayed onto the restored copy, so when it cannot be
// moved it is deleted.
void set_companion_aside(const std::string &from, const std::string &to) {
    if (!path_exists(from))
        return;
    if (g_rename(from.c_str(), to.c_str()) != 0)
        g_remove(from.c_str());
}

bool is_empty_file(const std::string &path) {
    GStatBuf info;
    return g_stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Why a backup copy cannot replace the catalogue, or none when SQLite's quick
// check finds it sound. The copy is opened read-only as immutable, so that the
// check leaves nothing beside it.
std::optional<std::string> backup_problem(const std::string &backup) {
    if (!g_file_test(backup.c_str(), G_FILE_TEST_IS_REGULAR))
        return std::string(g_strerror(ENOENT));
    gchar *escaped = g_uri_escape_string(backup.c_str(), "/", FALSE);
    const std::string uri = std::string("file:") + escaped + "?immutable=1";
    g_free(escaped);

    sqlite3 *check = nullptr;
    std::optional<std::string> problem;
    int res = sqlite3_open_v2(uri.c_str(), &check, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_stmt *stmt = nullptr;
    if (res == SQLITE_OK)
        res = sqlite3_prepare_v2(check, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (res == SQLITE_OK) {
        res = sqlite3_step(stmt);
        if (res == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(stmt, 0);
            const std::string verdict = text ? reinterpret_cast<const char *>(text) : "";
            if (verdict != "ok")
                problem = "the backup is damaged: " + verdict;
        } else {
            problem = sqlite3_errmsg(check);
        }
    } else {
        problem = check ? sqlite3_errmsg(check) : sqlite3_errstr(res);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(check);
    return problem;
}

// What SQLite's full check says of the open catalogue; detail receives its
// first finding, or the error that kept it from running.
Integrity check_integrity(sqlite3 *db, std::string &detail) {
    sqlite3_stmt *stmt = nullptr;
    int res = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (res == SQLITE_OK)
        res = sqlite3_step(stmt);
    Integrity result;
    if (res == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(stmt, 0);
        detail = text ? reinterpret_cast<const char *>(text) : "";
        result = detail == "ok" ? Integrity::SOUND : Integrity::DAMAGED;
    } else {
        detail = printf_text("[%d] %s", res, sqlite3_errmsg(db));
        result = is_damage(res) ? Integrity::DAMAGED : Integrity::UNKNOWN;
    }
    sqlite3_finalize(stmt);
    return result;
}

// Sets the catalogue file (closed) aside with its companions under the first
// free keepsake name, puts a sound backup in its place, and records what was
// done for the user. Without a sound backup the next open starts an empty
// catalogue.
void set_aside_and_restore(const std::string &path, SetAsideReason reason) {
    const std::string keepsake = free_keepsake_path(path);
    if (g_rename(path.c_str(), keepsake.c_str()) != 0)
        LOG_WARNING("Unable to keep the unreadable database at %s", keepsake.c_str());
    set_companion_aside(path + "-wal", keepsake + "-wal");
    set_companion_aside(path + "-shm", keepsake + "-shm");
    g_remove(damage_mark_path(path).c_str());

    const std::string backup = path + ".bak";
    std::optional<std::string> problem = backup_problem(backup);
    GStatBuf info;
    const bool dated = g_stat(backup.c_str(), &info) == 0;
    if (!problem) {
        std::optional<std::string> copy_error;
        if (!Backup::copy_file(Gio::File::create_for_path(backup), Gio::File::create_for_path(path), copy_error))
            problem = copy_error ? *copy_error : std::string();
    }
    if (problem)
        LOG_WARNING("Unable to restore %s from %s: %s", path.c_str(), backup.c_str(), problem->c_str());

    std::string message =
        reason == SetAsideReason::EMPTY
            ? printf_text(_("The photo library file was empty and has been set aside as %s."), keepsake.c_str())
            : printf_text(_("The photo library was damaged and has been set aside as %s."), keepsake.c_str());
    message += " ";
    if (problem || !dated) {
        message += _("No usable backup was found, so an empty library was started.");
    } else {
        struct tm date {};
        const time_t modified = info.st_mtime;
        localtime_r(&modified, &date);
        message += printf_text(_("The library was restored from its backup of %s."), format_local_date(date).c_str());
    }
    LOG_WARNING("%s", message.c_str());
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    recovery_message = message;
}

} // namespace

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept {
    if (this != &other) {
        finalize();
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

void SqliteStatement::finalize() {
    if (stmt_ != nullptr) {
        if (!statement_cache().give_back(stmt_, DatabaseTable::db, connection_serial.load()))
            sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

bool SqliteStatement::has_row(const std::string &op) {
    const int res = step();
    if (res != SQLITE_ROW && res != SQLITE_DONE)
        DatabaseTable::fatal(op, res);
    return res == SQLITE_ROW;
}

thread_local OwnChanges *OwnChanges::current_ = nullptr;
std::atomic<int> OwnChanges::alive_{0};

OwnChanges::OwnChanges() : outer_(current_) {
    start_ = total_ = DatabaseTable::db != nullptr ? sqlite3_total_changes64(DatabaseTable::db) : 0;
    current_ = this;
    alive_++;
}

OwnChanges::~OwnChanges() {
    alive_--;
    current_ = outer_;
    if (outer_ != nullptr) {
        outer_->own_ += own_;
        outer_->total_ = total_;
    }
}

int OwnChanges::step(sqlite3_stmt *stmt) {
    sqlite3 *connection = sqlite3_db_handle(stmt);
    // The connection's own mutex (none unless it is shared between threads),
    // which every call on it takes: while it is held, no other thread's
    // statement ends and changes the counts.
    sqlite3_mutex *mutex = sqlite3_db_mutex(connection);
    sqlite3_mutex_enter(mutex);
    const int res = sqlite3_step(stmt);
    // Only an insert, update or delete sets the count of its own changes; a read
    // leaves the last one's. (The thread's statements counted here are rows'
    // reads and writes: no schema change among them.)
    if (res == SQLITE_DONE && !sqlite3_stmt_readonly(stmt))
        own_ += sqlite3_changes64(connection);
    total_ = sqlite3_total_changes64(connection);
    sqlite3_mutex_leave(mutex);
    return res;
}

void SqliteStatement::step_or_throw(const std::string &op) {
    const int res = step();
    if (res != SQLITE_DONE)
        DatabaseTable::throw_error(op, res);
}

void SqliteStatement::bind_int64(int pos, int64_t value) {
    const int res = sqlite3_bind_int64(stmt_, pos, value);
    SQLITE_OK_OR_DIE(res);
}

void SqliteStatement::bind_int(int pos, int32_t value) {
    const int res = sqlite3_bind_int(stmt_, pos, value);
    SQLITE_OK_OR_DIE(res);
}

void SqliteStatement::bind_double(int pos, double value) {
    const int res = sqlite3_bind_double(stmt_, pos, value);
    SQLITE_OK_OR_DIE(res);
}

void SqliteStatement::bind_text(int pos, const char *text) {
    const int res = text ? sqlite3_bind_text(stmt_, pos, text, -1, SQLITE_TRANSIENT) : sqlite3_bind_null(stmt_, pos);
    SQLITE_OK_OR_DIE(res);
}

void SqliteStatement::bind_blob(int pos, const void *data, int length) {
    const int res = sqlite3_bind_blob(stmt_, pos, data, length, SQLITE_TRANSIENT);
    SQLITE_OK_OR_DIE(res);
}

void SqliteStatement::bind_null(int pos) {
    const int res = sqlite3_bind_null(stmt_, pos);
    SQLITE_OK_OR_DIE(res);
}

std::optional<std::string> SqliteStatement::column_text(int col) const {
    const unsigned char *text = sqlite3_column_text(stmt_, col);
    if (text == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(stmt_, col));
}

std::string SqliteStatement::column_string(int col) const {
    const unsigned char *text = sqlite3_column_text(stmt_, col);
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(stmt_, col));
}

const void *SqliteStatement::column_blob(int col, int *length) const {
    // The bytes are counted after they are fetched, as SQLite asks.
    const void *data = sqlite3_column_blob(stmt_, col);
    *length = sqlite3_column_bytes(stmt_, col);
    return data;
}

DatabaseTable::~DatabaseTable() = default;

// ---- Connection ----

void DatabaseTable::prepare_db(const char *filename) {
    CHECK_OR_RETURN(filename != NULL);

    sqlite3 *handle = nullptr;
    const int res = sqlite3_open_v2(filename, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    statement_cache().clear();
    if (db != nullptr) {
        std::lock_guard<std::mutex> no_background_checkpoint(background_checkpoint_mutex);
        sqlite3_close_v2(db);
    }
    db = handle;
    connection_serial++;
    {
        std::lock_guard<std::mutex> lock(catalogue_mutex);
        catalogue_path = g_strcmp0(filename, ":memory:") == 0 ? std::string() : std::string(filename);
        marked_damaged = false;
    }

    if (res != SQLITE_OK) {
        AppWindow::panic(printf_text(_("Unable to open/create photo database %s: error code %d"), filename, res));
    }
    // Another program holding the file is waited for.
    sqlite3_busy_handler(db, &on_busy, nullptr);

    if (g_strcmp0(filename, ":memory:") == 0)
        return;

    bool can_write = false;
    try {
        auto info = Gio::File::create_for_path(filename)->query_info(G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE);
        can_write = info->get_attribute_boolean(G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE);
    } catch (const Glib::Error &err) {
        AppWindow::panic(
            printf_text(_("Error accessing database file:\n %s\n\nError was: \n%s"), filename, err.what().c_str()));
    }
    if (!can_write)
        AppWindow::panic(printf_text(_("Unable to write to photo database file:\n %s"), filename));
}

void DatabaseTable::close_damaged() {
    // Closing the last connection would checkpoint the write-ahead log into the
    // damaged file and delete the log, which may hold the latest commits.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::lock_guard<std::mutex> no_background_checkpoint(background_checkpoint_mutex);
    statement_cache().clear();
    sqlite3_close_v2(db);
    db = nullptr;
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    catalogue_path.clear();
}

void DatabaseTable::init(const char *filename) {
    CHECK_OR_RETURN(filename != NULL);
    const std::string path(filename);
    const bool in_memory = path == ":memory:";
    {
        std::lock_guard<std::mutex> lock(catalogue_mutex);
        recovery_message.reset();
    }

    // An empty file opens as a valid, empty catalogue and would hide a sound
    // backup, which the first clean exit then overwrites with the empty library.
    if (!in_memory && is_empty_file(path) && !backup_problem(path + ".bak"))
        set_aside_and_restore(path, SetAsideReason::EMPTY);

    prepare_db(filename);

    // Probe whether the file reads as a database at all.
    sqlite3_stmt *probe = nullptr;
    const int res = sqlite3_prepare_v2(db,
                                       "CREATE TABLE IF NOT EXISTS VersionTable (id INTEGER PRIMARY KEY, "
                                       "schema_version INTEGER, app_version TEXT, user_data TEXT NULL)",
                                       -1, &probe, nullptr);
    if (res != SQLITE_OK) {
        // Only a damaged file is set aside. A busy, locked or failing catalogue is
        // healthy as far as we know, and must not be moved away from the user.
        if (!is_damage(res)) {
            AppWindow::panic(printf_text(_("Unable to open/create photo database %s: error code %d"), filename, res));
        }
        close_damaged();
        set_aside_and_restore(path, SetAsideReason::DAMAGED);
        prepare_db(filename);
    } else if (!in_memory && path_exists(damage_mark_path(path))) {
        // The probe reads only the schema: damage found later by a statement was
        // marked, and is confirmed here by a check of the whole file.
        std::string detail;
        switch (check_integrity(db, detail)) {
        case Integrity::SOUND:
            LOG_WARNING("The database %s was marked as damaged, but its check finds it sound: it is used as it is",
                        filename);
            g_remove(damage_mark_path(path).c_str());
            break;
        case Integrity::UNKNOWN:
            LOG_WARNING("Unable to check the database %s, which was marked as damaged: %s", filename, detail.c_str());
            break;
        case Integrity::DAMAGED:
            LOG_WARNING("The check of the database %s confirms its damage: %s", filename, detail.c_str());
            sqlite3_finalize(probe);
            probe = nullptr;
            close_damaged();
            set_aside_and_restore(path, SetAsideReason::DAMAGED);
            prepare_db(filename);
            break;
        }
    }

    int pragma = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (pragma != SQLITE_OK)
        LOG_WARNING("Unable to enable write-ahead logging: %d", pragma);

    pragma = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (pragma != SQLITE_OK)
        LOG_WARNING("Unable to set synchronous mode: %d", pragma);

    if (probe != nullptr)
        sqlite3_finalize(probe);
    end_busy_wait();
}

std::optional<std::string> DatabaseTable::take_recovery_message() {
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    std::optional<std::string> message = std::move(recovery_message);
    recovery_message.reset();
    return message;
}

void DatabaseTable::terminate() {
    std::lock_guard<std::mutex> no_background_checkpoint(background_checkpoint_mutex);
    statement_cache().clear();
    if (db != nullptr) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    catalogue_path.clear();
}

// ---- Checkpoints off the connection's commits ----

namespace {

struct BackgroundCheckpoints {
    // The connection they were set up for; the catalogue file it has open.
    uint64_t serial = 0;
    std::string path;
    // The connection's own checkpoint size in pages, given back when done.
    int pages = 0;
    int holders = 0;
    // A checkpoint is queued or running.
    std::atomic<bool> queued{false};
};

BackgroundCheckpoints &background_checkpoints() {
    static auto *state = new BackgroundCheckpoints();
    return *state;
}

Workers &checkpoint_workers() {
    static auto *pool = new std::shared_ptr<Workers>(Workers::create(1, false));
    return **pool;
}

// Skipped when the catalogue has been closed or marked damaged since it was
// queued: a damaged file must not take in the log.
bool may_checkpoint(const std::string &path) {
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    return !marked_damaged && catalogue_path == path;
}

class CheckpointJob : public BackgroundJob {
public:
    explicit CheckpointJob(std::string path) : path_(std::move(path)) {}

    void execute() override {
        std::lock_guard<std::mutex> checkpointing(background_checkpoint_mutex);
        if (may_checkpoint(path_)) {
            sqlite3 *connection = nullptr;
            if (sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                SQLITE_OK) {
                // Its close must never fold the log into the file itself: only this
                // passive checkpoint, which takes no lock a writer or reader waits for.
                sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                // A connection opens the log with its first read.
                int res = sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr);
                if (res == SQLITE_OK)
                    res = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                if (res != SQLITE_OK && res != SQLITE_BUSY)
                    DatabaseTable::warning("background checkpoint", res);
            }
            sqlite3_close(connection);
        }
        background_checkpoints().queued = false;
    }

private:
    std::string path_;
};

// The connection's commit hook in place of its own checkpoints.
int on_commit_to_log(void *, sqlite3 *, const char *, int pages) noexcept {
    return ORV_GUARDED(SQLITE_OK, {
        BackgroundCheckpoints &state = background_checkpoints();
        if (pages >= state.pages && !state.queued.exchange(true))
            checkpoint_workers().enqueue(std::make_shared<CheckpointJob>(state.path));
        return SQLITE_OK;
    });
}

// Gives the connection its own checkpoints back when the last holder goes.
struct CheckpointHolder {
    ~CheckpointHolder() {
        BackgroundCheckpoints &state = background_checkpoints();
        if (state.holders == 0 || --state.holders > 0)
            return;
        if (DatabaseTable::db != nullptr && connection_serial.load() == state.serial)
            sqlite3_wal_autocheckpoint(DatabaseTable::db, state.pages);
    }
};

// The page cache held larger (DatabaseTable::hold_page_cache).
struct HeldPageCache {
    // The connection it was set for, and the connection's own size as
    // "PRAGMA cache_size" gives it, set again when the last holder goes.
    uint64_t serial = 0;
    int64_t own_size = 0;
    int holders = 0;
};

HeldPageCache &held_page_cache() {
    static auto *state = new HeldPageCache();
    return *state;
}

struct PageCacheHolder {
    ~PageCacheHolder() {
        HeldPageCache &state = held_page_cache();
        if (state.holders == 0 || --state.holders > 0)
            return;
        if (DatabaseTable::db != nullptr && connection_serial.load() == state.serial)
            sqlite3_exec(DatabaseTable::db, ("PRAGMA cache_size=" + std::to_string(state.own_size)).c_str(), nullptr,
                         nullptr, nullptr);
    }
};

} // namespace

std::shared_ptr<void> DatabaseTable::hold_page_cache(int kib) {
    HeldPageCache &state = held_page_cache();
    if (db == nullptr)
        return nullptr;
    if (state.serial != connection_serial.load())
        state.holders = 0;
    if (state.holders > 0) {
        state.holders++;
        return std::make_shared<PageCacheHolder>();
    }
    // A positive size counts pages, a negative one kibibytes.
    int64_t size = 0, page_size = 0;
    if (!try_read_integer("PRAGMA cache_size", size) || !try_read_integer("PRAGMA page_size", page_size))
        return nullptr;
    const int64_t own_kib = size < 0 ? -size : size * page_size / 1024;
    if (own_kib >= kib)
        return nullptr;
    if (sqlite3_exec(db, ("PRAGMA cache_size=" + std::to_string(-kib)).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    state.serial = connection_serial.load();
    state.own_size = size;
    state.holders = 1;
    return std::make_shared<PageCacheHolder>();
}

std::shared_ptr<void> DatabaseTable::checkpoint_in_background() {
    BackgroundCheckpoints &state = background_checkpoints();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(catalogue_mutex);
        path = catalogue_path;
    }
    if (db == nullptr || path.empty())
        return nullptr;
    if (state.serial != connection_serial.load())
        state.holders = 0;
    if (state.holders > 0) {
        state.holders++;
        return std::make_shared<CheckpointHolder>();
    }
    int pages = 0;
    {
        SqliteStatement stmt = prepare("PRAGMA wal_autocheckpoint");
        if (stmt.step() == SQLITE_ROW)
            pages = stmt.column_int(0);
    }
    // A connection that does not checkpoint by itself is left as it is.
    if (pages <= 0)
        return nullptr;
    state.serial = connection_serial.load();
    state.path = path;
    state.pages = pages;
    state.holders = 1;
    sqlite3_wal_hook(db, on_commit_to_log, nullptr);
    return std::make_shared<CheckpointHolder>();
}

bool DatabaseTable::checkpoint() {
    if (db == nullptr)
        return false;
    std::lock_guard<std::mutex> no_background_checkpoint(background_checkpoint_mutex);
    // A checkpoint waits for other programs' readers too; it is not worth a
    // longer wait than a worker's, and its caller goes on without it.
    BusyWaitLimit limit(BUSY_WORKER_TIMEOUT_MS);

    sqlite3_stmt *raw = nullptr;
    int res = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &raw, nullptr);
    SqliteStatement stmt(raw);
    if (res != SQLITE_OK) {
        LOG_WARNING("Unable to checkpoint database: %d", res);
        return false;
    }
    res = stmt.step();
    if (res != SQLITE_ROW) {
        LOG_WARNING("Unable to checkpoint database: %d", res);
        return false;
    }
    // The row reads (busy, frames in the log, frames copied). A blocked checkpoint
    // or one that left frames behind has not put every change into the main file.
    const int busy = stmt.column_int(0);
    const int64_t log_frames = stmt.column_int64(1);
    const int64_t copied_frames = stmt.column_int64(2);
    if (busy != 0 || log_frames != copied_frames) {
        LOG_WARNING("Unable to checkpoint database: %d", SQLITE_BUSY);
        return false;
    }
    return true;
}

// ---- Failure paths ----

void DatabaseTable::fatal(const std::string &op, int res) {
    // A damaged file would end every start at the same statement: it is marked,
    // so that the next open checks it and sets it aside.
    if (mark_if_damaged(res)) {
        if (DamageHandler handler = damage_handler.load()) {
            LOG_WARNING("%s: [%d] %s", op.c_str(), res, errmsg());
            handler();
        }
        LOG_ERROR("%s: [%d] %s\n%s", op.c_str(), res, errmsg(),
                  _("The photo library was found damaged. It will be checked at the next start, and set aside if "
                    "the check confirms the damage."));
    } else {
        LOG_ERROR("%s: [%d] %s", op.c_str(), res, errmsg());
    }
    std::abort();
}

std::atomic<bool> DatabaseTable::busy_waiting{false};

void DatabaseTable::end_busy_wait() {
    if (!busy_waiting.load(std::memory_order_relaxed) || !is_main_thread())
        return;
    busy_wait.waiting = false;
    busy_waiting.store(false, std::memory_order_relaxed);
    AppWindow::end_library_in_use();
}

DatabaseTable::BusyWaitLimit::BusyWaitLimit(int limit_ms) : previous_ms_(busy_wait_limit_ms) {
    busy_wait_limit_ms = std::max(limit_ms, 0);
}

DatabaseTable::BusyWaitLimit::~BusyWaitLimit() {
    busy_wait_limit_ms = previous_ms_;
}

void DatabaseTable::set_damage_handler(DamageHandler handler) {
    damage_handler.store(handler);
}

void DatabaseTable::warning(const std::string &op, int res) {
    mark_if_damaged(res);
    LOG_WARNING("%s: [%d] %s", op.c_str(), res, errmsg());
}

void DatabaseTable::throw_error(const std::string &method, int res) {
    if (res == SQLITE_OK || res == SQLITE_ROW || res == SQLITE_DONE)
        return;
    mark_if_damaged(res);
    DatabaseError::Code code;
    switch (res) {
    case SQLITE_ABORT:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
        code = DatabaseError::ABORT;
        break;
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
    case SQLITE_FORMAT:
    case SQLITE_NOTADB:
        code = DatabaseError::BACKING;
        break;
    case SQLITE_NOMEM:
        code = DatabaseError::MEMORY;
        break;
    case SQLITE_FULL:
    case SQLITE_EMPTY:
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_RANGE:
        code = DatabaseError::LIMITS;
        break;
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
        code = DatabaseError::TYPESPEC;
        break;
    default:
        code = DatabaseError::ERROR;
        break;
    }
    // SQLite may free its message at the next call on the connection, which
    // another thread may make as soon as the connection's mutex is free: the
    // text is copied while holding it.
    std::string message;
    {
        sqlite3_mutex *mutex = db ? sqlite3_db_mutex(db) : nullptr;
        sqlite3_mutex_enter(mutex);
        message = printf_text("(%s) [%d] - %s", method.c_str(), res, errmsg());
        sqlite3_mutex_leave(mutex);
    }
    throw DatabaseError(code, message);
}

// ---- Schema probes and migrations ----

SqliteStatement DatabaseTable::try_prepare(const std::string &sql, int &res) {
    res = SQLITE_OK;
    if (sqlite3_stmt *kept = statement_cache().take(sql))
        return SqliteStatement(kept);
    sqlite3_stmt *stmt = nullptr;
    res = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    end_busy_wait();
    if (res == SQLITE_OK && stmt != nullptr)
        statement_cache().made(stmt, sql, connection_serial.load());
    return SqliteStatement(stmt);
}

bool DatabaseTable::try_read_integer(const std::string &sql, int64_t &value) {
    int res = SQLITE_OK;
    SqliteStatement stmt = try_prepare(sql, res);
    if (res != SQLITE_OK || stmt.step() != SQLITE_ROW)
        return false;
    value = stmt.column_int64(0);
    return true;
}

bool DatabaseTable::read_outside_versions(int64_t &data_version, int64_t &schema_version) {
    return try_read_integer("PRAGMA main.data_version", data_version) &&
           try_read_integer("PRAGMA main.schema_version", schema_version);
}

SqliteStatement DatabaseTable::prepare(const std::string &sql) {
    int res = SQLITE_OK;
    SqliteStatement stmt = try_prepare(sql, res);
    mark_if_damaged(res);
    SQLITE_OK_OR_DIE(res);
    return stmt;
}

bool DatabaseTable::has_table(const std::string &table_name) {
    SqliteStatement stmt = prepare(printf_text("PRAGMA table_info(%s)", table_name.c_str()));
    return stmt.step() != SQLITE_DONE;
}

bool DatabaseTable::has_column(const std::string &table_name, const std::string &column_name) {
    SqliteStatement stmt = prepare(printf_text("PRAGMA table_info(%s)", table_name.c_str()));
    for (;;) {
        const int res = stmt.step();
        if (res == SQLITE_DONE)
            return false;
        if (res != SQLITE_ROW)
            fatal(printf_text("has_column %s", table_name.c_str()), res);
        const unsigned char *name = sqlite3_column_text(stmt.get(), 1);
        if (name != nullptr && column_name == reinterpret_cast<const char *>(name))
            return true;
    }
}

bool DatabaseTable::add_column(const std::string &table_name, const std::string &column_name,
                               const std::string &column_constraints) {
    const std::string sql = printf_text("ALTER TABLE %s ADD COLUMN %s %s", table_name.c_str(), column_name.c_str(),
                                        column_constraints.c_str());
    // SQLite checks the new column (a name taken already, a bad constraint) when it
    // prepares the statement: that is a failed addition, not a broken statement.
    sqlite3_stmt *raw = nullptr;
    int res = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    SqliteStatement stmt(raw);
    if (res == SQLITE_OK)
        res = stmt.step();
    if (res != SQLITE_DONE) {
        mark_if_damaged(res);
        LOG_CRITICAL("Unable to add column %s %s %s: (%d) %s", table_name.c_str(), column_name.c_str(),
                     column_constraints.c_str(), res, errmsg());
        return false;
    }
    return true;
}

bool DatabaseTable::ensure_column(const std::string &table_name, const std::string &column_name,
                                  const std::string &column_constraints, const std::string &upgrade_msg) {
    if (has_table(table_name) && !has_column(table_name, column_name)) {
        LOG_MESSAGE("%s", upgrade_msg.c_str());
        return add_column(table_name, column_name, column_constraints);
    }
    return true;
}

// ---- Transactions ----

void DatabaseTable::begin_transaction() {
    if (transaction_depth++ == 0) {
        const int res = sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
        end_busy_wait();
        SQLITE_OK_OR_DIE(res);
    }
}

void DatabaseTable::commit_transaction() {
    if (G_UNLIKELY(!(transaction_depth > 0)))
        internal_check_failed(__FILE__, __LINE__, G_STRFUNC, "in_transaction > 0");
    if (transaction_depth > 1) {
        transaction_depth--;
        return;
    }
    const int res = sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    end_busy_wait();
    if (res != SQLITE_OK)
        throw_error("commit_transaction", res);
    transaction_depth = 0;
}

void DatabaseTable::rollback_transaction() {
    if (G_UNLIKELY(!(transaction_depth > 0)))
        internal_check_failed(__FILE__, __LINE__, G_STRFUNC, "in_transaction > 0");
    if (--transaction_depth > 0)
        return;
    const int res = sqlite3_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    end_busy_wait();
    if (res != SQLITE_OK)
        throw_error("rollback_transaction", res);
}

int DatabaseTable::in_transaction() {
    return transaction_depth;
}

void DatabaseTable::write_as_one(const std::function<void()> &writes, const std::function<void()> &on_again) {
    if (transaction_depth > 0) {
        writes();
        return;
    }
    begin_transaction();
    std::optional<DatabaseError> failure;
    try {
        writes();
    } catch (const DatabaseError &err) {
        failure = err;
    }
    // A failed statement undoes only itself, unless SQLite gave up the whole
    // transaction.
    bool kept = sqlite3_get_autocommit(db) == 0;
    if (kept) {
        try {
            commit_transaction();
        } catch (const DatabaseError &) {
            kept = false;
        }
    }
    if (kept) {
        if (failure)
            throw *failure;
        return;
    }
    try {
        rollback_transaction();
    } catch (const DatabaseError &) {
        // Nothing was left to roll back.
    }
    if (on_again)
        on_again();
    writes();
}

uint64_t DatabaseTable::get_connection_serial() {
    return connection_serial.load();
}

// ---- Table singletons ----

void DatabaseTable::ensure_created(const std::function<void()> &create) {
    std::lock_guard<std::mutex> lock(create_mutex_);
    const uint64_t current = connection_serial.load();
    if (created_for_connection_ == current)
        return;
    create();
    created_for_connection_ = current;
}

void DatabaseTable::run_create(const std::string &sql, const std::string &op) {
    SqliteStatement stmt = prepare(sql);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal(op, res);
}

// ---- Rows by id ----

void DatabaseTable::set_table_name(const std::string &table_name) {
    table_name_ = table_name;
}

bool DatabaseTable::exists_by_id(int64_t id) {
    SqliteStatement stmt = prepare(printf_text("SELECT id FROM %s WHERE id=?", table_name_.c_str()));
    stmt.bind_int64(1, id);
    const int res = stmt.step();
    if (res != SQLITE_ROW && res != SQLITE_DONE)
        fatal(printf_text("exists_by_id [%" G_GINT64_FORMAT "] %s", id, table_name_.c_str()), res);
    return res == SQLITE_ROW;
}

bool DatabaseTable::select_by_id(int64_t id, const std::string &columns, SqliteStatement *out) {
    SqliteStatement stmt = prepare(printf_text("SELECT %s FROM %s WHERE id=?", columns.c_str(), table_name_.c_str()));
    stmt.bind_int64(1, id);
    const int res = stmt.step();
    if (res != SQLITE_ROW && res != SQLITE_DONE)
        fatal(printf_text("select_by_id [%" G_GINT64_FORMAT "] %s %s", id, table_name_.c_str(), columns.c_str()), res);
    if (out != nullptr)
        *out = std::move(stmt);
    return res == SQLITE_ROW;
}

void DatabaseTable::delete_by_id(int64_t id) {
    SqliteStatement stmt = prepare(printf_text("DELETE FROM %s WHERE id=?", table_name_.c_str()));
    stmt.bind_int64(1, id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error(printf_text("%s.remove", table_name_.c_str()), res);
}

int32_t DatabaseTable::get_row_count() {
    // The id is the row's INTEGER PRIMARY KEY, never null: counting rows counts the
    // ids, and a count of rows is taken from the b-tree without reading each row
    // (a large catalogue's start counts its photos before the load).
    SqliteStatement stmt = prepare(printf_text("SELECT COUNT(*) AS RowCount FROM %s", table_name_.c_str()));
    const int res = stmt.step();
    if (res != SQLITE_ROW) {
        mark_if_damaged(res);
        LOG_CRITICAL("Unable to retrieve row count on %s: (%d) %s", table_name_.c_str(), res, errmsg());
        return 0;
    }
    return stmt.column_int(0);
}

SqliteStatement DatabaseTable::prepare_update_by_id(int64_t id, const std::string &column) {
    // Asked once per row of a batch: the text is put together without a format.
    SqliteStatement stmt = prepare("UPDATE " + table_name_ + " SET " + column + "=? WHERE id=?");
    stmt.bind_int64(2, id);
    return stmt;
}

bool DatabaseTable::execute_update_by_id(SqliteStatement &stmt) {
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("execute_update_by_id", res);
    return true;
}

bool DatabaseTable::update_int64_by_id(int64_t id, const std::string &column, int64_t value) {
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_int64(1, value);
    return execute_update_by_id(stmt);
}

bool DatabaseTable::update_int_by_id(int64_t id, const std::string &column, int32_t value) {
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_int(1, value);
    return execute_update_by_id(stmt);
}

bool DatabaseTable::update_text_by_id(int64_t id, const std::string &column, const char *text) {
    CHECK_OR_RETURN_VAL(text != NULL, false);
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_text(1, text);
    return execute_update_by_id(stmt);
}

void DatabaseTable::update_int64_by_id_2(int64_t id, const std::string &column, int64_t value) {
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_int64(1, value);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error(printf_text("DatabaseTable.update_int64_by_id_2 %s.%s", table_name_.c_str(), column.c_str()), res);
}

void DatabaseTable::update_int_by_id_2(int64_t id, const std::string &column, int32_t value) {
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_int(1, value);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error(printf_text("DatabaseTable.update_int_by_id_2 %s.%s", table_name_.c_str(), column.c_str()), res);
}

void DatabaseTable::update_text_by_id_2(int64_t id, const std::string &column, const char *text) {
    CHECK_OR_RETURN(text != NULL);
    SqliteStatement stmt = prepare_update_by_id(id, column);
    stmt.bind_text(1, text);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error(printf_text("DatabaseTable.update_text_by_id_2 %s.%s", table_name_.c_str(), column.c_str()), res);
}
