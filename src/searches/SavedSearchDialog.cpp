#include "searches/SavedSearchDialog.h"

#include "Debug.h"

namespace {
constexpr const char LOG_PREFIX[] = "SavedSearchDialog";
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create() {
    return std::shared_ptr<SavedSearchDialog>(new SavedSearchDialog());
}

void SavedSearchDialog::show() {
    LOG_MESSAGE("The saved-search dialog is not available in this version");
}
