#include "PhotoPage.h"

#include <glib/gi18n-lib.h>

EditingHostPage::EditingHostPage(const std::string &page_name) : SinglePhotoPage(page_name, false) {}

EditingHostPage::~EditingHostPage() = default;

LibraryPhotoPage::LibraryPhotoPage() : EditingHostPage(_("Photo")) {}

LibraryPhotoPage::~LibraryPhotoPage() {
    return_page_destroyed_.disconnect();
}

void LibraryPhotoPage::display_for_collection(Page *return_page, const std::shared_ptr<Photo> &photo) {
    clear_return_page();
    return_page_ = return_page;
    if (return_page_ != nullptr)
        return_page_destroyed_ =
            return_page_->signal_page_destroyed().connect(sigc::mem_fun(*this, &LibraryPhotoPage::clear_return_page));
    set_photo(photo);
}

void LibraryPhotoPage::clear_return_page() {
    return_page_destroyed_.disconnect();
    return_page_ = nullptr;
}
