// The library's photo page inside the library window over a real catalogue of
// generated JPEGs: which actions it offers for which photo, its keys, trashing
// from it, exporting, sending, sharing and the desktop background through the
// code the collection pages use, the way back to the page the photo was opened
// from, a modal dialog opened by a shortcut showing the photo with its edits,
// and that none of its handlers outlives it.
#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/toggleaction.h>
#include <sys/stat.h>

#include "AppDirs.h"
#include "CommandManager.h"
#include "Config.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "OcrTextDialog.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "Rating.h"
#include "SearchFilterActions.h"
#include "Share.h"
#include "core/ViewCollection.h"
#include "db/FaceDetectionTable.h"
#include "photos/PhotoFileFormat.h"
#include "support/DialogAnswer.h"
#include "support/FileLines.h"

namespace {

using librarytest::LibraryTest;

// A page to open photos from, or to return to.
class PlainPage : public Page {
public:
    explicit PlainPage(const std::string &name) : Page(name) {}
};

class LibraryPhotoPageTest : public LibraryTest {
protected:
    // A stored photo whose master file exists.
    PhotoRow stored_real(int64_t exposure_time, guint32 rgb = 0x336699,
                         std::optional<PhotoFileFormat> format = std::nullopt) {
        const std::string file = image("real" + std::to_string(++real_made_) + ".jpg", 64, 48, "jpeg", rgb);
        PhotoRow row;
        row.master = state_of(file);
        if (format)
            row.master.file_format = *format;
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        row.md5 = "real-md5-" + std::to_string(real_made_);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        return row;
    }
    static GdkEventKey key(guint keyval, guint32 time = 0) {
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = keyval;
        event.time = time;
        return event;
    }
    static bool visible(Page &page, const char *action) {
        Glib::RefPtr<Gtk::Action> found = page.get_action(action);
        return found && found->get_visible();
    }
    static bool sensitive(Page &page, const char *action) {
        Glib::RefPtr<Gtk::Action> found = page.get_action(action);
        return found && found->get_sensitive();
    }
    int real_made_ = 0;
};

// The last visible top-level window of the gtkmm type T, or null.
template <class T> T *visible_window() {
    T *found = nullptr;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
        if (auto *window = dynamic_cast<T *>(base); window && window->get_visible())
            found = window;
    }
    g_list_free(toplevels);
    return found;
}

// Answers the next visible window of type T from a timer once it has shown for
// `ticks` rounds of 20 ms (a file chooser reads its folder first): act reads and
// changes it and gives the response.
template <class T> sigc::connection answer_window(std::function<int(T &)> act, int ticks = 1) {
    auto seen = std::make_shared<int>(0);
    return Glib::signal_timeout().connect(
        [seen, act, ticks] {
            T *window = visible_window<T>();
            if (window == nullptr || ++*seen < ticks)
                return true;
            window->response(act(*window));
            return false;
        },
        20);
}

std::string background_uri() {
    GSettings *settings = g_settings_new("org.gnome.desktop.background");
    gchar *value = g_settings_get_string(settings, "picture-uri");
    std::string result = value;
    g_free(value);
    g_object_unref(settings);
    return result;
}

