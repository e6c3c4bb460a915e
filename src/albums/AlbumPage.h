// The page of one album: its media, with the actions that rename and delete the
// album and take the selected media out of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CollectionPage.h"

class Album;

class AlbumsAlbumPage : public CollectionPage {
public:
    static AlbumsAlbumPage *create(const std::shared_ptr<Album> &album);
    ~AlbumsAlbumPage() override;

    const std::shared_ptr<Album> &get_album() const { return album_; }
    // The event pages' photo sort.
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    explicit AlbumsAlbumPage(const std::shared_ptr<Album> &album);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_rename_album();
    void on_delete_album();
    void on_remove_from_album();

    std::shared_ptr<Album> album_;
    sigc::connection renamed_;
};
