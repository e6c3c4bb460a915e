// What the people page suites share: the library window in a forked child (the
// people unit is not started: its start-up clustering would group the test's
// unassigned faces); library photos over real JPEG files of a grey
// background with one coloured square per face box (their thumbnails made, so
// that the previews the crops come from exist); persons and detections written
// through the tables; the icon theme chosen by a test gtkrc; and timers that
// answer the people dialogs.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandManager.h"
#include "Config.h"
#include "Dialogs.h"
#include "LibraryMonitor.h"
#include "Photo.h"
#include "ThumbnailCache.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "library/LibraryTestSupport.h"
#include "people/People.h"

namespace peoplepagestest {

// A face box in fractions of the image, with the colour drawn into it.
struct FaceBox {
    double x, y, w, h;
    guint32 rgb = 0xff0000;
    double confidence = 0.9;
};

class PeoplePagesTest : public librarytest::LibraryTest {
protected:
    // The icon theme the test gtkrc names: "Adwaita" has "avatar-default",
    // "hicolor" has not.
    virtual const char *icon_theme() const { return "Adwaita"; }

    void SetUp() override {
        // GTK reads the gtkrc when it starts, in the set-up below.
        const std::string rc = orvtest::make_temp_dir("gtkrc") + "/gtkrc";
        std::ofstream(rc) << "gtk-icon-theme-name = \"" << icon_theme() << "\"\n";
        setenv("GTK2_RC_FILES", rc.c_str(), 1);
        LibraryTest::SetUp();
        if (IsSkipped())
            return;
    }

    // The body runs with the window made after the units started.
    void with_people_window(const std::function<void(LibraryWindow &)> &body) {
        ThumbnailCache::init();
        Tombstone::init();
        start();
        LibraryMonitorPool::terminate();
        MetadataWriter::init();
        library::init();
        make_thumbnails();
        {
            std::unique_ptr<LibraryWindow> window = LibraryWindow::create();
            window->show_all();
            orvtest::pump_pending();
            body(*window);
        }
        orvtest::pump_pending();
    }

    // A stored photo over a grey JPEG of its own with a coloured square in each box.
    PhotoRow face_photo(const std::vector<FaceBox> &boxes, int width = 1440, int height = 960) {
        const std::string file = path("face" + std::to_string(++photos_) + ".jpg");
        Glib::RefPtr<Gdk::Pixbuf> image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        image->fill(0x808080ff);
        for (const FaceBox &box : boxes) {
            const int x = static_cast<int>(box.x * width);
            const int y = static_cast<int>(box.y * height);
            const int w = std::min(width - x, static_cast<int>(box.w * width));
            const int h = std::min(height - y, static_cast<int>(box.h * height));
            Gdk::Pixbuf::create_subpixbuf(image, x, y, w, h)->fill((box.rgb << 8) | 0xff);
        }
        image->save(file, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"95"});
        PhotoRow row;
        row.master = phototest::PhotoTest::state_of(file);
        row.exposure_time = 1600000000 + photos_;
        row.import_id = ImportID(1000);
        row.md5 = "face-photo-" + std::to_string(photos_);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        return row;
    }

    // The photo's detections, one per box, each given the person (none: -1);
    // returns their ids in box order.
    static std::vector<int64_t> detect(const PhotoRow &photo, const std::vector<FaceBox> &boxes, int64_t person = -1) {
        FaceDetectionRows rows;
        for (const FaceBox &box : boxes) {
            auto row = FaceDetectionRow::create();
            row->x = box.x;
            row->y = box.y;
            row->w = box.w;
            row->h = box.h;
            row->confidence = box.confidence;
            row->embedding = {1.0, 0.0};
            row->model_id = "face-model";
            rows.push_back(row);
        }
        FaceDetectionTable *detections = FaceDetectionTable::get_instance();
        detections->replace_auto_for_photo(photo.photo_id, rows);
        std::vector<int64_t> ids;
        for (const auto &row : detections->get_for_photo(photo.photo_id))
            ids.push_back(row->id);
        if (person >= 0)
            for (int64_t id : ids)
                detections->set_person(id, person, FaceState::CONFIRMED);
        return ids;
    }

