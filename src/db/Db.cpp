#include "db/Db.h"

#include <cstdlib>

#include "Debug.h"
#include "db/DatabaseTable.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "db/LabelScanTable.h"
#include "db/PersonTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/SearchRejectionTable.h"
#include "db/VersionTable.h"

static constexpr const char LOG_PREFIX[] = "Db";

namespace {

std::optional<std::string> db_filename;

[[noreturn]] void internal_check_failed(const char *file, int line, const char *func, const char *expr) {
    g_assertion_message_expr(nullptr, file, line, func, expr);
    std::abort();
}

enum class StepKind {
    // The table must exist: a missing one fails the addition.
    ALWAYS,
    // Skipped without a word when the table does not exist.
    IF_TABLE_EXISTS,
    // Through DatabaseTable::ensure_column, which also skips a missing table.
    ENSURE,
};

struct ColumnStep {
    const char *table;
    const char *column;
    const char *constraints;
    StepKind kind;
};

// The columns that later schema versions introduced, in the order they came.
constexpr ColumnStep COLUMN_STEPS[] = {
    {"PhotoTable", "flags", "INTEGER DEFAULT 0", StepKind::ALWAYS},
    {"PhotoTable", "file_format", "INTEGER DEFAULT 0", StepKind::ALWAYS},
    {"PhotoTable", "title", "TEXT", StepKind::ALWAYS},
    {"PhotoTable", "backlinks", "TEXT", StepKind::ALWAYS},
    {"PhotoTable", "time_reimported", "INTEGER", StepKind::ALWAYS},
    {"PhotoTable", "editable_id", "INTEGER DEFAULT -1", StepKind::ALWAYS},
    {"PhotoTable", "rating", "INTEGER DEFAULT 0", StepKind::ALWAYS},
    // Every photo of an upgraded catalogue still has its metadata to be written.
    {"PhotoTable", "metadata_dirty", "INTEGER DEFAULT 1", StepKind::ALWAYS},
    {"VideoTable", "flags", "INTEGER DEFAULT 0", StepKind::IF_TABLE_EXISTS},
    // The event table reads the integer 0 of old rows as "no source id yet".
    {"EventTable", "primary_source_id", "INTEGER DEFAULT 0", StepKind::ALWAYS},
    {"TombstoneTable", "reason", "INTEGER DEFAULT 0", StepKind::ENSURE},
    {"PhotoTable", "ocr_text", "TEXT", StepKind::ENSURE},
};

// True when the step is done (the column is there, or the table is absent and
// may be).
bool run_column_step(const ColumnStep &step) {
    const std::string message = std::string("upgrade_database: adding ") + step.column + " column to " + step.table;
    switch (step.kind) {
    case StepKind::ENSURE:
        return DatabaseTable::ensure_column(step.table, step.column, step.constraints, message);
    case StepKind::IF_TABLE_EXISTS:
        if (!DatabaseTable::has_table(step.table))
            return true;
        break;
    case StepKind::ALWAYS:
        break;
    }
    if (DatabaseTable::has_column(step.table, step.column))
        return true;
    LOG_MESSAGE("%s", message.c_str());
    return DatabaseTable::add_column(step.table, step.column, step.constraints);
}

} // namespace

