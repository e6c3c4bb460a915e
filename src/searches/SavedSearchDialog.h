// The dialog that defines a new saved search. Not built yet: showing it only
// says so in the log.
#pragma once

#include <memory>

class SavedSearchDialog {
public:
    static std::shared_ptr<SavedSearchDialog> create();
    void show();

private:
    SavedSearchDialog() = default;
};