TEST_F(LibraryPhotoPageTest, WhatThePageOffersFollowsTheShownPhoto) {
    const PhotoRow five = stored_real(1300000000);
    const PhotoRow rejected = stored_real(1300000100);
    const PhotoRow missing = stored(1300000200);
    const PhotoRow raw = stored_real(1300000300, 0x336699, PhotoFileFormat::RAW);
    const PhotoRow faces = stored_real(1300000400);
    const PhotoRow text = stored_real(1300000500);
    auto face = FaceDetectionRow::create();
    face->photo_id = faces.photo_id.id;
    face->embedding = {0.6, 0.8};
    face->x = face->y = 0.25;
    face->w = face->h = 0.5;
    FaceDetectionTable::get_instance()->replace_auto_for_photo(faces.photo_id, {face});
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        // The search bar hides rejected photos by default; the rejected case needs its photo in the grid.
        window.get_search_actions()->get_rating()->set_current_value(
            static_cast<int>(RatingFilter::REJECTED_OR_HIGHER));
        photo_of(five)->set_rating(Rating::FIVE);
        photo_of(rejected)->set_rating(Rating::REJECTED);
        photo_of(text)->set_ocr_text(std::string("HELLO"));
        // The library loads no RAW rows: the test joins this one itself.
        std::shared_ptr<LibraryPhoto> raw_photo = LibraryPhoto::create(raw);
        library_photo_global->add(raw_photo);
        auto photo_for = [&](const PhotoRow &row) -> std::shared_ptr<LibraryPhoto> {
            std::shared_ptr<LibraryPhoto> photo = photo_of(row);
            return photo ? photo : row.photo_id == raw.photo_id ? raw_photo : nullptr;
        };
        const struct {
            const char *what;
            PhotoRow row;
            const char *raw_editor;
            std::vector<const char *> sensitive, insensitive, visible, hidden;
        } cases[] = {
            {"rating 5",
             five,
             "",
             {"RateFour", "RateRejected", "DecreaseRating", "Flag", "SetBackground"},
             {"RateFive", "IncreaseRating", "Revert"},
             {},
             {"ShowFaceOverlay", "ShowRecognizedText", "ShowOcrOverlay", "ExternalEditRAW"}},
            {"rating -1", rejected, "", {"RateFive", "IncreaseRating"}, {"RateRejected", "DecreaseRating"}, {}, {}},
            {"file missing",
             missing,
             "",
             {},
             {"RotateClockwise", "Enhance", "Crop", "AddTags", "Rate", "IncreaseSize", "Slideshow"},
             {},
             {}},
            {"RAW without a RAW editor", raw, "", {}, {}, {}, {"ExternalEditRAW"}},
            {"RAW with a RAW editor", raw, "darktable", {}, {}, {"ExternalEditRAW"}, {}},
            {"faces", faces, "", {}, {}, {"ShowFaceOverlay"}, {"ShowRecognizedText"}},
            {"text", text, "", {}, {}, {"ShowRecognizedText", "ShowOcrOverlay"}, {"ShowFaceOverlay"}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            Config::get_instance()->set_external_raw_app(c.raw_editor);
            window.switch_to_photo_page(window.get_library_page(), photo_for(c.row));
            LibraryPhotoPage &page = *window.get_photo_page();
            ASSERT_EQ(page.get_photo(), photo_for(c.row));
            orvtest::pump_pending();
            for (const char *name : c.sensitive)
                EXPECT_TRUE(sensitive(page, name)) << name;
            for (const char *name : c.insensitive)
                EXPECT_FALSE(sensitive(page, name)) << name;
            for (const char *name : c.visible)
                EXPECT_TRUE(visible(page, name)) << name;
            for (const char *name : c.hidden)
                EXPECT_FALSE(visible(page, name)) << name;
        }

        // The text photo's recognised text opens in its dialog over the window.
        window.switch_to_photo_page(window.get_library_page(), photo_for(text));
        std::string shown;
        orvtest::answer_next_window(GTK_TYPE_DIALOG, GTK_RESPONSE_CLOSE, [&](GtkWidget *dialog) {
            shown = gtk_window_get_title(GTK_WINDOW(dialog));
            if (auto *ocr = dynamic_cast<OcrTextDialog *>(Glib::wrap(GTK_WINDOW(dialog))))
                shown += ": " + ocr->get_text_view().get_buffer()->get_text();
        });
        window.get_photo_page()->get_action("ShowRecognizedText")->activate();
        EXPECT_EQ(shown, "Recognized Text: HELLO");
    });
}

