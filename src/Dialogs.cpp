#include "Dialogs.h"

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
