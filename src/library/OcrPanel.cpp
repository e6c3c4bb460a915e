/*
 * Keeps a side panel in step with one photo's recognised text and with the state of the background
 * indexer. Everything on display is rebuilt by update_for_photo, which reads the photo, the line
 * table, the indexer and the plugin capabilities afresh. It runs when the photo is set, when the
 * indexer reports a new status for that photo, and when a plugin is switched on or off. The button
 * handlers do not alter the display: they pass requests to the indexer, and the panel follows
 * through the status signal.
 */
#include "library/OcrPanel.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/clipboard.h>

#include "Photo.h"
#include "analysis/Analysis.h"
#include "analysis/OcrIndexer.h"
#include "db/OcrLineTable.h"
#include "plugins/Plugins.h"

OcrPanel::OcrPanel()
    : Gtk::VBox(false, 6), action_button_("_Recognize", true), cancel_button_("_Cancel", true),
      copy_button_("Cop_y", true), boxes_check_("Show _boxes", true) {
    set_border_width(8);
    set_size_request(270, -1);
    title_label_.set_markup("<b>Text in this photo</b>");
    pack_start(title_label_, false, false);
    for (Gtk::Label *label : {&status_label_, &info_label_}) {
        label->set_alignment(0.0, 0.5);
        label->set_line_wrap(true);
        pack_start(*label, false, false);
    }
    text_view_.set_editable(false);
    text_view_.set_cursor_visible(false);
    text_view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text_view_.set_left_margin(6);
    text_view_.set_right_margin(6);
    scrolled_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled_.set_shadow_type(Gtk::SHADOW_IN);
    scrolled_.add(text_view_);
    pack_start(scrolled_, true, true);
    button_column_.set_spacing(4);
    button_column_.pack_start(action_button_, false, false);
    button_row_.set_layout(Gtk::BUTTONBOX_START);
    button_row_.set_spacing(4);
    button_row_.pack_start(cancel_button_, false, false);
    button_row_.pack_start(copy_button_, false, false);
    button_column_.pack_start(button_row_, false, false);
    pack_start(button_column_, false, false);
    pack_start(boxes_check_, false, false);

    action_button_.signal_clicked().connect(sigc::mem_fun(*this, &OcrPanel::on_action));
    cancel_button_.signal_clicked().connect(sigc::mem_fun(*this, &OcrPanel::on_cancel));
    copy_button_.signal_clicked().connect(sigc::mem_fun(*this, &OcrPanel::on_copy));
    // GTK emits toggled for changes made in code as well as for clicks, so updating_boxes_ holds
    // back those that come from set_boxes_active.
    boxes_check_.signal_toggled().connect([this] {
        if (!updating_boxes_)
            boxes_toggled_.emit(boxes_check_.get_active());
    });
    // The subscription is made only if an indexer exists at this moment. Status changes arrive for
    // photos of any id, so those not on display are dropped before the costlier refresh.
    if (std::shared_ptr<AnalysisOcrIndexer> indexer = AnalysisOcrIndexer::get_instance())
        connections_.push_back(indexer->signal_status_changed().connect([this](int64_t photo_id, AnalysisOcrStatus) {
            if (shown_photo_ && shown_photo_->get_photo_id().id == photo_id)
                update_for_photo();
        }));
    // Plugin activation can change the recognition capability, which decides both the action
    // button and the "disabled" message.
    connections_.push_back(PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [this](const std::shared_ptr<VespPluggable> &, bool) { update_for_photo(); }));
    show_all();
    update_for_photo();
}

// The connected lambdas capture this, and sigc cannot detach lambdas by itself. Without the
// disconnects, a later signal from the indexer or the plugin notifier would call into a destroyed
// panel.
OcrPanel::~OcrPanel() {
    for (auto &connection : connections_)
        connection.disconnect();
}

// A null photo is allowed and puts the panel in its empty state. Passing the same photo again
// still refreshes.
void OcrPanel::set_photo(const std::shared_ptr<Photo> &photo) {
    shown_photo_ = photo;
    update_for_photo();
}

// set_active emits toggled before it returns, so the flag needs to be up only around this one
// call.
void OcrPanel::set_boxes_active(bool active) {
    updating_boxes_ = true;
    boxes_check_.set_active(active);
    updating_boxes_ = false;
}