GType db_verify_result::get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {0, "DB_VERIFY_RESULT_OK", "ok"},
            {1, "DB_VERIFY_RESULT_FUTURE_VERSION", "future-version"},
            {2, "DB_VERIFY_RESULT_UPGRADE_ERROR", "upgrade-error"},
            {3, "DB_VERIFY_RESULT_NO_UPGRADE_AVAILABLE", "no-upgrade-available"},
            {0, nullptr, nullptr},
        };
        GType registered = g_enum_register_static("DbVerifyResult", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

const char *db_verify_result::to_string(DbVerifyResult result) {
    switch (result) {
    case DbVerifyResult::OK:
        return "DB_VERIFY_RESULT_OK";
    case DbVerifyResult::FUTURE_VERSION:
        return "DB_VERIFY_RESULT_FUTURE_VERSION";
    case DbVerifyResult::UPGRADE_ERROR:
        return "DB_VERIFY_RESULT_UPGRADE_ERROR";
    case DbVerifyResult::NO_UPGRADE_AVAILABLE:
        return "DB_VERIFY_RESULT_NO_UPGRADE_AVAILABLE";
    }
    return "DB_VERIFY_RESULT_UNKNOWN";
}

namespace db {

void preconfigure(const Glib::RefPtr<Gio::File> &db_file) {
    db_filename = db_file ? std::optional<std::string>(db_file->get_path()) : std::optional<std::string>(":memory:");
}

std::optional<std::string> get_filename() {
    if (!db_filename || *db_filename == ":memory:")
        return std::nullopt;
    return db_filename;
}

void init() {
    if (G_UNLIKELY(!db_filename))
        internal_check_failed(__FILE__, __LINE__, G_STRFUNC, "filename != null");
    DatabaseTable::init(db_filename->c_str());
}

void terminate() {
    DatabaseTable::terminate();
}

DbVerifyResult verify_database(std::optional<std::string> *app_version, int *schema_version) {
    VersionTable *version_table = VersionTable::get_instance();
    std::optional<std::string> stored_app_version;
    const int version = version_table->get_version(&stored_app_version);

    if (version == -1) {
        LOG_DEBUG("Creating database schema version %d for app version %s", DatabaseTable::SCHEMA_VERSION, APP_VERSION);
        version_table->set_version(DatabaseTable::SCHEMA_VERSION, APP_VERSION, std::nullopt);
        if (app_version != nullptr)
            *app_version = APP_VERSION;
        if (schema_version != nullptr)
            *schema_version = DatabaseTable::SCHEMA_VERSION;
        return DbVerifyResult::OK;
    }

    if (version >= 0)
        LOG_DEBUG("Database schema version %d created by app version %s", version,
                  stored_app_version ? stored_app_version->c_str() : "(null)");
    DbVerifyResult result;
    if (version > DatabaseTable::SCHEMA_VERSION)
        result = DbVerifyResult::FUTURE_VERSION;
    else if (version == DatabaseTable::SCHEMA_VERSION)
        result = DbVerifyResult::OK;
    else
        result = upgrade_database(version);

    if (app_version != nullptr)
        *app_version = stored_app_version;
    if (schema_version != nullptr)
        *schema_version = version;
    return result;
}

DbVerifyResult upgrade_database(int version) {
    if (G_UNLIKELY(!(version < DatabaseTable::SCHEMA_VERSION)))
        internal_check_failed(__FILE__, __LINE__, G_STRFUNC, "version < DatabaseTable.SCHEMA_VERSION");

    if (version == 1)
        return DbVerifyResult::NO_UPGRADE_AVAILABLE;

    LOG_MESSAGE("Upgrading database from schema version %d to %d", version, DatabaseTable::SCHEMA_VERSION);

    // No transaction: each added column stays, so that an upgrade that stops
    // half-way resumes at the first missing column on the next start.
    for (const ColumnStep &step : COLUMN_STEPS) {
        if (!run_column_step(step))
            return DbVerifyResult::UPGRADE_ERROR;
    }

    // The analysis tables with their indexes and their own column migrations;
    // the person table brings the face table with it.
    FaceDetectionTable::get_instance();
    FaceScanTable::get_instance();
    PersonTable::get_instance();
    FaceConstraintTable::get_instance();
    PhotoEmbeddingTable::get_instance();
    LabelScanTable::get_instance();
    SearchRejectionTable::get_instance();

    VersionTable::get_instance()->update_version(DatabaseTable::SCHEMA_VERSION, APP_VERSION);

    LOG_MESSAGE("Database upgrade to schema version %d successful", DatabaseTable::SCHEMA_VERSION);
    return DbVerifyResult::OK;
}

} // namespace db
