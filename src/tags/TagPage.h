// The page of one tag: the media that carry it, with the actions that delete and
// rename the tag and take it off the selected media.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CollectionPage.h"

class Tag;

class TagPage : public CollectionPage {
public:
    static TagPage *create(const std::shared_ptr<Tag> &tag);
    ~TagPage() override;

    const std::shared_ptr<Tag> &get_tag() const { return tag_; }
    // The event pages' photo sort.
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    explicit TagPage(const std::shared_ptr<Tag> &tag);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_delete_tag();
    void on_rename_tag();
    void on_remove_tag_from_photos();

    std::shared_ptr<Tag> tag_;
    sigc::connection tags_altered_;
};