// Lines with a confidence of zero or less count as lines but stay out of the mean. Confidences
// 0.9, 0.7 and 0 give "3 lines" and 1.6 / 2 * 100, shown as "80% confidence"; if none is positive,
// the confidence part is left out.
std::string OcrPanel::describe_lines(const std::vector<std::shared_ptr<OcrLineRow>> &lines) {
    if (lines.empty())
        return "";
    const int count = static_cast<int>(lines.size());
    std::string text = Glib::ustring::compose(ngettext("%1 line", "%1 lines", count), count);
    double sum = 0;
    int positive = 0;
    for (const auto &line : lines)
        if (line->confidence > 0) {
            sum += line->confidence;
            ++positive;
        }
    if (positive > 0) {
        char confidence[64];
        g_snprintf(confidence, sizeof confidence, _("%.0f%% confidence"), sum / positive * 100.0);
        text += " · ";
        text += confidence;
    }
    return text;
}

void OcrPanel::update_for_photo() {
    ++refreshes_;
    // Text and info are cleared before the null check, so the early return leaves nothing behind
    // from the previous photo.
    text_view_.get_buffer()->set_text("");
    info_label_.set_text("");
    if (!shown_photo_) {
        status_label_.set_text(_("No photo selected"));
        for (Gtk::Widget *control :
             std::initializer_list<Gtk::Widget *>{&action_button_, &cancel_button_, &copy_button_, &boxes_check_})
            control->set_sensitive(false);
        return;
    }
    const std::optional<std::string> text = shown_photo_->get_ocr_text();
    if (text)
        text_view_.get_buffer()->set_text(*text);
    // A photo with no stored text and one whose stored text is empty are treated alike from here
    // on.
    const bool has_text = text && !text->empty();
    info_label_.set_text(describe_lines(OcrLineTable::get_instance()->get_for_photo(shown_photo_->get_photo_id())));

    // Without an indexer the status falls back to NONE, so the stored text alone decides what is
    // reported.
    std::shared_ptr<AnalysisOcrIndexer> indexer = AnalysisOcrIndexer::get_instance();
    const AnalysisOcrStatus status =
        indexer ? indexer->get_status(shown_photo_->get_photo_id().id) : AnalysisOcrStatus::NONE;
    const bool can_recognize =
        (analysis::get_capabilities() & VespMediaAnalysisCapabilities::OCR) != VespMediaAnalysisCapabilities::NONE;
    std::string status_text;
    // These defaults suit a photo that is not being worked on; only QUEUED and RUNNING swap them,
    // so recognise and cancel are not both enabled.
    bool action = can_recognize, cancel = false;
    switch (status) {
    case AnalysisOcrStatus::QUEUED:
        status_text = _("Queued for recognition");
        action = false;
        cancel = true;
        break;
    case AnalysisOcrStatus::RUNNING:
        status_text = _("Recognizing text...");
        action = false;
        cancel = true;
        break;
    case AnalysisOcrStatus::DONE:
        status_text = _("Recognized text");
        break;
    case AnalysisOcrStatus::EMPTY:
        status_text = _("No text found");
        break;
    case AnalysisOcrStatus::FAILED:
        status_text = _("Recognition failed");
        break;
    // Stored text takes precedence over the capability check, so a photo recognised earlier still
    // reads "Recognized text" while the plugin is off.
    case AnalysisOcrStatus::NONE:
        if (has_text)
            status_text = _("Recognized text");
        else
            status_text = can_recognize ? _("Not recognized yet") : _("OCR plugin is disabled");
        break;
    }
    status_label_.set_text(status_text);
    action_button_.set_label(has_text ? _("_Re-run") : _("_Recognize"));
    action_button_.set_use_underline(true);
    // The cast mirrors the one in on_action, so the button is not enabled for a photo that the
    // handler would ignore.
    action_button_.set_sensitive(action && std::dynamic_pointer_cast<LibraryPhoto>(shown_photo_) != nullptr);
    cancel_button_.set_sensitive(cancel);
    // Copy and boxes depend on the text and not on the status, so they stay usable while a photo
    // with text is being recognised again.
    copy_button_.set_sensitive(has_text);
    boxes_check_.set_sensitive(has_text);
}

void OcrPanel::on_action() {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(shown_photo_);
    if (!photo)
        return;
    if (std::shared_ptr<AnalysisOcrIndexer> indexer = AnalysisOcrIndexer::get_instance())
        indexer->index_photos({photo}, true, true, false);
}

void OcrPanel::on_cancel() {
    if (!shown_photo_)
        return;
    if (std::shared_ptr<AnalysisOcrIndexer> indexer = AnalysisOcrIndexer::get_instance())
        indexer->cancel_photo(shown_photo_->get_photo_id().id);
}

// Copies what the text view holds rather than asking the photo again, so the clipboard matches
// what is on screen.
void OcrPanel::on_copy() {
    const Glib::ustring text = text_view_.get_buffer()->get_text();
    if (text.empty())
        return;
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(text);
}
