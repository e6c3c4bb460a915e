#include "Resources.h"

#include <mutex>

#include "AppDirs.h"
#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "Resources";

namespace {

constexpr const char ICONS_DIR[] = "icons";
constexpr const char NONINTERPRETABLE_BADGE_FILE[] = "noninterpretable-video.png";

} // namespace

Glib::RefPtr<Gdk::Pixbuf> Resources::get_noninterpretable_badge_pixbuf() {
    static std::mutex mutex;
    static auto *badge = new Glib::RefPtr<Gdk::Pixbuf>();
    std::lock_guard<std::mutex> lock(mutex);
    if (!*badge) {
        Glib::RefPtr<Gio::File> resources = AppDirs::get_resources_dir();
        const std::string path =
            resources ? resources->get_child(ICONS_DIR)->get_child(NONINTERPRETABLE_BADGE_FILE)->get_path()
                      : std::string(NONINTERPRETABLE_BADGE_FILE);
        try {
            *badge = Gdk::Pixbuf::create_from_file(path);
        } catch (const Glib::Error &err) {
            LOG_ERROR("VideoReader can't load noninterpretable badge image: %s", err.what().c_str());
        }
    }
    return *badge;
}

void Resources::init() {}

void Resources::terminate() {}
