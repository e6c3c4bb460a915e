/*
 * Shows the text recognized in a photo in a modal, read-only window. show_for_photo passes the
 * photo's name and text to create, which checks the name and builds the dialog, and then runs it
 * until the user closes it. The stored text decides the layout: when it is empty, a hint takes its
 * place and there is no copy button.
 */
#include "OcrTextDialog.h"

#include <glib/gi18n.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/stock.h>

#include "AppWindow.h"
#include "Debug.h"
#include "Photo.h"
#include "util/String.h"

namespace {
constexpr const char LOG_PREFIX[] = "OcrTextDialog";
} // namespace

// Gives nullptr when there is no name; missing text is accepted and leads to the hint.
std::unique_ptr<OcrTextDialog> OcrTextDialog::create(Gtk::Window *parent, const std::optional<std::string> &photo_name,
                                                     const std::optional<std::string> &text) {
    CHECK_OR_RETURN_VAL(photo_name.has_value(), nullptr);
    return std::unique_ptr<OcrTextDialog>(new OcrTextDialog(parent, *photo_name, text));
}

// Absent and empty text both become an empty text_, so the later tests need to look at one case
// only.
OcrTextDialog::OcrTextDialog(Gtk::Window *parent, const std::string &photo_name, const std::optional<std::string> &text)
    : text_(is_string_empty(text) ? std::string() : *text), box_(false, 6) {
    set_title(_("Recognized Text"));
    if (parent != nullptr)
        set_transient_for(*parent);
    set_modal(true);
    set_default_size(560, 380);
    set_has_separator(false);
    add_button(Gtk::Stock::CLOSE, Gtk::RESPONSE_CLOSE);

    box_.set_border_width(8);
    // The name is the file's, not markup of ours.
    title_label_.set_markup("<b>" + guarded_markup_escape_text(photo_name) + "</b>");
    // Cuts long names in the middle, so the beginning and the file extension stay readable.
    title_label_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    title_label_.set_alignment(0.0, 0.5);
    box_.pack_start(title_label_, false, false);

    text_view_.set_editable(false);
    text_view_.set_cursor_visible(false);
    text_view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text_view_.set_left_margin(8);
    text_view_.set_right_margin(8);
    // The hint goes into the view alone and text_ stays empty, so it can never be copied as if it
    // were recognized text.
    text_view_.get_buffer()->set_text(
        text_.empty() ? _("No text has been recognized in this photo.\n\nUse Photos > Recognize Text in the library "
                          "view, or import the photo again with OCR enabled.")
                      : text_);
    scrolled_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled_.set_shadow_type(Gtk::SHADOW_IN);
    scrolled_.add(text_view_);
    box_.pack_start(scrolled_, true, true);

    if (!text_.empty()) {
        copy_button_ = std::make_unique<Gtk::Button>(Gtk::Stock::COPY);
        copy_button_->signal_clicked().connect(sigc::mem_fun(*this, &OcrTextDialog::on_copy));
        button_row_.set_layout(Gtk::BUTTONBOX_START);
        button_row_.pack_start(*copy_button_, false, false);
        box_.pack_start(button_row_, false, false);
    }

    // Shows the contents but not the window itself, which appears when run() is called.
    get_vbox()->pack_start(box_, true, true);
    box_.show_all();
}

void OcrTextDialog::on_copy() {
    // Copies the whole stored text, whatever part is selected in the view.
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(text_);
}

void OcrTextDialog::show_for_photo(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN(photo != nullptr);
    std::unique_ptr<OcrTextDialog> dialog =
        create(AppWindow::get_instance(), photo->get_basename(), photo->get_ocr_text());
    if (!dialog)
        return;
    // Blocks in a nested main loop until a response arrives; the unique_ptr then destroys the
    // dialog on return.
    dialog->run();
}
