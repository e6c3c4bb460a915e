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

// The timers answer_next started; those still waiting when a test ends are
// removed then, so that none answers a later test's dialog into this one's state.
std::vector<unsigned> &pending_answers();

// Answers the next visible dialog of type T from a timer: act reads and changes
// it and gives the response. Returns the timer's source id.
template <class T> unsigned answer_next(std::function<int(T &)> act) {
    auto *held = new std::function<int(T &)>(std::move(act));
    const unsigned id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            T *found = nullptr;
            GList *toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next) {
                Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
                if (auto *dialog = dynamic_cast<T *>(base); dialog && dialog->get_visible())
                    found = dialog;
            }
            g_list_free(toplevels);
            if (found == nullptr)
                return TRUE;
            found->response((*static_cast<std::function<int(T &)> *>(data))(*found));
            return FALSE;
        },
        held, [](gpointer data) { delete static_cast<std::function<int(T &)> *>(data); });
    pending_answers().push_back(id);
    return id;
}

// The progress windows that exist (shown or hidden, not closed).
std::vector<ProgressDialog *> open_progress_dialogs();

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
