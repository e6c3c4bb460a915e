// The manager through GTK's real print dialog, with only the file backend: the
// dialog is answered from a timer that chooses "Print to File" first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkprintunixdialog.h>

#include "Config.h"
#include "Printing.h"
#include "commands/CommandTestSupport.h"
#include "support/TestSupport.h"

namespace {

using commandtest::CommandTest;

// Finds the visible print dialog.
GtkPrintUnixDialog *find_print_dialog() {
    GtkPrintUnixDialog *found = nullptr;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_PRINT_UNIX_DIALOG(l->data);
    }
    g_list_free(toplevels);
    return found;
}

// Answers the next print dialog: chooses the file printer writing into pdf, waits
// until the dialog has it, runs act on the dialog and responds.
class DialogDriver {
public:
    DialogDriver(std::string pdf, int response, std::function<void(GtkPrintUnixDialog *)> act)
        : pdf_(std::move(pdf)), response_(response), act_(std::move(act)) {
        source_ = g_timeout_add(50, &DialogDriver::tick, this);
    }
    ~DialogDriver() {
        if (source_ != 0)
            g_source_remove(source_);
    }
    bool answered() const { return answered_; }

private:
    static gboolean tick(gpointer data) {
        auto *self = static_cast<DialogDriver *>(data);
        GtkPrintUnixDialog *dialog = find_print_dialog();
        if (dialog == nullptr)
            return TRUE;
        if (!self->printer_asked_) {
            GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog);
            gtk_print_settings_set_printer(settings, "Print to File");
            gchar *uri = g_filename_to_uri(self->pdf_.c_str(), nullptr, nullptr);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            g_free(uri);
            gtk_print_unix_dialog_set_settings(dialog, settings);
            g_object_unref(settings);
            self->printer_asked_ = true;
            return TRUE;
        }
        GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        if (printer == nullptr || std::string(gtk_printer_get_name(printer)) != "Print to File")
            return TRUE;
        if (self->act_)
            self->act_(dialog);
        self->answered_ = true;
        self->source_ = 0;
        gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
        return FALSE;
    }

    std::string pdf_;
    int response_;
    std::function<void(GtkPrintUnixDialog *)> act_;
    unsigned source_ = 0;
    bool printer_asked_ = false;
    bool answered_ = false;
};

// The user's choice of A4 paper in the dialog's page setup.
void choose_a4(GtkPrintUnixDialog *dialog) {
    GtkPageSetup *a4 = gtk_page_setup_new();
    GtkPaperSize *size = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size_and_default_margins(a4, size);
    gtk_paper_size_free(size);
    gtk_print_unix_dialog_set_page_setup(dialog, a4);
    g_object_unref(a4);
}

std::string paper_of(GtkPageSetup *setup) {
    return gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup));
}

class PrintDialogTest : public CommandTest {
protected:
    void SetUp() override {
        // Only GTK's file backend: no printing service is looked for.
        const std::string rc = orvtest::make_temp_dir("gtkrc") + "/gtkrc";
        orvtest::write_file(rc, "gtk-print-backends = \"file\"\n");
        g_setenv("GTK2_RC_FILES", rc.c_str(), TRUE);
        CommandTest::SetUp();
        pdf_ = path("dialog.pdf");
        settings_file_ = orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini";
    }
    void TearDown() override {
        CommandTest::TearDown();
        g_unsetenv("GTK2_RC_FILES");
    }

    std::vector<std::shared_ptr<DataSource>> photos(int n) {
        std::vector<std::shared_ptr<DataSource>> sources;
        for (const auto &photo : make_photos(n, true))
            sources.push_back(photo);
        return sources;
    }

    static std::shared_ptr<PrintManager> manager() { return PrintManager::get_instance(); }

    std::string pdf_;
    std::string settings_file_;
};

