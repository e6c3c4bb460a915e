// The transitions module's pluggables: one descriptor per effect on the host's
// "transitions" extension point, sharing the module's icon set.
#pragma once

#include <giomm/file.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginCommon.h"
#include "plugins/TransitionsInterfaces.h"

namespace orvtrans {

// The icon file that lies beside the module file.
inline constexpr const char ICON_FILE_NAME[] = "slideshow-plugin.png";

// What the three descriptors share: interface version 0, the About record with
// the licence notice and the icon set, which the first descriptor made reads once
// from the module's folder for the rest of the process.
class OrvantelloTransitionDescriptor : public VespTransitionsDescriptor, public orvplugin::ModulePluggable {
public:
    void get_info(VespPluggableInfo &info) const override;

    // The icon set as read, or none before the first descriptor was made.
    static const std::optional<std::vector<Glib::RefPtr<Gdk::Pixbuf>>> &get_icon_pixbuf_set();

protected:
    OrvantelloTransitionDescriptor(const Glib::RefPtr<Gio::File> &resource_directory, std::string id, std::string name);
};

class FadeEffectDescriptor : public OrvantelloTransitionDescriptor {
public:
    // Null, with a critical, without a folder.
    static std::shared_ptr<FadeEffectDescriptor> create(const Glib::RefPtr<Gio::File> &resource_directory);
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) override;

private:
    explicit FadeEffectDescriptor(const Glib::RefPtr<Gio::File> &resource_directory);
};

class SlideEffectDescriptor : public OrvantelloTransitionDescriptor {
public:
    static std::shared_ptr<SlideEffectDescriptor> create(const Glib::RefPtr<Gio::File> &resource_directory);
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) override;

private:
    explicit SlideEffectDescriptor(const Glib::RefPtr<Gio::File> &resource_directory);
};

class CrumbleEffectDescriptor : public OrvantelloTransitionDescriptor {
public:
    static std::shared_ptr<CrumbleEffectDescriptor> create(const Glib::RefPtr<Gio::File> &resource_directory);
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) override;

private:
    explicit CrumbleEffectDescriptor(const Glib::RefPtr<Gio::File> &resource_directory);
};

// The module's pluggables, fade, slide and crumble, for the module file (their
// icon set lies beside it); none without a file.
std::vector<std::shared_ptr<VespPluggable>> make_pluggables(const Glib::RefPtr<Gio::File> &module_file);

// The module's definition (its name looked up in the message catalogue).
orvplugin::ModuleDefinition module_definition();

} // namespace orvtrans
