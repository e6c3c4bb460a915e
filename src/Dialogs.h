// Dialog helpers shared by every subsystem.
#pragma once

#include <string>

// The body of an alert: the title in bold and larger, a line feed, then the
// message, as Pango markup. Both are plain texts and are escaped here, so that a
// path or an error text with "&" or "<" appears as typed; callers never escape them.
std::string build_alert_body_text(const std::string &title, const std::string &message);
