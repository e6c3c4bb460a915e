/*
 * Builds the dialogs as a filled Gtk window per object, then runs them in a blocking call that
 * ends by hiding the window. The two choosers load their rows in the constructor, in the same
 * order as the entries of their combo box, so that execute can turn the active row back into an
 * id. The review instead keeps one window and refills its two pictures for each suggested face,
 * sending every answer through the command manager. The PeopleUi helpers supply round face
 * pictures and the handling of absent or empty names to these dialogs and to the directory page.
 */
#include "people/PeopleDialogs.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/box.h>
#include <gtkmm/stock.h>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Debug.h"
#include "Photo.h"
#include "people/PeopleCommands.h"
#include "people/PersonSource.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PeopleDialogs";

namespace {

// The second constructor argument makes the dialog modal. Without a main window it is still
// usable, just not tied to a parent.
std::unique_ptr<Gtk::Dialog> make_window(const std::string &title) {
    auto window = std::make_unique<Gtk::Dialog>(title, true);
    if (AppWindow *main = AppWindow::get_instance())
        window->set_transient_for(*main);
    return window;
}

} // namespace

// ---- PeopleUi ----

Glib::RefPtr<Gdk::Pixbuf> PeopleUi::circle_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &square) {
    if (!square)
        return {};
    const int w = square->get_width();
    // The size check comes before any pixel work: the loops below use w for both directions and
    // would read past the rows of a lower image.
    if (w < 1 || square->get_height() != w)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> out = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, w, w);
    // Pixels outside the circle are skipped below and never written, so the new buffer, whose
    // memory starts undefined, has to be cleared to transparent first.
    out->fill(0);
    const int channels = square->get_n_channels();
    // Rows may be padded, so both images are addressed by their own row stride and not by width
    // times channels.
    const int in_stride = square->get_rowstride();
    const int out_stride = out->get_rowstride();
    const guint8 *in = square->get_pixels();
    guint8 *dest = out->get_pixels();
    const double r = w / 2.0;
    for (int y = 0; y < w; y++) {
        for (int x = 0; x < w; x++) {
            // The distance is measured from the pixel's centre, hence the half. With w = 4 and r =
            // 2 the corner pixel (0, 0) gives 2.25 + 2.25 = 4.5, more than 4, and stays
            // transparent; pixel (1, 0) gives 0.25 + 2.25 = 2.5 and is copied.
            const double dx = x + 0.5 - r;
            const double dy = y + 0.5 - r;
            if (dx * dx + dy * dy > r * r)
                continue;
            const guint8 *p = in + static_cast<size_t>(y) * in_stride + static_cast<size_t>(x) * channels;
            guint8 *q = dest + static_cast<size_t>(y) * out_stride + static_cast<size_t>(x) * 4;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            // A source without an alpha channel becomes opaque inside the circle; one with alpha
            // keeps its own.
            q[3] = channels >= 4 ? p[3] : 255;
        }
    }
    return out;
}

Glib::RefPtr<Gdk::Pixbuf> PeopleUi::face_pixbuf(int64_t person_id, const std::shared_ptr<FaceDetectionRow> &face,
                                                int size) {
    if (!face)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> thumbnail;
    try {
        // A thumbnail that throws a Glib::Error is logged and treated like a missing one, so a
        // single unreadable photo does not end the dialog that wanted to show it.
        thumbnail = PeoplePersonSource::create(person_id, face)->get_thumbnail(size);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to load face thumbnail: %s", err.what().c_str());
        return {};
    }
    if (!thumbnail)
        return {};
    // Scaling forces both sides to size, since circle_pixbuf refuses anything that is not square:
    // a 128 x 96 thumbnail is stretched to 128 x 128.
    if (thumbnail->get_width() != size || thumbnail->get_height() != size)
        thumbnail = thumbnail->scale_simple(size, size, Gdk::INTERP_BILINEAR);
    return circle_pixbuf(thumbnail);
}

std::optional<std::string> PeopleUi::strip_name(const std::optional<std::string> &text) {
    if (!text)
        return std::nullopt;
    std::string copy = *text;
    // g_strstrip works in place on the characters and knows nothing of the string's length, so the
    // length is set afterwards: "  Ann " has 6 characters, holds "Ann" and a terminator after the
    // call, and is cut to 3.
    g_strstrip(copy.data());
    copy.resize(std::strlen(copy.c_str()));
    if (copy.empty())
        return std::nullopt;
    return copy;
}

// An empty name counts as unnamed, just like no name at all.
std::string PeopleUi::name_or(const std::optional<std::string> &name, const std::string &unnamed) {
    return name && !name->empty() ? *name : unnamed;
}

// ---- Suggestion review ----

