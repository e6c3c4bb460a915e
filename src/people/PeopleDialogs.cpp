#include "people/PeopleDialogs.h"

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "PeopleDialogs";

PeoplePersonNameDialog::PeoplePersonNameDialog(const std::optional<std::string> &initial_name)
    : initial_name_(initial_name) {}

std::optional<std::string> PeoplePersonNameDialog::execute() {
    LOG_DEBUG("the person name dialog is not available yet: answering as cancelled");
    return std::nullopt;
}
