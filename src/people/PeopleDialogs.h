// The small dialogs of the people feature.
#pragma once

#include <optional>
#include <string>

// Asks for the name of a person. The dialog is not there yet: it answers as
// cancelled.
class PeoplePersonNameDialog {
public:
    explicit PeoplePersonNameDialog(const std::optional<std::string> &initial_name);
    // The entered name, stripped; none when cancelled or empty.
    std::optional<std::string> execute();

private:
    std::optional<std::string> initial_name_;
};
