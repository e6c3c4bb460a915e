// The OCR settings page on a real display: its children, and how the language
// entry and the automatic-OCR button store their settings.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <vector>

#include "TesseractOcr.h"
#include "modules/ModuleTestSupport.h"

namespace {

// Gives each test its own descriptor, folder and host, so stored settings never carry over. Tests
// fill the host's settings before they call show_page, since the page is expected to show them
// once it is up.
class OcrSettingsPageTest : public testing::Test {
protected:
    void SetUp() override {
        // Unlike gtk_init, the check variant returns when no display opens, so the test fails with
        // a message instead of ending the whole process.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        ocr = orvocr::TesseractOcrDescriptor::create_in(orvtest::make_temp_dir("ocr"));
        host = std::make_shared<moduletest::TestHost>();
    }

    // The page in a shown window; its children in packing order.
    std::vector<Gtk::Widget *> show_page() {
        page = ocr->create_settings_widget(host);
        window = std::make_unique<Gtk::Window>();
        // A managed widget belongs to its container: the window destroys the page, and the raw
        // pointer is valid only as long as the window lives.
        window->add(*Gtk::manage(page));
        // Just the window is shown, not its contents, so the page has to make itself visible.
        window->show();
        // Lets the widgets be realised, because lose_focus needs the GdkWindow of the entry.
        orvtest::pump_pending();
        return static_cast<Gtk::VBox *>(page)->get_children();
    }

    // Sends the focus-out event straight to the widget, so the result does not depend on whether a
    // window manager gives the test window the focus.
    static void lose_focus(Gtk::Widget *widget) {
        GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
        // gdk_event_free drops a reference to the event's window, so the event must own one;
        // without the extra reference the widget's window would be released too early.
        event->focus_change.window = GDK_WINDOW(g_object_ref(widget->get_window()->gobj()));
        event->focus_change.in = FALSE;
        gtk_widget_send_focus_change(widget->gobj(), event);
        gdk_event_free(event);
    }

    std::shared_ptr<orvocr::TesseractOcrDescriptor> ocr;
    std::shared_ptr<moduletest::TestHost> host;
    Gtk::Widget *page = nullptr;
    // Members are destroyed in reverse order, so the window and its page go before the host and
    // the descriptor.
    std::unique_ptr<Gtk::Window> window;
};

} // namespace

TEST_F(OcrSettingsPageTest, ChildrenAndTheirSettings) {
    host->settings[orvocr::AUTO_IMPORT_KEY] = "true";
    std::vector<Gtk::Widget *> children = show_page();
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(page->property_visible().get_value(), true);
    EXPECT_EQ(static_cast<Gtk::Container *>(page)->get_border_width(), 12u);
    EXPECT_EQ(static_cast<Gtk::Label *>(children[0])->get_text(), "Tesseract language:");
    auto *entry = dynamic_cast<Gtk::Entry *>(children[1]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_text(), "eng");
    EXPECT_EQ(entry->get_tooltip_text(), "Language code, for example eng, deu, or eng+deu.");
    EXPECT_EQ(static_cast<Gtk::Label *>(children[2])->get_text(), "Changes apply to the next OCR run.");
    auto *button = dynamic_cast<Gtk::CheckButton *>(children[3]);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->get_label(), "Automatically recognize text when photos are imported");
    EXPECT_TRUE(button->get_active());
    EXPECT_TRUE(static_cast<Gtk::Label *>(children[4])->get_line_wrap());

    // Leaving the entry stores its text even unchanged: absent becomes "eng".
    EXPECT_EQ(host->settings.count(orvocr::LANGUAGE_KEY), 0u);
    lose_focus(entry);
    EXPECT_EQ(host->settings[orvocr::LANGUAGE_KEY], "eng");
    entry->set_text("  deu+fra ");
    lose_focus(entry);
    EXPECT_EQ(host->settings[orvocr::LANGUAGE_KEY], "deu+fra");
    // Enter in an empty entry removes the key.
    entry->set_text("   ");
    entry->activate();
    EXPECT_EQ(host->settings.count(orvocr::LANGUAGE_KEY), 0u);

    // The button starts active, so both calls change its state; GTK emits the toggled signal only
    // on a change.
    button->set_active(false);
    EXPECT_EQ(host->settings[orvocr::AUTO_IMPORT_KEY], "false");
    button->set_active(true);
    EXPECT_EQ(host->settings[orvocr::AUTO_IMPORT_KEY], "true");
}

// The blanks are stripped on reading as well as on storing. With no automatic-import setting in
// the host, the button starts unticked.
TEST_F(OcrSettingsPageTest, TheEntryShowsTheStrippedSetting) {
    host->settings[orvocr::LANGUAGE_KEY] = " deu ";
    std::vector<Gtk::Widget *> children = show_page();
    EXPECT_EQ(static_cast<Gtk::Entry *>(children[1])->get_text(), "deu");
    EXPECT_FALSE(static_cast<Gtk::CheckButton *>(children[3])->get_active());
}