PeopleSuggestionReviewDialog::PeopleSuggestionReviewDialog(int64_t person_id)
    : person_id_(person_id), window_(make_window(_("Review Suggestions"))) {
    window_->add_button(_("_No"), Gtk::RESPONSE_NO);
    window_->add_button(_("_Skip"), Gtk::RESPONSE_APPLY);
    window_->add_button(_("_Yes"), Gtk::RESPONSE_YES);
    window_->set_default_response(Gtk::RESPONSE_YES);
    Gtk::VBox *content = window_->get_vbox();
    content->set_spacing(8);
    content->set_border_width(12);
    set_question();
    content->pack_start(question_, false, false);
    // The boxes are managed and die with their container, while the images and labels are members
    // that run refills for each face.
    auto *row = Gtk::manage(new Gtk::HBox(true, 18));
    auto *left = Gtk::manage(new Gtk::VBox(false, 4));
    auto *right = Gtk::manage(new Gtk::VBox(false, 4));
    photo_label_.set_text(_("Photo face"));
    left->pack_start(suggested_image_, true, true);
    left->pack_start(photo_label_, true, true);
    right->pack_start(person_image_, true, true);
    right->pack_start(person_label_, true, true);
    row->pack_start(*left, true, true);
    row->pack_start(*right, true, true);
    content->pack_start(*row, false, false);
    content->show_all();
}

PeopleSuggestionReviewDialog::~PeopleSuggestionReviewDialog() = default;

void PeopleSuggestionReviewDialog::set_question() {
    // The text is set as markup, so the translation is escaped before the bold tags go round it; a
    // bare "&" in it would otherwise break the parsing.
    question_.set_markup(printf_text("<b>%s</b>", guarded_markup_escape_text(_("Is this the same person?")).c_str()));
}

void PeopleSuggestionReviewDialog::run() {
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person) {
        AppWindow::error_message(_("This person no longer exists."));
        window_->hide();
        return;
    }
    // The list is taken once, before the first answer. The commands change the stored suggestions
    // while the loop runs, and a skipped face would come up again if the list were read anew.
    const FaceDetectionRows suggestions = FaceDetectionTable::get_instance()->get_suggestions_for_person(person_id_);
    if (suggestions.empty()) {
        window_->hide();
        return;
    }
    // The picture to compare with is picked from the faces already assigned to the person. It may
    // be null, in which case that side is simply cleared.
    const std::shared_ptr<FaceDetectionRow> shown = PeoplePersonSource::choose_cover(
        person->cover_face_id, FaceDetectionTable::get_instance()->get_for_person(person_id_));
    person_label_.set_text(PeopleUi::name_or(person->name, _("this person")));
    std::shared_ptr<CommandManager> commands = AppWindow::get_command_manager();
    for (const auto &face : suggestions) {
        if (Glib::RefPtr<Gdk::Pixbuf> image = PeopleUi::face_pixbuf(person_id_, face, 128))
            suggested_image_.set(image);
        else
            suggested_image_.clear();
        if (Glib::RefPtr<Gdk::Pixbuf> image = PeopleUi::face_pixbuf(person_id_, shown, 128))
            person_image_.set(image);
        else
            person_image_.clear();
        set_question();
        window_->show_all();
        const int response = window_->run();
        if (response == Gtk::RESPONSE_YES) {
            // Without a command manager the answer has no effect and the walk goes on.
            if (commands)
                commands->execute(PeopleConfirmSuggestionCommand::create(face->id, person_id_));
        } else if (response == Gtk::RESPONSE_NO) {
            if (commands)
                commands->execute(PeopleRejectSuggestionCommand::create(face->id, person_id_));
        } else if (response != Gtk::RESPONSE_APPLY) {
            // Closing the window, or any response other than the three buttons, stops here.
            // Answers given before it stay in force, each as its own undoable command.
            break;
        }
    }
    window_->hide();
}

// ---- Person name ----

PeoplePersonNameDialog::PeoplePersonNameDialog(const std::optional<std::string> &initial_name)
    : TextEntryDialogMediator(_("Name Person"), _("_Name:"), initial_name.value_or("")) {}

std::optional<std::string> PeoplePersonNameDialog::execute() {
    // An entry of blanks only gives the same result as cancelling, so a caller cannot tell the two
    // apart.
    return PeopleUi::strip_name(run());
}

// ---- Merge ----

