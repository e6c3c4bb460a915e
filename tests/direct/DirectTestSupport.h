// What the direct-mode suites share: a private X server, a folder of the test's
// home with image files made by the test, the direct unit chain started over an
// in-memory catalogue for one of them, and answering the window's dialogs in
// turn (questions, the export dialog, the file chooser) from a timer.
#pragma once

#include "support/TestPaths.h"
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/dialog.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "Resources.h"
#include "UnitChain.h"
#include "db/Db.h"
#include "direct/Direct.h"
#include "direct/DirectPhoto.h"
#include "support/DialogAnswer.h"
#include "support/TestSupport.h"

namespace directtest {

class DirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        Resources::init();
        folder_ = orvtest::TempHome::current()->path() + "/pics";
        g_mkdir_with_parents(folder_.c_str(), 0700);
    }
    void TearDown() override {
        if (started_)
            unit_chain::direct_app_terminate();
        Resources::terminate();
    }

    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    std::string image(const std::string &name, int width = 120, int height = 80, const std::string &format = "jpeg",
                      guint32 rgb = 0x336699) {
        return orvtest::make_image_file(path(name), width, height, format, rgb);
    }
    // The direct units over an in-memory catalogue, for the file.
    void start(const std::string &file) {
        direct::preconfigure(Gio::File::create_for_path(file));
        db::preconfigure(Glib::RefPtr<Gio::File>());
        unit_chain::direct_app_init();
        started_ = true;
    }
    // Waits until the folder's discovery has added every photo.
    bool wait_for_photos(int count) {
        return orvtest::pump_until([&] { return direct_photo_global && direct_photo_global->get_count() == count; },
                                   std::chrono::seconds(60));
    }
    std::shared_ptr<DirectPhoto> photo_of(const std::string &name) const {
        return direct_photo_global->get_file_source(Gio::File::create_for_path(path(name)));
    }

    std::string folder_;
    bool started_ = false;
};

// One answer of a sequence: which window it is for, and what to do with it (the
// response, or none to look again at the next tick).
struct Answer {
    std::function<bool(GtkWidget *)> matches;
    std::function<std::optional<int>(GtkWidget *)> act;
};

inline bool is_message_dialog(GtkWidget *w) {
    return GTK_IS_MESSAGE_DIALOG(w);
}
inline bool is_file_chooser(GtkWidget *w) {
    return GTK_IS_FILE_CHOOSER_DIALOG(w);
}
inline bool is_export_dialog(GtkWidget *w) {
    return GTK_IS_DIALOG(w) && !GTK_IS_MESSAGE_DIALOG(w) && !GTK_IS_FILE_CHOOSER_DIALOG(w);
}

// A message dialog answered with the response, its contents kept in *seen.
inline Answer question(int response, orvtest::SeenDialog *seen = nullptr) {
    return {is_message_dialog, [response, seen](GtkWidget *w) -> std::optional<int> {
                if (seen)
                    *seen = orvtest::read_dialog(w);
                return response;
            }};
}
inline Answer export_dialog(int response) {
    return {is_export_dialog, [response](GtkWidget *) -> std::optional<int> { return response; }};
}
// The file chooser, given the folder and name, answered once it has had ten ticks
// to take them.
inline Answer chooser(int response, const std::string &folder = "", const std::string &name = "") {
    auto ticks = std::make_shared<int>(0);
    return {is_file_chooser, [=](GtkWidget *w) -> std::optional<int> {
                if ((*ticks)++ == 0) {
                    if (!folder.empty())
                        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w), folder.c_str());
                    if (!name.empty())
                        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w), name.c_str());
                }
                if (*ticks < 10)
                    return std::nullopt;
                return response;
            }};
}

// Answers the windows in turn, each once the one before has gone; *answered
// counts the answers given. The timer ends after the last one.
class Answers {
public:
    explicit Answers(std::vector<Answer> answers) : answers_(std::move(answers)) {
        id_ = g_timeout_add(30, &Answers::tick, this);
    }
    ~Answers() {
        if (id_ != 0)
            g_source_remove(id_);
        forget_last();
    }
    int answered() const { return answered_; }

private:
    static gboolean tick(gpointer data) {
        auto *self = static_cast<Answers *>(data);
        // The window answered last may stay while one it opened is answered (the
        // file chooser's question before it replaces a file).
        const bool last_visible = self->last_ != nullptr && gtk_widget_get_visible(self->last_);
        if (!last_visible)
            self->forget_last();
        if (self->answered_ >= static_cast<int>(self->answers_.size())) {
            if (last_visible)
                return TRUE;
            self->id_ = 0;
            return FALSE;
        }
        Answer &answer = self->answers_[self->answered_];
        GtkWidget *found = nullptr;
        GList *toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next)
            if (GTK_WIDGET(l->data) != self->last_ && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                answer.matches(GTK_WIDGET(l->data)))
                found = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        if (found == nullptr)
            return TRUE;
        self->forget_last();
        std::optional<int> response = answer.act(found);
        if (!response)
            return TRUE;
        ++self->answered_;
        self->last_ = found;
        g_object_add_weak_pointer(G_OBJECT(found), reinterpret_cast<gpointer *>(&self->last_));
        gtk_dialog_response(GTK_DIALOG(found), *response);
        return TRUE;
    }
    void forget_last() {
        if (last_ != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(last_), reinterpret_cast<gpointer *>(&last_));
        last_ = nullptr;
    }

    std::vector<Answer> answers_;
    int answered_ = 0;
    GtkWidget *last_ = nullptr;
    guint id_ = 0;
};

inline mode_t mode_of(const std::string &file) {
    struct stat info {};
    stat(file.c_str(), &info);
    return info.st_mode & 0777;
}

} // namespace directtest
