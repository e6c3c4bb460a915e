// The desktop's applications for MIME types and the preferred one among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesktopIntegration.h"
#include "foundation/FakeApps.h"

namespace {

std::vector<std::string> names(const std::vector<Glib::RefPtr<Gio::AppInfo>> &apps) {
    std::vector<std::string> result;
    for (const auto &app : apps)
        result.push_back(app->get_name());
    return result;
}

} // namespace

TEST(DesktopIntegration, ApplicationsForMimeTypes) {
    fakeapps::OnlyTestApplications only;
    fakeapps::install_apps({
        {"zeta", "zeta GIMP", {"image/jpeg"}},
        {"alpha", "Alpha GIMP tools", {"image/png"}},
        {"alpha-copy", "Alpha GIMP tools", {"image/jpeg"}},
        {"self", "Orvantello", {"image/jpeg", "image/png"}},
        {"beta", "beta viewer", {"image/png"}},
    });
    // Ordered by name without regard to case, each name once, never the program itself.
    EXPECT_EQ(names(DesktopIntegration::get_apps_for_mime_types({"image/jpeg", "image/png"})),
              (std::vector<std::string>{"Alpha GIMP tools", "beta viewer", "zeta GIMP"}));

    // The first preferred name that matches wins; the match is case-sensitive.
    Glib::RefPtr<Gio::AppInfo> app =
        DesktopIntegration::get_default_app_for_mime_types({"image/jpeg", "image/png"}, {"viewer", "GIMP"});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->get_name(), "beta viewer");
    app = DesktopIntegration::get_default_app_for_mime_types({"image/jpeg"}, {"gimp", "GIMP"});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->get_name(), "Alpha GIMP tools");
    EXPECT_FALSE(DesktopIntegration::get_default_app_for_mime_types({"image/jpeg"}, {"Viewer"}));
    EXPECT_FALSE(DesktopIntegration::get_default_app_for_mime_types({}, {"GIMP"}));
}
