#include "searches/SavedSearchDialog.h"

#include "Debug.h"
#include "searches/SavedSearch.h"

namespace {
constexpr const char LOG_PREFIX[] = "SavedSearchDialog";
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create() {
    return std::shared_ptr<SavedSearchDialog>(new SavedSearchDialog());
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create_edit_existing(const std::shared_ptr<SavedSearch> &search) {
    std::shared_ptr<SavedSearchDialog> dialog = create();
    dialog->search_ = search;
    return dialog;
}

void SavedSearchDialog::show() {
    LOG_MESSAGE("The saved-search dialog is not available in this version");
}