PeopleMergePersonDialog::PeopleMergePersonDialog(int64_t person_id) : window_(make_window(_("Merge Person"))) {
    window_->add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    window_->add_button(_("_Merge"), Gtk::RESPONSE_OK);
    window_->set_default_response(Gtk::RESPONSE_OK);
    Gtk::VBox *content = window_->get_vbox();
    content->set_spacing(6);
    content->set_border_width(12);
    auto *label = Gtk::manage(new Gtk::Label(_("Merge with:")));
    label->set_alignment(0.0, 0.5);
    content->pack_start(*label, false, false);
    content->pack_start(combo_, false, false);
    for (const auto &person : PersonTable::get_instance()->get_people(true)) {
        // The person is skipped before both the list and the combo box are filled, which keeps
        // their rows in step: with persons 3, 5 and 8 and person_id 5, row 0 is person 3 and row 1
        // is person 8.
        if (person->id == person_id)
            continue;
        people_.push_back(person);
        // The face count helps to tell several unnamed persons apart.
        combo_.append_text(
            printf_text("%s (%d)", PeopleUi::name_or(person->name, _("Unnamed person")).c_str(), person->face_count));
    }
    if (!people_.empty())
        combo_.set_active(0);
}

PeopleMergePersonDialog::~PeopleMergePersonDialog() = default;

std::optional<int64_t> PeopleMergePersonDialog::execute() {
    if (people_.empty()) {
        window_->hide();
        AppWindow::error_message(_("There is no other person to merge with."));
        return std::nullopt;
    }
    window_->show_all();
    const int response = window_->run();
    const int index = combo_.get_active_row_number();
    window_->hide();
    // The active row is -1 when nothing is chosen, so the sign is tested before the cast, which
    // would turn -1 into a huge index.
    if (response == Gtk::RESPONSE_OK && index >= 0 && static_cast<size_t>(index) < people_.size())
        return people_[static_cast<size_t>(index)]->id;
    return std::nullopt;
}

// ---- Key photo ----

std::string PeopleKeyPhotoDialog::entry_text(const FaceDetectionRow &face) {
    // The fallback stays when there is no library or the face's photo cannot be fetched from it.
    std::string name = _("Unknown photo");
    if (library_photo_global)
        if (std::shared_ptr<LibraryPhoto> photo = library_photo_global->fetch(PhotoID(face.photo_id)))
            name = photo->get_name();
    // Confidence is stored as a fraction and shown as a whole percentage: 0.87 becomes "87%".
    return printf_text("%s  (%.0f%%)", name.c_str(), face.confidence * 100);
}

PeopleKeyPhotoDialog::PeopleKeyPhotoDialog(int64_t person_id) : window_(make_window(_("Set Key Photo"))) {
    window_->add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    window_->add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    window_->set_default_response(Gtk::RESPONSE_OK);
    Gtk::VBox *content = window_->get_vbox();
    content->set_spacing(6);
    content->set_border_width(12);
    auto *label = Gtk::manage(new Gtk::Label(_("Choose a photo for this person's key face:")));
    label->set_alignment(0.0, 0.5);
    content->pack_start(*label, false, false);
    content->pack_start(combo_, false, false);
    faces_ = FaceDetectionTable::get_instance()->get_for_person(person_id);
    // One entry per face in list order, with none left out, so that the combo row is also the
    // index into faces_.
    for (const auto &face : faces_)
        combo_.append_text(entry_text(*face));
    if (!faces_.empty())
        combo_.set_active(0);
}

PeopleKeyPhotoDialog::~PeopleKeyPhotoDialog() = default;

std::optional<int64_t> PeopleKeyPhotoDialog::execute() {
    // Unlike the merge dialog, this one ends without a message when there is nothing to choose.
    if (faces_.empty()) {
        window_->hide();
        return std::nullopt;
    }
    window_->show_all();
    const int response = window_->run();
    const int index = combo_.get_active_row_number();
    window_->hide();
    if (response == Gtk::RESPONSE_OK && index >= 0 && static_cast<size_t>(index) < faces_.size())
        return faces_[static_cast<size_t>(index)]->id;
    return std::nullopt;
}

// ---- Questions ----

namespace people {

// The order of the arguments matters, as both are plain names: the person that disappears comes
// first, the one that stays second.
bool confirm_merge(const std::optional<std::string> &merged_name, const std::optional<std::string> &kept_name) {
    const std::string merged = PeopleUi::name_or(merged_name, _("this person"));
    const std::string kept = PeopleUi::name_or(kept_name, _("the other person"));
    const std::string question =
        printf_text(_("Merge \"%s\" into \"%s\"?  The photos and face assignments will be combined."), merged.c_str(),
                    kept.c_str());
    return AppWindow::negate_affirm_question(question, _("_Cancel"), _("_Merge"), _("Merge People"));
}

// Only asks; the result is true when the affirming button was chosen, and the caller then runs the
// command.
bool confirm_delete_person(const std::optional<std::string> &name) {
    const std::string shown = PeopleUi::name_or(name, _("this person"));
    const std::string question = printf_text(
        _("Delete \"%s\"?  Their photos stay in the library and their faces become unassigned."), shown.c_str());
    return AppWindow::negate_affirm_question(question, _("_Cancel"), _("_Delete"), _("Delete Person"));
}

} // namespace people
