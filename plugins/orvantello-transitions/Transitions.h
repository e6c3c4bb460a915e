// The transitions module's pluggables: one descriptor per effect on the host's
// "transitions" extension point, sharing the module's icon set.
#pragma once

#include <giomm/file.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Debug.h"
#include "PluginCommon.h"
#include "TransitionEffects.h"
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
    // The text from the message catalogue.
    static std::string translate(const char *text);
};

// The descriptor of one effect: its id and name are the effect's, and every
// create makes a new effect.
template <class Effect> class EffectDescriptor : public OrvantelloTransitionDescriptor {
public:
    // Null, with a critical, without a folder.
    static std::shared_ptr<EffectDescriptor> create(const Glib::RefPtr<Gio::File> &resource_directory) {
        CHECK_OR_RETURN_VAL(resource_directory, nullptr);
        return std::shared_ptr<EffectDescriptor>(new EffectDescriptor(resource_directory));
    }
    // Null, with a critical, without a host.
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) override {
        CHECK_OR_RETURN_VAL(host != NULL, nullptr);
        return Effect::create();
    }

private:
    explicit EffectDescriptor(const Glib::RefPtr<Gio::File> &resource_directory)
        : OrvantelloTransitionDescriptor(resource_directory, Effect::ID, translate(Effect::NAME)) {}
};

using FadeEffectDescriptor = EffectDescriptor<FadeEffect>;
using SlideEffectDescriptor = EffectDescriptor<SlideEffect>;
using CrumbleEffectDescriptor = EffectDescriptor<CrumbleEffect>;

// The module's pluggables, fade, slide and crumble, for the module file (their
// icon set lies beside it); none without a file.
std::vector<std::shared_ptr<VespPluggable>> make_pluggables(const Glib::RefPtr<Gio::File> &module_file);

// The module's definition (its name looked up in the message catalogue).
orvplugin::ModuleDefinition module_definition();

} // namespace orvtrans
