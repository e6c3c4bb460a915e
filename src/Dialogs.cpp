#include "Dialogs.h"

#include "Debug.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Dialogs";

namespace {
// The response of a dialog closed without an answer.
constexpr int RESPONSE_NONE = -1;
} // namespace

std::string build_alert_body_text(const std::string &title, const std::string &message) {
    return "<span weight=\"Bold\" size=\"larger\">" + guarded_markup_escape_text(title) + "</span>\n" +
           guarded_markup_escape_text(message);
}

Glib::RefPtr<Gio::File> ExportUI::choose_file(const std::string &) {
    return {};
}

Glib::RefPtr<Gio::File> ExportUI::choose_dir(const std::optional<std::string> &) {
    return {};
}

int export_error_dialog(const Glib::RefPtr<Gio::File> &dest, bool) {
    LOG_WARNING("Unable to export the following photo due to a file error: %s",
                dest ? dest->get_path().c_str() : "(none)");
    return RESPONSE_NONE;
}

std::shared_ptr<ProgressDialog> ProgressDialog::create(Gtk::Window *, const Glib::ustring &, bool) {
    return std::shared_ptr<ProgressDialog>(new ProgressDialog());
}

bool ProgressDialog::monitor(uint64_t, uint64_t) {
    return true;
}

WelcomeDialog::WelcomeDialog(Gtk::Window *) {}

void WelcomeDialog::execute(bool &show_again, bool &do_system_pictures_import) {
    // Nothing is shown, so nothing was declined: ask again next time, import nothing.
    show_again = true;
    do_system_pictures_import = false;
}
