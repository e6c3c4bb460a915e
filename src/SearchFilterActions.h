// The controls of the search-filter bar as actions, once per library window, so
// that the bar, the window's menus and the accelerators drive one state:
// TextAction holds the search text, TextActionEntry is an entry bound to it both
// ways, and SearchFilterActions owns the rating, favourite and media-kind actions,
// turns each change into one typed signal, and greys out the icons of kinds the
// current page does not hold. Main thread only.
#pragma once

#include <gtkmm/actiongroup.h>
#include <gtkmm/entry.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/toggleaction.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>

#include "SearchFilter.h"

class CoreViewTracker;
class CameraViewTracker;
class MediaViewTracker;
class Page;

// One text (or none) with a sensitivity and a visibility.
class TextAction {
public:
    static std::shared_ptr<TextAction> create(const std::optional<std::string> &text = std::nullopt);

    const std::optional<std::string> &get_value() const { return value_; }
    // Nothing when equal (two nones are equal; none and "" are not); otherwise
    // stores the text and emits text-changed.
    void set_text(const std::optional<std::string> &text);
    void clear() { set_text(std::nullopt); }
    bool is_sensitive() const { return sensitive_; }
    void set_sensitive(bool sensitive);
    bool is_visible() const { return visible_; }
    void set_visible(bool visible);

    sigc::signal<void(const std::optional<std::string> &)> &signal_text_changed() { return text_changed_; }
    sigc::signal<void(bool)> &signal_sensitivity_changed() { return sensitivity_changed_; }
    sigc::signal<void(bool)> &signal_visibility_changed() { return visibility_changed_; }

private:
    explicit TextAction(std::optional<std::string> text) : value_(std::move(text)) {}

    std::optional<std::string> value_;
    bool sensitive_ = true;
    bool visible_ = true;
    sigc::signal<void(const std::optional<std::string> &)> text_changed_;
    sigc::signal<void(bool)> sensitivity_changed_;
    sigc::signal<void(bool)> visibility_changed_;
};

// An entry showing a TextAction's text: each edit of the entry sets the action's
// text (the entry does not hear its own change back), each change of the action
// from elsewhere is written into the entry.
class TextActionEntry : public Gtk::Entry {
public:
    explicit TextActionEntry(const std::shared_ptr<TextAction> &action);
    ~TextActionEntry() override;

    std::shared_ptr<TextAction> get_text_action() const { return action_; }

private:
    void on_entry_changed();
    void on_action_text_changed(const std::optional<std::string> &text);
    void set_nullable_text(const std::optional<std::string> &text);
    void connect_buffer();
    void disconnect_buffer();

    std::shared_ptr<TextAction> action_;
    sigc::connection action_text_connection_;
    sigc::connection sensitivity_connection_;
    sigc::connection visibility_connection_;
    sigc::connection inserted_connection_;
    sigc::connection deleted_connection_;
};

class SearchFilterActions {
public:
    static std::shared_ptr<SearchFilterActions> create();
    ~SearchFilterActions();
    SearchFilterActions(const SearchFilterActions &) = delete;
    SearchFilterActions &operator=(const SearchFilterActions &) = delete;

    // "SearchFilterActionGroup"; the library window inserts it into its UI manager.
    Glib::RefPtr<Gtk::ActionGroup> get_action_group() const { return action_group_; }
    // Null when the group lacks it.
    Glib::RefPtr<Gtk::Action> get_action(const std::string &name) const;
    void set_action_sensitive(const std::string &name, bool sensitive);

    Glib::RefPtr<Gtk::ToggleAction> get_flagged() const;
    Glib::RefPtr<Gtk::ToggleAction> get_photos() const;
    Glib::RefPtr<Gtk::ToggleAction> get_videos() const;
    Glib::RefPtr<Gtk::ToggleAction> get_raw() const;
    // CommonDisplayUnratedOrHigher, through which the group's value is read and set.
    Glib::RefPtr<Gtk::RadioAction> get_rating() const;
    const std::shared_ptr<TextAction> &get_text() const { return text_; }

    SearchFilterCriteria get_criteria() const { return criteria_; }
    // Stores the criteria, brings the look up to date, then emits criteria-changed.
    void set_sensitive_for_search_criteria(SearchFilterCriteria criteria);
    // Every control back to its default; each real change emits its signal.
    void reset();
    // Follows the new page's view tracker, a media or a camera one (the old page's
    // is let go); a page without either greys out all four toggles.
    void monitor_page_contents(Page *old_page, Page *new_page);

    bool get_has_flagged() const { return has_flagged_; }
    bool get_has_photos() const { return has_photos_; }
    bool get_has_videos() const { return has_videos_; }
    bool get_has_raw() const { return has_raw_; }

    sigc::signal<void(bool)> &signal_flagged_toggled() { return flagged_toggled_; }
    sigc::signal<void(bool)> &signal_photos_toggled() { return photos_toggled_; }
    sigc::signal<void(bool)> &signal_videos_toggled() { return videos_toggled_; }
    sigc::signal<void(bool)> &signal_raw_toggled() { return raw_toggled_; }
    sigc::signal<void(RatingFilter)> &signal_rating_changed() { return rating_changed_; }
    sigc::signal<void(const std::optional<std::string> &)> &signal_text_changed() { return text_changed_; }
    sigc::signal<void()> &signal_criteria_changed() { return criteria_changed_; }

private:
    SearchFilterActions();
    Glib::RefPtr<Gtk::ToggleAction> get_toggle(const char *name) const;
    void update_sensitivities();
    void on_media_tracker_updated(const std::shared_ptr<MediaViewTracker> &tracker);
    void on_camera_tracker_updated(const std::shared_ptr<CameraViewTracker> &tracker);

    Glib::RefPtr<Gtk::ActionGroup> action_group_;
    SearchFilterCriteria criteria_ = SearchFilterCriteria::ALL;
    std::shared_ptr<TextAction> text_;
    bool has_flagged_ = true;
    bool has_photos_ = true;
    bool has_videos_ = true;
    bool has_raw_ = true;
    sigc::connection text_connection_;
    sigc::connection tracker_connection_;

    sigc::signal<void(bool)> flagged_toggled_;
    sigc::signal<void(bool)> photos_toggled_;
    sigc::signal<void(bool)> videos_toggled_;
    sigc::signal<void(bool)> raw_toggled_;
    sigc::signal<void(RatingFilter)> rating_changed_;
    sigc::signal<void(const std::optional<std::string> &)> text_changed_;
    sigc::signal<void()> criteria_changed_;
};
