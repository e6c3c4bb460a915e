// The page of one person: every library photo with a face of the person, under
// a header with the key face, the name in an entry that renames the person, and
// the count of photos. The person actions and two photo context items (the
// face is not this person; make it the key face) run as people commands.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CollectionPage.h"
#include "db/FaceDetectionTable.h"

class LibraryPhoto;
class OneShotScheduler;

class PeoplePersonPage : public CollectionPage {
public:
    static PeoplePersonPage *create(int64_t person_id);
    ~PeoplePersonPage() override;

    int64_t get_person_id() const { return person_id_; }

    Gtk::Widget *get_page_header() override;
    // The event pages' photo sort.
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

    // Reads the person again and rebuilds the header and the photos; a person
    // that is gone sends the window to the People page while this page is shown.
    void refresh();
    void schedule_refresh();
    bool is_refresh_pending() const;
    int get_refresh_count() const { return refresh_count_; }

    // The face of this person in the photo, the most confident first.
    std::shared_ptr<FaceDetectionRow> find_face_in_photo(const LibraryPhoto &photo) const;

    Gtk::Entry &get_name_entry() { return name_entry_; }
    Gtk::Label &get_count_label() { return count_label_; }
    Gtk::Image &get_key_face_image() { return key_face_; }
    Gtk::MenuItem &get_remove_face_item() { return *remove_face_item_; }
    Gtk::MenuItem &get_set_key_photo_item() { return *set_key_photo_item_; }

    void on_name_person();
    void commit_name();
    void on_merge_person();
    void on_hide_person();
    void on_set_cover();
    void on_remove_face_from_person();
    void on_delete_person();

protected:
    friend class Page;
    explicit PeoplePersonPage(int64_t person_id);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void setup_header();
    void append_photo_context_items();
    void load_key_face();
    void load_photos();
    void disconnect_signals();
    void drop_context_items();
    std::shared_ptr<LibraryPhoto> selected_photo() const;

    int64_t person_id_;
    Gtk::HBox header_{false, 12};
    Gtk::VBox name_box_{false, 4};
    Gtk::Image key_face_;
    Gtk::Entry name_entry_;
    Gtk::Label count_label_;
    // Owned by the item context menu once appended.
    Gtk::MenuItem *remove_face_item_ = nullptr;
    Gtk::MenuItem *set_key_photo_item_ = nullptr;
    bool updating_name_ = false;
    int refresh_count_ = 0;
    std::shared_ptr<OneShotScheduler> refresh_scheduler_;
    std::vector<sigc::connection> connections_;
};
