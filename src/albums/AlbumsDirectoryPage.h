// The albums directory page: a grid of every album sorted by name, each tile a
// square cover of the newest media (a collage of up to four cells, or one picture
// when the setting says so) under the name and the count. It creates, renames
// and deletes albums and filters by the words of the album names.
#pragma once

#include <gdkmm/pixbuf.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CheckerboardLayout.h"
#include "Page.h"
#include "SearchFilter.h"

class Album;
class MediaSource;

class AlbumsDirectoryItem : public CheckerboardItem {
public:
    static std::shared_ptr<AlbumsDirectoryItem> create(const std::shared_ptr<Album> &album);
    ~AlbumsDirectoryItem() override;

    static std::string get_formatted_title(const Album &album);
    // The cover of the album's newest media on a dark grey square.
    static Glib::RefPtr<Gdk::Pixbuf> create_cover_pixbuf(const Album &album);
    // The middle of the medium's preview scaled into the cell; nothing when the
    // preview cannot be read.
    static void draw_media(const Glib::RefPtr<Gdk::Pixbuf> &cover, MediaSource &media, int x, int y, int width,
                           int height);

    const std::shared_ptr<Album> &get_album() const { return album_; }
    // A new cover when exposed, else no image.
    void refresh_cover();
    void notify_thumbnail_altered() override;

protected:
    void on_exposed() override;
    void on_unexposed() override;
    void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                      const GdkPoint &object_origin, int border_width) override;
    void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                     const GdkPoint &origin) override;

private:
    explicit AlbumsDirectoryItem(const std::shared_ptr<Album> &album);

    std::shared_ptr<Album> album_;
    std::vector<sigc::connection> connections_;
};

// Text search over the lower-cased album names: every word must occur.
class AlbumsDirectoryPageAlbumSearchViewFilter : public SearchViewFilter {
public:
    static std::shared_ptr<AlbumsDirectoryPageAlbumSearchViewFilter> create() {
        return std::shared_ptr<AlbumsDirectoryPageAlbumSearchViewFilter>(
            new AlbumsDirectoryPageAlbumSearchViewFilter());
    }
    SearchFilterCriteria get_criteria() override;
    bool predicate(const DataView &view) override;

private:
    AlbumsDirectoryPageAlbumSearchViewFilter() = default;
};

class AlbumsDirectoryPage : public CheckerboardPage {
public:
    static AlbumsDirectoryPage *create();
    ~AlbumsDirectoryPage() override;

    std::string get_view_empty_message() override;
    std::string get_filter_no_match_message() override;
    void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                           const CheckerboardPageKeyboardModifiers &modifiers) override;
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override;

    std::shared_ptr<AlbumsDirectoryItem> get_item_for_album(const std::shared_ptr<Album> &album) const;

protected:
    friend class Page;
    AlbumsDirectoryPage();

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void install_comparator();
    void add_album(const std::shared_ptr<Album> &album);
    void on_album_removed(const std::shared_ptr<Album> &album);
    void on_new_album();
    void on_rename_album();
    void on_delete_album();
    void on_show_multiple_images();
    std::shared_ptr<Album> get_selected_album() const;

    std::unordered_map<const Album *, std::shared_ptr<AlbumsDirectoryItem>> tile_map_;
    std::shared_ptr<AlbumsDirectoryPageAlbumSearchViewFilter> search_filter_ =
        AlbumsDirectoryPageAlbumSearchViewFilter::create();
    std::vector<sigc::connection> connections_;
};
