// The plug-in unit: finds modules in the user's and the system's plug-in folders,
// opens and checks them, and keeps the registry of accepted modules, of their
// pluggables and of the extension points the other units register. A pluggable is
// activated when its extension point is registered, remembers whether the user
// enabled it, and every activation and change is announced through
// PluginsNotifier's "pluggable-activation".
//
// The registry is filled on the main thread during start-up (modules in init(),
// extension points in the units that follow) and emptied by terminate(); in
// between its tables do not change, so worker threads may query it without a
// lock. Only the enabled flags change meanwhile, and they are atomic. Accepted
// modules stay mapped until the process ends.
#pragma once

#include <giomm/file.h>
#include <gmodule.h>
#include <sigc++/signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "plugins/CoreInterfaces.h"

// The interface an extension point's pluggables implement, with the test whether a
// pluggable does (its class is or derives from it).
class PluggableType {
public:
    template <typename Interface> static PluggableType of() {
        return PluggableType(typeid(Interface), [](const VespPluggable &pluggable) {
            return dynamic_cast<const Interface *>(&pluggable) != nullptr;
        });
    }

    bool is_implemented_by(const VespPluggable &pluggable) const { return test_(pluggable); }
    std::type_index index() const { return index_; }
    bool operator==(const PluggableType &other) const { return index_ == other.index_; }

private:
    using Test = bool (*)(const VespPluggable &);
    PluggableType(const std::type_info &info, Test test) : index_(info), test_(test) {}

    std::type_index index_;
    Test test_;
};

// One extension point: the host's slot for one kind of pluggable.
class PluginsExtensionPoint {
public:
    // A null config domain becomes "plugins".
    static std::shared_ptr<PluginsExtensionPoint> create(const PluggableType &pluggable_type, const std::string &name,
                                                         const std::string &icon_name,
                                                         const std::vector<std::string> &core_ids,
                                                         const std::optional<std::string> &description,
                                                         const std::optional<std::string> &config_domain);

    const PluggableType &get_pluggable_type() const { return pluggable_type_; }
    // Translated.
    const std::string &get_name() const { return name_; }
    const std::string &get_icon_name() const { return icon_name_; }
    // The pluggables enabled by default.
    const std::vector<std::string> &get_core_ids() const { return core_ids_; }
    const std::optional<std::string> &get_description() const { return description_; }
    // The settings domain of its pluggables.
    const std::string &get_config_domain() const { return config_domain_; }

private:
    PluginsExtensionPoint(const PluggableType &pluggable_type, std::string name, std::string icon_name,
                          std::vector<std::string> core_ids, std::optional<std::string> description,
                          std::string config_domain);

    PluggableType pluggable_type_;
    std::string name_;
    std::string icon_name_;
    std::vector<std::string> core_ids_;
    std::optional<std::string> description_;
    std::string config_domain_;
};

// A module file that failed to load, shown to the user among the plug-ins.
class PluginsLoadError {
public:
    static std::shared_ptr<PluginsLoadError> create(const Glib::RefPtr<Gio::File> &file, const std::string &message);

    const Glib::RefPtr<Gio::File> &get_file() const { return file_; }
    const std::string &get_message() const { return message_; }

private:
    PluginsLoadError(Glib::RefPtr<Gio::File> file, std::string message);

    Glib::RefPtr<Gio::File> file_;
    std::string message_;
};

namespace plugins {
void load_module(const Glib::RefPtr<Gio::File> &file);
}

// One opened module file.
class PluginsModuleRep {
public:
    // Opens the file as a dynamic library, every symbol bound at once and kept out
    // of the global scope. Null when that fails; g_module_error() then says why.
    static std::shared_ptr<PluginsModuleRep> open(const Glib::RefPtr<Gio::File> &file);
    // Releases the module object first, then closes the library (which a module
    // that was accepted keeps mapped until the process ends).
    ~PluginsModuleRep();
    PluginsModuleRep(const PluginsModuleRep &) = delete;
    PluginsModuleRep &operator=(const PluginsModuleRep &) = delete;

    const Glib::RefPtr<Gio::File> &get_file() const { return file_; }
    // Null until the entry point answered with one.
    const std::shared_ptr<VespModule> &get_module() const { return module_; }
    // VESP_NO_VERSION until accepted, then the negotiated version.
    int get_version() const { return version_; }
    // The cleaned module id; empty until accepted.
    const std::string &get_id() const { return id_; }

private:
    friend void plugins::load_module(const Glib::RefPtr<Gio::File> &file);
    PluginsModuleRep(Glib::RefPtr<Gio::File> file, GModule *handle);

    Glib::RefPtr<Gio::File> file_;
    GModule *handle_;
    std::shared_ptr<VespModule> module_;
    int version_ = VESP_NO_VERSION;
    std::string id_;
};

// The host's record of one pluggable.
class PluginsPluggableRep {
public:
    static std::shared_ptr<PluginsPluggableRep> create(const std::shared_ptr<VespPluggable> &pluggable);

    const std::shared_ptr<VespPluggable> &get_pluggable() const { return pluggable_; }
    // The pluggable's id as it was when the record was made.
    const std::string &get_id() const { return id_; }
    bool get_is_core() const { return is_core_; }
    bool get_activated() const { return activated_.load(); }
    bool is_enabled() const { return enabled_.load(); }

