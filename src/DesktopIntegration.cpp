#include "DesktopIntegration.h"

#include <gio/gio.h>

#include <algorithm>

#include "Debug.h"
#include "util/String.h"

namespace DesktopIntegration {

void init() {}

void terminate() {}

std::vector<Glib::RefPtr<Gio::AppInfo>> get_apps_for_mime_types(const std::vector<std::string> &mime_types) {
    std::vector<Glib::RefPtr<Gio::AppInfo>> apps;
    for (const std::string &mime_type : mime_types) {
        gchar *content_type = g_content_type_from_mime_type(mime_type.c_str());
        if (content_type == nullptr)
            break;
        GList *list = g_app_info_get_all_for_type(content_type);
        g_free(content_type);
        for (GList *item = list; item != nullptr; item = item->next) {
            // Take ownership of the list's reference.
            Glib::RefPtr<Gio::AppInfo> app = Glib::wrap(G_APP_INFO(item->data), false);
            const std::string name = app->get_name();
            // The program never offers itself.
            if (name.find("Orvantello") != std::string::npos)
                continue;
            const bool known = std::any_of(apps.begin(), apps.end(), [&](const Glib::RefPtr<Gio::AppInfo> &other) {
                return other->get_name() == name;
            });
            if (!known)
                apps.push_back(app);
        }
        g_list_free(list);
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const Glib::RefPtr<Gio::AppInfo> &a, const Glib::RefPtr<Gio::AppInfo> &b) {
                         return utf8_ci_compare(a->get_name(), b->get_name()) < 0;
                     });
    return apps;
}

Glib::RefPtr<Gio::AppInfo> get_default_app_for_mime_types(const std::vector<std::string> &mime_types,
                                                          const std::vector<std::string> &preferred_apps) {
    const std::vector<Glib::RefPtr<Gio::AppInfo>> apps = get_apps_for_mime_types(mime_types);
    for (const std::string &preferred : preferred_apps) {
        for (const Glib::RefPtr<Gio::AppInfo> &app : apps) {
            if (app->get_name().find(preferred) != std::string::npos)
                return app;
        }
    }
    return {};
}

std::string get_app_open_command(const Glib::RefPtr<Gio::AppInfo> &app_info) {
    CHECK_OR_RETURN_VAL(app_info, "");
    const char *command_line = g_app_info_get_commandline(app_info->gobj());
    return command_line ? command_line : app_info->get_executable();
}

bool is_send_to_installed() {
    return false;
}

} // namespace DesktopIntegration
