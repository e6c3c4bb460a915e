// The texts of the File menu's back-up and restore flows: the suggested file name
// and the question asked before a restore.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <ctime>

#include "Application.h"
#include "BackupManager.h"
#include "PageTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/Time.h"

#include <glibmm/main.h>

namespace {

TEST(BackupTextTest, SuggestedNameAndRestoreQuestion) {
    const time_t now = time(nullptr);
    struct tm today = {};
    localtime_r(&now, &today);
    EXPECT_EQ(MediaPage::suggested_backup_name(), "orvantello-backup-" + format_calendar("%Y-%m-%d", today) + ".ovb");

    const std::string tail = "\n\nRestoring it replaces your current catalogue and settings. Orvantello keeps the "
                             "current catalogue as photo.db.pre-restore-<date> in its data folder. Your original "
                             "photo files are not changed.\n\nOrvantello will close now. Start it again to finish "
                             "restoring the backup.";
    BackupManifest manifest;
    manifest.created = "2026-12-19T10:00:00Z";
    manifest.app_version = "0.9";
    manifest.photo_count = 42;
    EXPECT_EQ(MediaPage::restore_question(manifest),
              "This backup was created on 2026-12-19T10:00:00Z by Orvantello 0.9 and contains 42 photos." + tail);
    manifest.photo_count = -1;
    EXPECT_EQ(MediaPage::restore_question(manifest),
              "This backup was created on 2026-12-19T10:00:00Z by Orvantello 0.9." + tail);
}

} // namespace
