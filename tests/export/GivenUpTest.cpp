// A temporary file that cannot be claimed: that item and the rest are given up, the
// user is told once, and the export completes exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppDirs.h"
#include "Orientation.h"
#include "export/ExportTestSupport.h"

using namespace exporttest;

namespace {

TEST_F(ExportTest, AnUnclaimableTemporaryFileEndsTheExportOnce) {
    // Forks a child that shows dialogs on the X connection this process opened.
    ORVTEST_RUN_ALONE();
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/a.jpg", "in/b.jpg"});
    // Turned, they need a rendering: each would claim a temporary file.
    for (const auto &photo : photos)
        photo->rotate(Rotation::CLOCKWISE);
    // Root ignores modes: the folder is made read-only for the user nobody.
    orvtest::ChildResult child = orvtest::run_as_nobody([&] {
        const std::string temp = AppDirs::get_temp_dir()->get_path();
        if (chmod(temp.c_str(), 0500) != 0)
            return 2;
        DialogAnswerer answerer(Gtk::RESPONSE_OK);
        const Recorded recorded = run(Exporter::create_for_temp_file(media_of(photos), Scaling::for_original(),
                                                                     ExportFormatParameters::current(), true));
        if (recorded.completions != 1 || !recorded.completed_before_return || !recorded.exported.empty())
            return 3;
        if (answerer.count() != 1 ||
            answerer.first().text.find("Unable to generate a temporary file for a.jpg: ") == std::string::npos)
            return 4;
        return ::testing::Test::HasFailure() ? 5 : 0;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

} // namespace