    // Once per record: the core flag, the stored enabled state (default: the core
    // flag) and the pluggable's activation() with it.
    void activate();
    // False when the state is unchanged; otherwise stores and saves it, tells the
    // pluggable and returns true.
    bool set_enabled(bool enabled);

private:
    explicit PluginsPluggableRep(const std::shared_ptr<VespPluggable> &pluggable);

    std::shared_ptr<VespPluggable> pluggable_;
    std::string id_;
    bool is_core_ = false;
    std::atomic<bool> activated_{false};
    std::atomic<bool> enabled_{false};
};

// Carries "pluggable-activation": a pluggable was activated, enabled or disabled.
class PluginsNotifier {
public:
    static PluginsNotifier *get_instance();

    // The pluggable and its enabled state.
    sigc::signal<void(const std::shared_ptr<VespPluggable> &, bool)> &signal_pluggable_activation() {
        return pluggable_activation_;
    }

private:
    PluginsNotifier() = default;

    sigc::signal<void(const std::shared_ptr<VespPluggable> &, bool)> pluggable_activation_;
};

namespace plugins {

// The file-name extensions of a module file.
inline constexpr std::array<const char *, 2> SHARED_LIB_EXTS = {"so", "la"};

using ExtensionPointComparator =
    std::function<int(const std::shared_ptr<PluginsExtensionPoint> &, const std::shared_ptr<PluginsExtensionPoint> &)>;
using PluggableComparator =
    std::function<int(const std::shared_ptr<VespPluggable> &, const std::shared_ptr<VespPluggable> &)>;

// The unit: init() searches the user's, then the system's plug-in folder and loads
// every module found (it never fails); terminate() drops the pluggables, then the
// modules, the extension points, the core ids and the load errors.
void init();
void terminate();

// Registers the extension point (a type registered twice stops the program) and
// activates every loaded pluggable of its type, announcing each.
void register_extension_point(const PluggableType &pluggable_type, const std::string &name,
                              const std::string &icon_name, const std::vector<std::string> &core_ids,
                              const std::optional<std::string> &description,
                              const std::optional<std::string> &config_domain);
// Every extension point, ordered by the comparator.
std::vector<std::shared_ptr<PluginsExtensionPoint>> get_extension_points(const ExtensionPointComparator &comparator);
int compare_extension_point_names(const std::shared_ptr<PluginsExtensionPoint> &a,
                                  const std::shared_ptr<PluginsExtensionPoint> &b);
std::shared_ptr<PluginsExtensionPoint> get_extension_point(const PluggableType &pluggable_type);
// The first extension point whose type the pluggable implements, or null.
std::shared_ptr<PluginsExtensionPoint>
get_extension_point_for_pluggable(const std::shared_ptr<VespPluggable> &pluggable);

// Pluggables that are not activated count as absent everywhere below.

// The activated pluggables; only the enabled ones unless include_disabled.
std::unordered_set<std::shared_ptr<VespPluggable>> get_pluggables(bool include_disabled);
// The activated pluggables of a registered extension point's type, ordered by the
// comparator (by object when none is given) and holding only the first of two it
// finds equal. A type that is no registered extension point stops the program.
std::vector<std::shared_ptr<VespPluggable>> get_pluggables_for_type(const PluggableType &pluggable_type,
                                                                    const PluggableComparator &comparator,
                                                                    bool include_disabled);
int compare_pluggable_names(const std::shared_ptr<VespPluggable> &a, const std::shared_ptr<VespPluggable> &b);
std::shared_ptr<VespPluggable> get_pluggable(const std::string &id);
std::optional<std::string> get_pluggable_name(const std::string &id);
// False and the empty record for an absent id.
bool get_pluggable_info(const std::string &id, VespPluggableInfo &info);
// False (and enabled false) for an absent id.
bool get_pluggable_enabled(const std::string &id, bool &enabled);
// Stores, tells the pluggable and announces a change; nothing for the same state
// or an absent id.
void set_pluggable_enabled(const std::string &id, bool enabled);
bool is_core_pluggable(const std::shared_ptr<VespPluggable> &pluggable);

// The module whose pluggables hold this very object, or null (a built-in pluggable).
std::shared_ptr<PluginsModuleRep> get_module_for_pluggable(const std::shared_ptr<VespPluggable> &pluggable);
std::optional<std::string> get_pluggable_module_id(const std::shared_ptr<VespPluggable> &pluggable);
Glib::RefPtr<Gio::File> get_pluggable_module_file(const std::shared_ptr<VespPluggable> &pluggable);
// In the order they occurred.
std::vector<std::shared_ptr<PluginsLoadError>> get_load_errors();

// Searches the folder and its subfolders (links followed, each folder once, hidden
// entries skipped) and loads every module file in it. A folder that cannot be
// opened or read raises its Gio::Error.
void search_for_plugins(const Glib::RefPtr<Gio::File> &dir);
// "so" or "la" as the exact extension, or ".so." anywhere in the name.
bool is_shared_library(const Glib::RefPtr<Gio::File> &file);
// Opens, checks and registers one module file; every refusal is logged, most are
// recorded as load errors.
void load_module(const Glib::RefPtr<Gio::File> &file);

} // namespace plugins
