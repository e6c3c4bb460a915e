#include "Dialogs.h"

#include "util/String.h"

std::string build_alert_body_text(const std::string &title, const std::string &message) {
    return "<span weight=\"Bold\" size=\"larger\">" + guarded_markup_escape_text(title) + "</span>\n" +
           guarded_markup_escape_text(message);
}
