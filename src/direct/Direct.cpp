#include "direct/Direct.h"

#include "Debug.h"
#include "direct/DirectPhoto.h"

static constexpr const char LOG_PREFIX[] = "Direct";

namespace direct {

namespace {
Glib::RefPtr<Gio::File> initial_file;
bool preconfigured = false;
} // namespace

void preconfigure(const Glib::RefPtr<Gio::File> &file) {
    initial_file = file;
    preconfigured = true;
}

Glib::RefPtr<Gio::File> get_initial_file() {
    return initial_file;
}

void init() {
    // The run mode names the file before the chain runs.
    ORV_ASSERT_TEXT(preconfigured && initial_file, "initial_file != null");
    DirectPhoto::init(initial_file);
}

void terminate() {
    DirectPhoto::terminate();
}

} // namespace direct
