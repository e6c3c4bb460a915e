#include "Screensaver.h"

#include "Debug.h"
#include "util/Shared.h"

static constexpr const char LOG_PREFIX[] = "Screensaver";

std::shared_ptr<Screensaver> Screensaver::create() {
    return make_shared_protected<Screensaver>();
}

Screensaver::~Screensaver() = default;

void Screensaver::inhibit(const std::string &reason) {
    LOG_DEBUG("not connected to a screensaver: cannot inhibit it (%s)", reason.c_str());
}

void Screensaver::uninhibit() {
    LOG_DEBUG("not connected to a screensaver: nothing to release");
}
