// Helpers of the command suites: a main window under the virtual display, library
// photos over catalogue rows (with real files where a command reads them), views
// of them, modal dialogs answered from a timer that first reads them, and the
// progress windows that are open.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Dialogs.h"
#include "media/ContainerTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"

namespace commandtest {

using orvtest::answer_next_dialog;
using orvtest::SeenDialog;

// The progress windows that exist (shown or hidden, not closed).
std::vector<ProgressDialog *> open_progress_dialogs();

// Runs the body in a forked child and fails when any of its checks failed. Windows
// that show text fill font caches for the life of the process through library
// functions without symbols, which the leak checker cannot tell from leaks; the
// child ends without the check.
void in_child(const std::function<void()> &body);

class CommandTest : public containertest::ContainerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // n library photos; with files, each over an image file of its own.
    std::vector<std::shared_ptr<LibraryPhoto>> make_photos(int n, bool with_files = false);
    static DataViewList views_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos);
    std::shared_ptr<CommandManager> manager() const { return AppWindow::get_command_manager(); }

    orvtest::TestAppWindow *window_ = nullptr;
};

} // namespace commandtest
