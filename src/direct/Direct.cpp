#include "direct/Direct.h"

#include "Debug.h"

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
    if (!preconfigured)
        LOG_ERROR("direct_init called before direct_preconfigure");
}

void terminate() {
    initial_file.reset();
}

} // namespace direct