TEST_F(LibraryPhotoPageTest, KeysRateFlagRotateAndTrash) {
    const PhotoRow first = stored_real(1300000000, 0x336699);
    const PhotoRow second = stored_real(1300000100, 0x993366);
    with_window([&](LibraryWindow &window) {
        std::shared_ptr<LibraryPhoto> photo = photo_of(first);
        window.switch_to_photo_page(window.get_library_page(), photo);
        LibraryPhotoPage &page = *window.get_photo_page();
        ASSERT_EQ(page.get_photo(), photo);
        const Orientation orientation = photo->get_orientation();
        const struct {
            guint keyval;
            std::function<bool()> done;
        } keys[] = {
            {GDK_KP_9, [&] { return photo->get_rating() == Rating::REJECTED; }},
            {GDK_KP_3, [&] { return photo->get_rating() == Rating::THREE; }},
            {GDK_period, [&] { return photo->get_rating() == Rating::FOUR; }},
            {GDK_comma, [&] { return photo->get_rating() == Rating::THREE; }},
            {GDK_KP_0, [&] { return photo->get_rating() == Rating::UNRATED; }},
            {GDK_slash, [&] { return photo->is_flagged(); }},
            {GDK_bracketright, [&] { return photo->get_orientation() != orientation; }},
            {GDK_bracketleft, [&] { return photo->get_orientation() == orientation; }},
        };
        for (const auto &k : keys) {
            GdkEventKey event = key(k.keyval);
            EXPECT_TRUE(page.notify_app_key_pressed(&event)) << gdk_keyval_name(k.keyval);
            EXPECT_TRUE(k.done()) << gdk_keyval_name(k.keyval);
        }
        Glib::RefPtr<Gtk::Action> flag = page.get_action("Flag");
        ASSERT_TRUE(flag);
        EXPECT_EQ(flag->property_label().get_value(), "Remove from _Favorites");
        GdkEventKey slash = key(GDK_slash);
        page.notify_app_key_pressed(&slash);
        EXPECT_FALSE(photo->is_flagged());
        EXPECT_EQ(flag->property_label().get_value(), "_Favorite");
        GdkEventKey other = key(GDK_q);
        EXPECT_FALSE(page.notify_app_key_pressed(&other));

        // Trashing one of two shows the other; the view drops the trashed one.
        GdkEventKey del = key(GDK_Delete);
        EXPECT_TRUE(page.notify_app_key_pressed(&del));
        EXPECT_TRUE(photo->is_trashed());
        EXPECT_EQ(page.get_photo(), photo_of(second));
        EXPECT_EQ(page.get_view()->get_count(), 1);

        // Trashing the only photo: the library page comes first, then the command.
        Page *current_when_trashed = nullptr;
        sigc::connection watch = library_photo_global->signal_items_altered().connect(
            [&](const AlterationMap &) { current_when_trashed = window.get_current_page(); });
        page.notify_app_key_pressed(&del);
        watch.disconnect();
        EXPECT_TRUE(photo_of(second)->is_trashed());
        EXPECT_EQ(current_when_trashed, window.get_library_page());
        EXPECT_EQ(window.get_current_page(), window.get_library_page());
        ASSERT_TRUE(page.get_command_manager()->undo());
        EXPECT_FALSE(photo_of(second)->is_trashed());
    });
}

TEST_F(LibraryPhotoPageTest, ExportSendShareAndBackgroundActOnTheShownPhoto) {
    const PhotoRow row = stored_real(1300000000);
    const std::string out = path("out");
    g_mkdir_with_parents(out.c_str(), 0755);
    // A send-to program first on the path, recording its arguments.
    const std::string bin = path("bin");
    g_mkdir_with_parents(bin.c_str(), 0755);
    const std::string sent = path("sent.log");
    orvtest::write_file(bin + "/nautilus-sendto", "#!/bin/sh\necho \"$*\" >> '" + sent + "'\n");
    chmod((bin + "/nautilus-sendto").c_str(), 0755);
    library_monitor_ = false; // the master goes away below: only the test sees it
    with_window([&](LibraryWindow &window) {
        g_setenv("PATH", (bin + ":" + g_getenv("PATH")).c_str(), TRUE);
        DesktopIntegration::init();
        std::shared_ptr<LibraryPhoto> photo = photo_of(row);
        const std::string master = photo->get_master_file()->get_path();
        window.switch_to_photo_page(window.get_library_page(), photo);
        LibraryPhotoPage &page = *window.get_photo_page();
        ASSERT_EQ(page.get_photo(), photo);

        // Export: the export dialog titled for one photo, then the file chooser
        // with the photo's export name; the photo is written where chosen.
        std::string dialog_title;
        answer_window<ExportDialog>([&](ExportDialog &dialog) {
            dialog_title = dialog.get_title();
            return Gtk::RESPONSE_OK;
        });
        answer_window<Gtk::FileChooserDialog>(
            [&](Gtk::FileChooserDialog &chooser) {
                chooser.set_current_folder(out);
                return Gtk::RESPONSE_ACCEPT;
            },
            10);
        page.get_action("Export")->activate();
        EXPECT_EQ(dialog_title, "Export Photo");
        EXPECT_TRUE(g_file_test((out + "/real1.jpg").c_str(), G_FILE_TEST_IS_REGULAR));

        // Send To: the export dialog of sending; the unchanged photo goes as its own file.
        answer_window<ExportDialog>([&](ExportDialog &dialog) {
            dialog_title = dialog.get_title();
            return Gtk::RESPONSE_OK;
        });
        page.get_action("SendTo")->activate();
        EXPECT_EQ(dialog_title, "Send To");
        EXPECT_TRUE(orvtest::pump_until([&] { return !orvtest::read_lines(sent).empty(); }));
        EXPECT_EQ(orvtest::read_lines(sent), std::vector<std::string>{master});

        // Set as Desktop Background: a copy in the data folder becomes the picture.
        orvtest::pump_pending();
        ASSERT_TRUE(page.get_action("SetBackground")->get_sensitive());
        page.get_action("SetBackground")->activate();
        const std::string uri = background_uri();
        EXPECT_EQ(uri.rfind("file://" + AppDirs::get_data_subdir("wallpaper")->get_path() + "/", 0), 0u) << uri;

        // Share: the share dialog for the shown photo.
        page.get_action("Share")->activate();
        ASSERT_TRUE(orvtest::pump_until([] { return visible_window<ShareUI::ShareDialog>() != nullptr; }));
        visible_window<ShareUI::ShareDialog>()->response(Gtk::RESPONSE_CANCEL);
        EXPECT_TRUE(orvtest::pump_until([] { return visible_window<ShareUI::ShareDialog>() == nullptr; }));

        // A failed export is told with the chosen path.
        ASSERT_EQ(g_unlink(master.c_str()), 0);
        answer_window<ExportDialog>([](ExportDialog &) { return Gtk::RESPONSE_OK; });
        answer_window<Gtk::FileChooserDialog>(
            [&](Gtk::FileChooserDialog &chooser) {
                chooser.set_current_folder(out);
                chooser.set_current_name("gone.jpg");
                return Gtk::RESPONSE_ACCEPT;
            },
            10);
        orvtest::SeenDialog told;
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &told);
        page.get_action("Export")->activate();
        EXPECT_NE(told.text.find("Unable to export " + out + "/gone.jpg: "), std::string::npos) << told.text;
        DesktopIntegration::terminate();
    });
}

