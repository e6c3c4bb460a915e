/*
 * Brings the slideshow's transitions up and down by pairing the plug-in registration with the life
 * of the effects manager.
 */
#include "slideshow/Slideshow.h"

#include <glib/gi18n-lib.h>

#include "plugins/Plugins.h"
#include "plugins/TransitionsInterfaces.h"
#include "slideshow/TransitionEffects.h"

namespace slideshow {

void init() {
    // Being core makes the shipped effects enabled until the user says otherwise.
    plugins::register_extension_point(PluggableType::of<VespTransitionsDescriptor>(), _("Slideshow Transitions"),
                                      "slideshow-extension-point",
                                      {"org.mivo.orvantello.transitions.crumble",
                                       "org.mivo.orvantello.transitions.fade", "org.mivo.orvantello.transitions.slide"},
                                      std::nullopt, std::string(TransitionEffectsManager::CONFIG_DOMAIN));
    // Comes after the registration because the manager at once looks up pluggables of the type
    // registered above.
    TransitionEffectsManager::init();
}

void terminate() {
    // Drops the manager alone; the extension point stays registered.
    TransitionEffectsManager::terminate();
}

} // namespace slideshow
