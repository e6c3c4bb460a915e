// The pages that show one photo of the library. So far they only remember which
// photo they show and, for the library's page, the thumbnail page it was opened
// from; drawing the photo, its tools and its navigation are not here yet.
#pragma once

#include <memory>

#include "Page.h"

class Photo;

// A single-photo page that can host the editing tools.
class EditingHostPage : public SinglePhotoPage {
public:
    ~EditingHostPage() override;

    // The photo shown, or none.
    std::shared_ptr<Photo> get_photo() const { return photo_; }

protected:
    EditingHostPage(const std::string &page_name);
    void set_photo(const std::shared_ptr<Photo> &photo) { photo_ = photo; }

private:
    std::shared_ptr<Photo> photo_;
};

// The library's single-photo page (one per library window).
class LibraryPhotoPage : public EditingHostPage {
public:
    ~LibraryPhotoPage() override;

    // Shows the photo, opened from the page (which the page returns to).
    void display_for_collection(Page *return_page, const std::shared_ptr<Photo> &photo);
    // The thumbnail page the photo was opened from, or none.
    Page *get_controller_page() const { return return_page_; }

private:
    friend class Page;
    LibraryPhotoPage();
    void clear_return_page();

    Page *return_page_ = nullptr;
    sigc::connection return_page_destroyed_;
};