    static int64_t person(const std::optional<std::string> &name, bool hidden = false) {
        const int64_t id = PersonTable::get_instance()->create_person(name);
        if (hidden)
            PersonTable::get_instance()->set_hidden(id, true);
        return id;
    }

    // A person with one photo of one face of its own; returns the person's id.
    int64_t person_with_faces(const std::optional<std::string> &name, int faces = 1, bool hidden = false) {
        const int64_t id = person(name, hidden);
        for (int i = 0; i < faces; i++)
            detect(face_photo({{0.4, 0.4, 0.1, 0.2}}), {{0.4, 0.4, 0.1, 0.2}}, id);
        return id;
    }

    static void make_thumbnails() {
        for (const auto &object : library_photo_global->get_all())
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object))
                ThumbnailCache::import_from_source(*photo, true);
    }

    // The commands on the undo stack, counted by undoing them all.
    static int undo_all() {
        std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
        int count = 0;
        while (manager->can_undo() && manager->undo())
            count++;
        return count;
    }

    int photos_ = 0;
};

// Answers the next visible plain dialog titled so: first calls act on it (to
// choose an entry, say), then gives it the response.
inline void answer_titled(const std::string &title, int response, std::function<void(GtkDialog *)> act = {}) {
    struct Answer {
        std::string title;
        int response;
        std::function<void(GtkDialog *)> act;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto *answer = static_cast<Answer *>(data);
            GtkDialog *found = nullptr;
            GList *toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                    gtk_window_get_title(GTK_WINDOW(l->data)) != nullptr &&
                    answer->title == gtk_window_get_title(GTK_WINDOW(l->data)))
                    found = GTK_DIALOG(l->data);
            g_list_free(toplevels);
            if (found == nullptr)
                return TRUE;
            if (answer->act)
                answer->act(found);
            gtk_dialog_response(found, answer->response);
            return FALSE;
        },
        new Answer{title, response, std::move(act)}, [](gpointer data) { delete static_cast<Answer *>(data); });
}

// Answers the dialogs titled so, in turn, with the responses; one per run.
inline void answer_sequence(const std::string &title, std::vector<int> responses) {
    struct Answers {
        std::string title;
        std::vector<int> responses;
        size_t next = 0;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto *answers = static_cast<Answers *>(data);
            GList *toplevels = gtk_window_list_toplevels();
            GtkDialog *found = nullptr;
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                    gtk_window_get_title(GTK_WINDOW(l->data)) != nullptr &&
                    answers->title == gtk_window_get_title(GTK_WINDOW(l->data)))
                    found = GTK_DIALOG(l->data);
            g_list_free(toplevels);
            if (found == nullptr)
                return TRUE;
            gtk_dialog_response(found, answers->responses[answers->next++]);
            return answers->next < answers->responses.size();
        },
        new Answers{title, std::move(responses)}, [](gpointer data) { delete static_cast<Answers *>(data); });
}

// Answers the next visible one-line text dialog with the text (none: cancel).
inline void answer_text_entry(std::optional<std::string> text) {
    answer_titled("Name Person", text ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL, [text](GtkDialog *dialog) {
        Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(dialog));
        if (auto *entry_dialog = dynamic_cast<TextEntryDialog *>(base); entry_dialog && text)
            entry_dialog->get_entry()->set_text(*text);
    });
}

// The texts of the entries of the dialog's combo box, in order.
inline std::vector<std::string> combo_entries(GtkDialog *dialog) {
    std::vector<std::string> entries;
    GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(dialog)));
    for (GList *l = children; l != nullptr; l = l->next) {
        if (!GTK_IS_COMBO_BOX(l->data))
            continue;
        GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(l->data));
        GtkTreeIter iter;
        for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
             more = gtk_tree_model_iter_next(model, &iter)) {
            gchar *text = nullptr;
            gtk_tree_model_get(model, &iter, 0, &text, -1);
            entries.emplace_back(text != nullptr ? text : "");
            g_free(text);
        }
    }
    g_list_free(children);
    return entries;
}

// The pixel at (x, y) of a pixbuf as 0xRRGGBB.
inline guint32 rgb_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

// Whether two colours differ by at most tolerance in every channel.
inline bool near(guint32 a, guint32 b, int tolerance = 40) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

} // namespace peoplepagestest
