// The small modal dialogs of the people pages: reviewing face suggestions,
// naming a person, choosing a person to merge with and a key face, and the two
// questions before a merge and a delete. The review runs its commands itself;
// the other dialogs only answer, and their callers run the commands.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Dialogs.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"

class PeopleUi {
public:
    // A new RGBA copy of a square with everything outside its inscribed circle
    // transparent; null for an empty or non-square image.
    static Glib::RefPtr<Gdk::Pixbuf> circle_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &square);
    // The round crop of a face at size x size; null without a face or image.
    static Glib::RefPtr<Gdk::Pixbuf> face_pixbuf(int64_t person_id, const std::shared_ptr<FaceDetectionRow> &face,
                                                 int size);
    // A typed name stripped of white space at both ends; none when nothing is left.
    static std::optional<std::string> strip_name(const std::optional<std::string> &text);
    // The name, or the text given for an unnamed person.
    static std::string name_or(const std::optional<std::string> &name, const std::string &unnamed);
};

// Walks a person's pending suggestions one face at a time: Yes confirms the face,
// No rejects it, Skip leaves it; closing the window ends the walk.
class PeopleSuggestionReviewDialog {
public:
    explicit PeopleSuggestionReviewDialog(int64_t person_id);
    ~PeopleSuggestionReviewDialog();
    void run();
    Gtk::Dialog &get_window() { return *window_; }

private:
    void set_question();

    int64_t person_id_;
    std::unique_ptr<Gtk::Dialog> window_;
    Gtk::Image suggested_image_;
    Gtk::Image person_image_;
    Gtk::Label question_;
    Gtk::Label person_label_;
    Gtk::Label photo_label_;
};

// Asks for the name of a person; any text may be confirmed.
class PeoplePersonNameDialog : public TextEntryDialogMediator {
public:
    explicit PeoplePersonNameDialog(const std::optional<std::string> &initial_name);
    // The entered name, stripped; none when cancelled or empty.
    std::optional<std::string> execute();
};

// Offers every other person (hidden ones too) to merge with.
class PeopleMergePersonDialog {
public:
    explicit PeopleMergePersonDialog(int64_t person_id);
    ~PeopleMergePersonDialog();
    // The chosen person's id; none when cancelled, or (after a message) when there
    // is no other person.
    std::optional<int64_t> execute();
    const PersonRows &get_people() const { return people_; }

private:
    std::unique_ptr<Gtk::Dialog> window_;
    Gtk::ComboBoxText combo_;
    PersonRows people_;
};

// Offers the person's faces, each by its photo's name and confidence.
class PeopleKeyPhotoDialog {
public:
    explicit PeopleKeyPhotoDialog(int64_t person_id);
    ~PeopleKeyPhotoDialog();
    // The chosen face's id; none when cancelled or when the person has no faces.
    std::optional<int64_t> execute();
    const FaceDetectionRows &get_faces() const { return faces_; }
    // The entry text of a face: "<photo name>  (<confidence>%)".
    static std::string entry_text(const FaceDetectionRow &face);

private:
    std::unique_ptr<Gtk::Dialog> window_;
    Gtk::ComboBoxText combo_;
    FaceDetectionRows faces_;
};

namespace people {
// Both names are shown as typed (the message box escapes them).
bool confirm_merge(const std::optional<std::string> &merged_name, const std::optional<std::string> &kept_name);
bool confirm_delete_person(const std::optional<std::string> &name);
} // namespace people