// Shift held alone shows the unedited master; Shift+Ctrl+E opens the export
// dialog even when the page never heard of Ctrl (its press handled after its
// release, on a busy main loop): the dialog's time shows the photo as edited.
TEST_F(LibraryPhotoPageTest, AModalDialogFromAShortcutShowsThePhotoWithItsEdits) {
    const PhotoRow row = stored_real(1300000000, 0x60712b);
    library_monitor_ = false; // stored rows: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        std::shared_ptr<LibraryPhoto> photo = photo_of(row);
        window.switch_to_photo_page(window.get_library_page(), photo);
        LibraryPhotoPage &page = *window.get_photo_page();
        ASSERT_EQ(page.get_photo(), photo);
        const Glib::RefPtr<Gdk::Pixbuf> unedited = page.get_unscaled_pixbuf();
        page.get_action("Enhance")->activate();
        ASSERT_TRUE(orvtest::pump_until([&] { return page.get_unscaled_pixbuf() != unedited; }));
        orvtest::pump_for(std::chrono::milliseconds(300));
        const Glib::RefPtr<Gdk::Pixbuf> edited = page.get_unscaled_pixbuf();
        ASSERT_TRUE(photo->has_transformations());

        // Shift alone: the master for comparison.
        ASSERT_NO_FATAL_FAILURE(librarytest::hold_key("Shift_L", true));
        GdkEventKey shift = key(GDK_Shift_L);
        page.notify_app_key_pressed(&shift);
        const Glib::RefPtr<Gdk::Pixbuf> master = page.get_unscaled_pixbuf();
        ASSERT_NE(master, edited);

        // While the dialog runs, the page shows the photo with its edits: the
        // pixbuf it showed before Shift, or a later fetch of the edited photo that
        // a loaded machine delivers only now, never the master.
        bool answered = false, shown_edited = false;
        answer_window<ExportDialog>([&](ExportDialog &) {
            answered = true;
            const Glib::RefPtr<Gdk::Pixbuf> shown = page.get_unscaled_pixbuf();
            shown_edited = shown && shown != master;
            return Gtk::RESPONSE_CANCEL;
        });
        GdkEventKey e = librarytest::key_press(window, GDK_E, GDK_SHIFT_MASK | GDK_CONTROL_MASK);
        gboolean handled = FALSE;
        g_signal_emit_by_name(window.gobj(), "key-press-event", &e, &handled);
        EXPECT_TRUE(answered) << "the shortcut runs the export dialog";
        EXPECT_TRUE(shown_edited);
        ASSERT_NO_FATAL_FAILURE(librarytest::hold_key("Shift_L", false));
    });
}

