// The kinds of outcome of an imported file: their texts, the abort kinds, and the
// kind each file error maps to.
#include <gio/gio.h>
#include <giomm/error.h>
#include <glibmm/fileutils.h>
#include <gtest/gtest.h>

#include "BatchImport.h"
#include "db/DatabaseTable.h"

// Pins down how an import outcome is worded, which outcomes count as aborts, and which outcome a
// Glib::Error is turned into. The first test checks single texts and then casts the numbers 0 to
// 12 to the enum, so it leans on the enumerators' numeric values. The second runs a table of error
// domains and codes through one conversion. The errors are built by hand, and the two tests share
// no state.
TEST(ImportResultTest, TextsNamesAndAborts) {
    EXPECT_EQ(import_result::to_string(ImportResult::SUCCESS), "Success");
    EXPECT_EQ(import_result::to_string(ImportResult::DECODE_ERROR), "Unable to decode file");
    EXPECT_EQ(import_result::to_string(ImportResult::PHOTO_EXISTS), "File already exists in database");
    EXPECT_EQ(import_result::to_string(ImportResult::FILE_WRITE_ERROR), "File write error");
    // A number beyond the range walked below still gets a text, and the text carries the number
    // with its sign.
    EXPECT_EQ(import_result::to_string(static_cast<ImportResult>(13)), "Imported failed (13)");
    EXPECT_EQ(import_result::to_string(static_cast<ImportResult>(-1)), "Imported failed (-1)");
    EXPECT_STREQ(import_result::get_name(ImportResult::NOT_AN_IMAGE), "IMPORT_RESULT_NOT_AN_IMAGE");
    EXPECT_STREQ(import_result::get_nick(ImportResult::UNSUPPORTED_FORMAT), "unsupported-format");
    EXPECT_STREQ(import_result::get_nick(ImportResult::CAMERA_ERROR), "camera-error");

    // An enumerator added after 12 is not visited until this bound is raised.
    for (int value = 0; value <= 12; value++) {
        const auto result = static_cast<ImportResult>(value);
        // For DISK_FULL both predicates hold, for USER_ABORT is_abort alone, for SUCCESS neither.
        const bool nonuser = result == ImportResult::DISK_FAILURE || result == ImportResult::DISK_FULL;
        EXPECT_EQ(import_result::is_nonuser_abort(result), nonuser) << value;
        EXPECT_EQ(import_result::is_abort(result), nonuser || result == ImportResult::USER_ABORT) << value;
    }
}

TEST(ImportResultTest, FileErrorsMapToTheirKinds) {
    struct Case {
        // GLib error codes are unique within their domain only, so a case needs both parts.
        GQuark domain;
        int code;
        ImportResult expected;
    };
    const Case cases[] = {
        {G_FILE_ERROR, G_FILE_ERROR_NOSPC, ImportResult::DISK_FULL},
        {G_FILE_ERROR, G_FILE_ERROR_IO, ImportResult::DISK_FAILURE},
        {G_FILE_ERROR, G_FILE_ERROR_ISDIR, ImportResult::NOT_A_FILE},
        {G_FILE_ERROR, G_FILE_ERROR_ACCES, ImportResult::FILE_WRITE_ERROR},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, ImportResult::FILE_ERROR},
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, ImportResult::DISK_FULL},
        {G_IO_ERROR, G_IO_ERROR_FAILED, ImportResult::DISK_FAILURE},
        {G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, ImportResult::NOT_A_FILE},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, ImportResult::USER_ABORT},
        {G_IO_ERROR, G_IO_ERROR_READ_ONLY, ImportResult::FILE_WRITE_ERROR},
        // Permission denied on the input/output side is singled out nowhere.
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, ImportResult::FILE_ERROR},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, ImportResult::FILE_ERROR},
        {DatabaseError::quark(), DatabaseError::ERROR, ImportResult::DECODE_ERROR},
        {g_quark_from_static_string("unrelated-quark"), 3, ImportResult::DECODE_ERROR},
    };
    for (const Case &c : cases) {
        const Glib::Error error(c.domain, c.code, "failed");
        // DECODE_ERROR is the fallback handed in. No G_FILE_ERROR or G_IO_ERROR row expects it, so
        // getting it back means the domain was not one that is mapped.
        EXPECT_EQ(import_result::convert_error(error, ImportResult::DECODE_ERROR), c.expected)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
}