TEST_F(PrintDialogTest, CancelChangesNothing) {
    const auto sources = photos(2);
    PrintSettings stored;
    stored.content_ppi = 150;
    manager()->set_global_settings(stored);
    const std::string before = orvtest::read_file(settings_file_);
    ASSERT_FALSE(before.empty());
    const Glib::RefPtr<Gtk::PageSetup> setup = manager()->get_page_setup();
    const std::string paper = paper_of(setup->gobj());
    // A fresh manager has the default page setup.
    EXPECT_EQ(paper, paper_of(Gtk::PageSetup::create()->gobj()));

    DialogDriver driver(pdf_, GTK_RESPONSE_CANCEL, [](GtkPrintUnixDialog *dialog) {
        choose_a4(dialog);
        PrintManager::get_instance()->get_custom_tab()->set_content_ppi(300);
    });
    manager()->spool_photo(sources);
    EXPECT_TRUE(driver.answered());
    EXPECT_EQ(orvtest::read_file(settings_file_), before);
    EXPECT_EQ(manager()->get_page_setup(), setup);
    EXPECT_EQ(paper_of(manager()->get_page_setup()->gobj()), paper);
    EXPECT_EQ(manager()->get_global_settings().content_ppi, 150);
    EXPECT_FALSE(g_file_test(pdf_.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(window_->get_busy_counter(), 0);
}

TEST_F(PrintDialogTest, AcceptKeepsPaperAndWritesTheTab) {
    const auto sources = photos(3);
    std::string job_name;
    DialogDriver driver(pdf_, GTK_RESPONSE_OK, [&](GtkPrintUnixDialog *dialog) {
        choose_a4(dialog);
        std::shared_ptr<CustomPrintTab> tab = PrintManager::get_instance()->get_custom_tab();
        ASSERT_NE(tab, nullptr);
        job_name = tab->get_source_job()->property_job_name().get_value();
        tab->set_content_layout(ContentLayout::IMAGE_PER_PAGE);
        tab->set_image_per_page_selection(2);
        tab->set_content_ppi(80);
        tab->set_print_titles_enabled(false);
    });
    manager()->spool_photo(sources);
    ASSERT_TRUE(driver.answered());
    // The photos have no titles: the job is named after the first file.
    EXPECT_EQ(job_name, Glib::path_get_basename(std::dynamic_pointer_cast<Photo>(sources[0])->get_file()->get_path()));

    ASSERT_TRUE(orvtest::pump_until([&] { return g_file_test(pdf_.c_str(), G_FILE_TEST_EXISTS); }));
    // The tab's values are the global settings, in memory and in the file.
    const PrintSettings global = manager()->get_global_settings();
    EXPECT_EQ(global.content_layout, ContentLayout::IMAGE_PER_PAGE);
    EXPECT_EQ(global.image_per_page_selection, 2);
    EXPECT_EQ(global.content_ppi, 80);
    EXPECT_FALSE(global.print_titles);
    const std::string text = orvtest::read_file(settings_file_);
    EXPECT_NE(text.find("printing/content_layout=3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("printing/content_ppi=80\n"), std::string::npos) << text;
    EXPECT_EQ(paper_of(manager()->get_page_setup()->gobj()), GTK_PAPER_NAME_A4);

    // The next dialog of this process starts with that paper; the job is named
    // after the title now.
    std::dynamic_pointer_cast<Photo>(sources[0])->set_title(std::string("Harbour at dusk"));
    std::string next_paper;
    DialogDriver next(path("second.pdf"), GTK_RESPONSE_CANCEL, [&](GtkPrintUnixDialog *dialog) {
        next_paper = paper_of(gtk_print_unix_dialog_get_page_setup(dialog));
        job_name = PrintManager::get_instance()->get_custom_tab()->get_source_job()->property_job_name().get_value();
    });
    manager()->spool_photo(sources);
    ASSERT_TRUE(next.answered());
    EXPECT_EQ(next_paper, GTK_PAPER_NAME_A4);
    EXPECT_EQ(job_name, "Harbour at dusk");

    // Nothing of the page setup reaches the settings file, so the next run starts
    // with the default one (as a fresh manager does: CancelChangesNothing).
    EXPECT_EQ(orvtest::read_file(settings_file_).find("paper"), std::string::npos);
    EXPECT_EQ(orvtest::read_file(settings_file_).find("a4"), std::string::npos);
}

} // namespace
