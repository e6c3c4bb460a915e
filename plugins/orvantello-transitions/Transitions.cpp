/*
 * Describes the transitions module to the host. module_definition hands over make_pluggables,
 * which takes the module file's folder and creates one descriptor for each of the three effects.
 * The descriptors share one icon set, read from that folder by the constructor, and get_info adds
 * it to the licence and translator details.
 */
#include "Transitions.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "PluginResources.h"

namespace orvtrans {

namespace {

// The line breaks are part of the text, which is why get_info turns wrapping off.
constexpr const char LICENSE[] = "Orvantello is free software; you can redistribute it and/or modify it under the\n"
                                 "terms of the GNU Lesser General Public License as published by the Free Software\n"
                                 "Foundation; either version 2.1 of the License, or (at your option) any later\n"
                                 "version.\n"
                                 "\n"
                                 "Orvantello is distributed in the hope that it will be useful, but WITHOUT ANY\n"
                                 "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A\n"
                                 "PARTICULAR PURPOSE.  See the GNU Lesser General Public License for more details.\n"
                                 "\n"
                                 "You should have received a copy of the GNU Lesser General Public License along\n"
                                 "with Orvantello; if not, write to the Free Software Foundation, Inc., 51 Franklin\n"
                                 "Street, Fifth Floor, Boston, MA 02110-1301 USA\n";

// Kept for the life of the process: effects' About boxes may show it at any time.
std::optional<std::vector<Glib::RefPtr<Gdk::Pixbuf>>> &icon_pixbuf_set() {
    // Allocated and never deleted, so no destructor runs at exit while the icons may still be in
    // use.
    static auto *set = new std::optional<std::vector<Glib::RefPtr<Gdk::Pixbuf>>>();
    return *set;
}

} // namespace

OrvantelloTransitionDescriptor::OrvantelloTransitionDescriptor(const Glib::RefPtr<Gio::File> &resource_directory,
                                                               std::string id, std::string name)
    : ModulePluggable(std::move(id), std::move(name), std::string()) {
    // Read once, by whichever descriptor comes first.
    if (icon_pixbuf_set())
        return;
    // The test above asks whether a set is held, so if a load yields none, the next descriptor
    // tries again.
    icon_pixbuf_set() = orvplugin::resources_load_icon_set(resource_directory->get_child(ICON_FILE_NAME));
}

const std::optional<std::vector<Glib::RefPtr<Gdk::Pixbuf>>> &OrvantelloTransitionDescriptor::get_icon_pixbuf_set() {
    return icon_pixbuf_set();
}

void OrvantelloTransitionDescriptor::get_info(VespPluggableInfo &info) const {
    // Has to come first, so that the assignments below have the last word.
    orvplugin::fill_info(info, std::string());
    info.description.reset();
    info.license = LICENSE;
    info.wrap_license = false;
    info.translators = _("translator-credits");
    // Without a loaded set, info.icons stays as it was.
    if (icon_pixbuf_set())
        info.icons = *icon_pixbuf_set();
}

// Effect names are only marked with N_, which leaves them in the source language; the lookup in
// the catalogue happens here, at run time.
std::string OrvantelloTransitionDescriptor::translate(const char *text) {
    return _(text);
}

std::vector<std::shared_ptr<VespPluggable>> make_pluggables(const Glib::RefPtr<Gio::File> &module_file) {
    using Pluggables = std::vector<std::shared_ptr<VespPluggable>>;
    CHECK_OR_RETURN_VAL(module_file, Pluggables());
    // The folder the module file was loaded from.
    const Glib::RefPtr<Gio::File> resource_directory = module_file->get_parent();
    // A file at the root has no parent; the module then offers an empty list.
    CHECK_OR_RETURN_VAL(resource_directory, Pluggables());
    // A braced list is evaluated left to right, so the descriptors are created in the order they
    // are listed.
    return {FadeEffectDescriptor::create(resource_directory), SlideEffectDescriptor::create(resource_directory),
            CrumbleEffectDescriptor::create(resource_directory)};
}

orvplugin::ModuleDefinition module_definition() {
    // The title is translated during this call, while make_pluggables is passed on uncalled.
    return {_("Core Slideshow Transitions"), "org.mivo.orvantello.transitions", make_pluggables};
}

} // namespace orvtrans