TEST_F(LibraryPhotoPageTest, EscapeReturnsToTheOverrideThenToTheOpeningPage) {
    const PhotoRow row = stored_real(1300000000);
    with_window([&](LibraryWindow &window) {
        std::unique_ptr<PlainPage> tag_page(Page::create<PlainPage>("tag"));
        std::unique_ptr<PlainPage> event_page(Page::create<PlainPage>("event"));
        std::unique_ptr<PlainPage> override_page(Page::create<PlainPage>("override"));
        window.show_transient_page(tag_page.get());
        window.show_transient_page(event_page.get());
        window.show_transient_page(override_page.get());
        window.switch_to_photo_page(window.get_library_page(), photo_of(row));
        LibraryPhotoPage &page = *window.get_photo_page();
        GdkEventKey escape = key(GDK_Escape);

        page.display_for_collection(window.get_library_page(), photo_of(row), nullptr, override_page.get());
        window.switch_to_page(&page);
        EXPECT_TRUE(page.notify_app_key_pressed(&escape));
        EXPECT_EQ(window.get_current_page(), override_page.get());
        window.close_transient_page(override_page.get());
        override_page.reset();
        EXPECT_EQ(page.get_return_override(), nullptr);
        window.switch_to_photo_page(window.get_library_page(), photo_of(row));
        EXPECT_TRUE(page.notify_app_key_pressed(&escape));
        EXPECT_EQ(window.get_current_page(), window.get_library_page());

        // Opened from a tag page, then from an event page: deleting the tag's page
        // leaves the way back to the event page.
        page.display_for_collection(tag_page.get(), photo_of(row));
        page.display_for_collection(event_page.get(), photo_of(row));
        window.switch_to_page(&page);
        window.close_transient_page(tag_page.get());
        tag_page.reset();
        EXPECT_EQ(page.get_controller_page(), event_page.get());
        window.switch_to_page(&page);
        EXPECT_TRUE(page.notify_app_key_pressed(&escape));
        EXPECT_EQ(window.get_current_page(), event_page.get());
        window.close_transient_page(event_page.get());
        event_page.reset();
        EXPECT_EQ(page.get_controller_page(), nullptr);
    });
}

TEST_F(LibraryPhotoPageTest, ADoubleClickReturnsOnTheRelease) {
    const PhotoRow row = stored_real(1300000000);
    with_window([&](LibraryWindow &window) {
        window.switch_to_photo_page(window.get_library_page(), photo_of(row));
        LibraryPhotoPage &page = *window.get_photo_page();
        GdkEventButton click{};
        click.type = GDK_2BUTTON_PRESS;
        click.button = 1;
        Gtk::Widget *source = page.get_event_source();
        ASSERT_NE(source, nullptr);
        click.window = source->get_window()->gobj();
        gtk_widget_event(source->gobj(), reinterpret_cast<GdkEvent *>(&click));
        EXPECT_EQ(window.get_current_page(), &page) << "not before the release";
        GdkEventButton release = click;
        release.type = GDK_BUTTON_RELEASE;
        gtk_widget_event(source->gobj(), reinterpret_cast<GdkEvent *>(&release));
        EXPECT_EQ(window.get_current_page(), window.get_library_page());
    });
}

TEST_F(LibraryPhotoPageTest, NoHandlerOfADestroyedPageRuns) {
    const PhotoRow row = stored_real(1300000000);
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryPhoto> photo = photo_of(row);
        std::unique_ptr<PlainPage> opener(Page::create<PlainPage>("opener"));
        {
            std::unique_ptr<LibraryPhotoPage> page(Page::create<LibraryPhotoPage>());
            page->display_for_collection(opener.get(), photo);
        }
        // Under the sanitizers, a handler of the gone page would be a use after free.
        int unlinking = 0, relinked = 0;
        library_photo_global->signal_items_unlinking().connect([&](const DataObjectList &) { ++unlinking; });
        library_photo_global->signal_items_relinked().connect([&](const DataObjectList &) { ++relinked; });
        photo->trash();
        EXPECT_EQ(library_photo_global->get_trashcan()->get_count(), 1);
        photo->untrash();
        EXPECT_EQ(library_photo_global->get_trashcan()->get_count(), 0);
        EXPECT_EQ(unlinking, 1) << "trashing unlinks";
        EXPECT_EQ(relinked, 1) << "restoring relinks";
        opener.reset();
        Config::get_instance()->set_external_photo_app("gimp");
        SUCCEED();
    });
}

} // namespace
