#include "plugins/Plugins.h"

#include <giomm/fileenumerator.h>
#include <giomm/fileinfo.h>
#include <glib.h>

#include <set>
#include <unordered_map>
#include <utility>

#include "AppDirs.h"
#include "Config.h"
#include "Debug.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Plugins";

namespace {

constexpr const char ENUMERATE_ATTRIBUTES[] = "standard::*,time::*,id::file,id::filesystem,etag::value";
constexpr const char DEFAULT_CONFIG_DOMAIN[] = "plugins";

// Everything the unit keeps from init() to terminate(). Never destroyed, so that a
// worker thread still querying at exit finds it in place.
struct Registry {
    std::vector<Glib::RefPtr<Gio::File>> search_dirs;
    std::unordered_map<std::string, std::shared_ptr<PluginsModuleRep>> modules;
    std::unordered_map<std::string, std::shared_ptr<PluginsPluggableRep>> pluggables;
    std::unordered_map<std::type_index, std::shared_ptr<PluginsExtensionPoint>> extension_points;
    std::unordered_set<std::string> core_ids;
    std::vector<std::shared_ptr<PluginsLoadError>> load_errors;
};

Registry &registry() {
    static Registry *instance = new Registry();
    return *instance;
}

void add_load_error(const Glib::RefPtr<Gio::File> &file, const std::string &message) {
    registry().load_errors.push_back(PluginsLoadError::create(file, message));
}

// The record of an activated pluggable, or null.
std::shared_ptr<PluginsPluggableRep> find_activated(const std::string &id) {
    const Registry &reg = registry();
    auto found = reg.pluggables.find(id);
    if (found == reg.pluggables.end() || !found->second->get_activated())
        return nullptr;
    return found->second;
}

// The file's id::file attribute, which names the folder whatever path leads to it;
// empty when it cannot be had.
std::string query_file_id(const Glib::RefPtr<Gio::File> &dir) {
    try {
        return dir->query_info(G_FILE_ATTRIBUTE_ID_FILE)->get_attribute_string(G_FILE_ATTRIBUTE_ID_FILE);
    } catch (const Glib::Error &) {
        return "";
    }
}

// Links are followed, so a link to a folder above would lead round the same tree
// again and again: each folder is searched only the first time it is met.
void search_dir(const Glib::RefPtr<Gio::File> &dir, const std::string &dir_id, std::set<std::string> &searched) {
    if (!dir_id.empty() && !searched.insert(dir_id).second) {
        LOG_DEBUG("Not searching %s for plugins again: already searched", dir->get_path().c_str());
        return;
    }
    LOG_DEBUG("Searching %s for plugins ...", dir->get_path().c_str());

    Glib::RefPtr<Gio::FileEnumerator> children = dir->enumerate_children(ENUMERATE_ATTRIBUTES);
    while (Glib::RefPtr<Gio::FileInfo> info = children->next_file()) {
        if (info->is_hidden())
            continue;
        Glib::RefPtr<Gio::File> child = dir->get_child(info->get_name());
        switch (info->get_file_type()) {
        case Gio::FILE_TYPE_REGULAR:
            if (plugins::is_shared_library(child))
                plugins::load_module(child);
            break;
        case Gio::FILE_TYPE_DIRECTORY:
            try {
                search_dir(child, info->get_attribute_string(G_FILE_ATTRIBUTE_ID_FILE), searched);
            } catch (const Glib::Error &err) {
                LOG_WARNING("Unable to search directory %s for plugins: %s", child->get_path().c_str(),
                            err.what().c_str());
            }
            break;
        default:
            break;
        }
    }
}

template <typename T, typename Compare>
std::vector<std::shared_ptr<T>> sorted_unique(const std::vector<std::shared_ptr<T>> &items, const Compare &compare) {
    auto less = [&compare](const std::shared_ptr<T> &a, const std::shared_ptr<T> &b) {
        return compare ? compare(a, b) < 0 : a < b;
    };
    std::set<std::shared_ptr<T>, decltype(less)> sorted(less);
    for (const std::shared_ptr<T> &item : items)
        sorted.insert(item);
    return std::vector<std::shared_ptr<T>>(sorted.begin(), sorted.end());
}

} // namespace

// ---- records ----

std::shared_ptr<PluginsExtensionPoint> PluginsExtensionPoint::create(const PluggableType &pluggable_type,
                                                                     const std::string &name,
                                                                     const std::string &icon_name,
                                                                     const std::vector<std::string> &core_ids,
                                                                     const std::optional<std::string> &description,
                                                                     const std::optional<std::string> &config_domain) {
    return std::shared_ptr<PluginsExtensionPoint>(new PluginsExtensionPoint(
        pluggable_type, name, icon_name, core_ids, description, config_domain.value_or(DEFAULT_CONFIG_DOMAIN)));
}

PluginsExtensionPoint::PluginsExtensionPoint(const PluggableType &pluggable_type, std::string name,
                                             std::string icon_name, std::vector<std::string> core_ids,
                                             std::optional<std::string> description, std::string config_domain)
    : pluggable_type_(pluggable_type), name_(std::move(name)), icon_name_(std::move(icon_name)),
      core_ids_(std::move(core_ids)), description_(std::move(description)), config_domain_(std::move(config_domain)) {}

std::shared_ptr<PluginsLoadError> PluginsLoadError::create(const Glib::RefPtr<Gio::File> &file,
                                                           const std::string &message) {
    return std::shared_ptr<PluginsLoadError>(new PluginsLoadError(file, message));
}

PluginsLoadError::PluginsLoadError(Glib::RefPtr<Gio::File> file, std::string message)
    : file_(std::move(file)), message_(std::move(message)) {}

std::shared_ptr<PluginsModuleRep> PluginsModuleRep::open(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    // Bound now, so that a module built against another core is refused here
    // rather than ending the process at its first call of a missing function;
    // local, so that one module's symbols never stand in for another's.
    GModule *handle = g_module_open(file->get_path().c_str(), G_MODULE_BIND_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return std::shared_ptr<PluginsModuleRep>(new PluginsModuleRep(file, handle));
}

PluginsModuleRep::PluginsModuleRep(Glib::RefPtr<Gio::File> file, GModule *handle)
    : file_(std::move(file)), handle_(handle) {}

PluginsModuleRep::~PluginsModuleRep() {
    // The module's object code must still be there while its object goes.
    module_.reset();
    g_module_close(handle_);
}

std::shared_ptr<PluginsPluggableRep> PluginsPluggableRep::create(const std::shared_ptr<VespPluggable> &pluggable) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, nullptr);
    return std::shared_ptr<PluginsPluggableRep>(new PluginsPluggableRep(pluggable));
}

PluginsPluggableRep::PluginsPluggableRep(const std::shared_ptr<VespPluggable> &pluggable)
    : pluggable_(pluggable), id_(pluggable->get_id()) {}

void PluginsPluggableRep::activate() {
    if (activated_.load())
        return;
    is_core_ = registry().core_ids.count(id_) != 0;
    enabled_.store(Config::get_instance()->is_plugin_enabled(id_, is_core_));
    pluggable_->activation(enabled_.load());
    activated_.store(true);
}

bool PluginsPluggableRep::set_enabled(bool enabled) {
    if (enabled_.load() == enabled)
        return false;
    enabled_.store(enabled);
    Config::get_instance()->set_plugin_enabled(id_, enabled);
    pluggable_->activation(enabled);
    return true;
}

PluginsNotifier *PluginsNotifier::get_instance() {
    static PluginsNotifier *instance = new PluginsNotifier();
    return instance;
}

namespace plugins {

// ---- the unit ----

void init() {
    Registry &reg = registry();
    reg.search_dirs.clear();
    reg.search_dirs.push_back(AppDirs::get_user_plugins_dir());
    if (Glib::RefPtr<Gio::File> system_dir = AppDirs::get_system_plugins_dir())
        reg.search_dirs.push_back(system_dir);
    reg.modules.clear();
    reg.pluggables.clear();
    reg.extension_points.clear();
    reg.core_ids.clear();
    reg.load_errors.clear();

    if (!g_module_supported()) {
        LOG_WARNING("Plugins not support: GModule not supported on this platform.");
        return;
    }

    // One record of searched folders for the whole list, so that a link from one
    // plug-in folder to the other does not load its modules twice.
    std::set<std::string> searched;
    for (const Glib::RefPtr<Gio::File> &dir : reg.search_dirs) {
        try {
            search_dir(dir, query_file_id(dir), searched);
        } catch (const Glib::Error &err) {
            LOG_DEBUG("Unable to search directory %s for plugins: %s", dir->get_path().c_str(), err.what().c_str());
        }
    }
}

void terminate() {
    Registry &reg = registry();
    reg.search_dirs.clear();
    // Pluggables first: each is released before its module's library closes.
    reg.pluggables.clear();
    reg.modules.clear();
    reg.extension_points.clear();
    reg.core_ids.clear();
    reg.load_errors.clear();
}

// ---- extension points ----

void register_extension_point(const PluggableType &pluggable_type, const std::string &name,
                              const std::string &icon_name, const std::vector<std::string> &core_ids,
                              const std::optional<std::string> &description,
                              const std::optional<std::string> &config_domain) {
    Registry &reg = registry();
    ORV_ASSERT_TEXT(reg.extension_points.count(pluggable_type.index()) == 0, "!extension_points.has_key(type)");
    reg.extension_points[pluggable_type.index()] =
        PluginsExtensionPoint::create(pluggable_type, name, icon_name, core_ids, description, config_domain);
    reg.core_ids.insert(core_ids.begin(), core_ids.end());

    for (const auto &[id, rep] : reg.pluggables) {
        if (!pluggable_type.is_implemented_by(*rep->get_pluggable()))
            continue;
        rep->activate();
        PluginsNotifier::get_instance()->signal_pluggable_activation().emit(rep->get_pluggable(), rep->is_enabled());
    }
}

std::vector<std::shared_ptr<PluginsExtensionPoint>> get_extension_points(const ExtensionPointComparator &comparator) {
    std::vector<std::shared_ptr<PluginsExtensionPoint>> all;
    for (const auto &[type, point] : registry().extension_points)
        all.push_back(point);
    return sorted_unique(all, comparator);
}

int compare_extension_point_names(const std::shared_ptr<PluginsExtensionPoint> &a,
                                  const std::shared_ptr<PluginsExtensionPoint> &b) {
    return utf8_cs_compare(a->get_name(), b->get_name());
}

std::shared_ptr<PluginsExtensionPoint> get_extension_point(const PluggableType &pluggable_type) {
    const Registry &reg = registry();
    auto found = reg.extension_points.find(pluggable_type.index());
    return found == reg.extension_points.end() ? nullptr : found->second;
}

std::shared_ptr<PluginsExtensionPoint>
get_extension_point_for_pluggable(const std::shared_ptr<VespPluggable> &pluggable) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, nullptr);
    for (const auto &[type, point] : registry().extension_points) {
        if (point->get_pluggable_type().is_implemented_by(*pluggable))
            return point;
    }
    return nullptr;
}

// ---- pluggables ----

std::unordered_set<std::shared_ptr<VespPluggable>> get_pluggables(bool include_disabled) {
    std::unordered_set<std::shared_ptr<VespPluggable>> result;
    for (const auto &[id, rep] : registry().pluggables) {
        if (rep->get_activated() && (include_disabled || rep->is_enabled()))
            result.insert(rep->get_pluggable());
    }
    return result;
}

std::vector<std::shared_ptr<VespPluggable>> get_pluggables_for_type(const PluggableType &pluggable_type,
                                                                    const PluggableComparator &comparator,
                                                                    bool include_disabled) {
    const Registry &reg = registry();
    ORV_ASSERT_TEXT(reg.extension_points.count(pluggable_type.index()) != 0, "extension_points.has_key(type)");
    std::vector<std::shared_ptr<VespPluggable>> matching;
    for (const auto &[id, rep] : reg.pluggables) {
        if (rep->get_activated() && (include_disabled || rep->is_enabled()) &&
            pluggable_type.is_implemented_by(*rep->get_pluggable()))
            matching.push_back(rep->get_pluggable());
    }
    return sorted_unique(matching, comparator);
}

int compare_pluggable_names(const std::shared_ptr<VespPluggable> &a, const std::shared_ptr<VespPluggable> &b) {
    return utf8_cs_compare(a->get_pluggable_name(), b->get_pluggable_name());
}

std::shared_ptr<VespPluggable> get_pluggable(const std::string &id) {
    std::shared_ptr<PluginsPluggableRep> rep = find_activated(id);
    return rep ? rep->get_pluggable() : nullptr;
}

std::optional<std::string> get_pluggable_name(const std::string &id) {
    std::shared_ptr<PluginsPluggableRep> rep = find_activated(id);
    if (!rep)
        return std::nullopt;
    return rep->get_pluggable()->get_pluggable_name();
}

bool get_pluggable_info(const std::string &id, VespPluggableInfo &info) {
    info.destroy();
    std::shared_ptr<PluginsPluggableRep> rep = find_activated(id);
    if (!rep)
        return false;
    rep->get_pluggable()->get_info(info);
    return true;
}

bool get_pluggable_enabled(const std::string &id, bool &enabled) {
    std::shared_ptr<PluginsPluggableRep> rep = find_activated(id);
    enabled = rep && rep->is_enabled();
    return rep != nullptr;
}

void set_pluggable_enabled(const std::string &id, bool enabled) {
    std::shared_ptr<PluginsPluggableRep> rep = find_activated(id);
    if (rep && rep->set_enabled(enabled))
        PluginsNotifier::get_instance()->signal_pluggable_activation().emit(rep->get_pluggable(), enabled);
}

bool is_core_pluggable(const std::shared_ptr<VespPluggable> &pluggable) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, false);
    return registry().core_ids.count(pluggable->get_id()) != 0;
}

// ---- modules ----

std::shared_ptr<PluginsModuleRep> get_module_for_pluggable(const std::shared_ptr<VespPluggable> &pluggable) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, nullptr);
    for (const auto &[id, rep] : registry().modules) {
        for (const std::shared_ptr<VespPluggable> &offered : rep->get_module()->get_pluggables()) {
            if (offered == pluggable)
                return rep;
        }
    }
    return nullptr;
}

std::optional<std::string> get_pluggable_module_id(const std::shared_ptr<VespPluggable> &pluggable) {
    std::shared_ptr<PluginsModuleRep> rep = get_module_for_pluggable(pluggable);
    if (!rep)
        return std::nullopt;
    return rep->get_module()->get_id();
}

Glib::RefPtr<Gio::File> get_pluggable_module_file(const std::shared_ptr<VespPluggable> &pluggable) {
    std::shared_ptr<PluginsModuleRep> rep = get_module_for_pluggable(pluggable);
    return rep ? rep->get_file() : Glib::RefPtr<Gio::File>();
}

std::vector<std::shared_ptr<PluginsLoadError>> get_load_errors() {
    return registry().load_errors;
}

// ---- loading ----

void search_for_plugins(const Glib::RefPtr<Gio::File> &dir) {
    CHECK_OR_RETURN(dir);
    std::set<std::string> searched;
    search_dir(dir, query_file_id(dir), searched);
}

bool is_shared_library(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    const std::string basename = file->get_basename();
    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(basename, name, ext);
    for (const char *lib_ext : SHARED_LIB_EXTS) {
        if (ext == lib_ext)
            return true;
    }
    // A versioned library name such as libfoo.so.1.
    return basename.find(".so.") != std::string::npos;
}

void load_module(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    Registry &reg = registry();
    const std::string path = file->get_path();

    std::shared_ptr<PluginsModuleRep> rep = PluginsModuleRep::open(file);
    if (!rep) {
        const std::string message = printf_text("Unable to load module: %s", g_module_error() ? g_module_error() : "");
        LOG_CRITICAL("%s (%s)", message.c_str(), path.c_str());
        add_load_error(file, message);
        return;
    }

    // Each refusal below drops `rep`, which releases any module object and then
    // closes the library.
    gpointer symbol = nullptr;
    if (!g_module_symbol(rep->handle_, VESP_ENTRY_POINT_NAME, &symbol) || symbol == nullptr) {
        const std::string message = printf_text("Well-known entry point %s not found", VESP_ENTRY_POINT_NAME);
        LOG_CRITICAL("Unable to load module %s: %s", path.c_str(), message.c_str());
        add_load_error(file, message);
        return;
    }

    VespEntryPointParams params;
    params.host_min_version = VESP_HOST_MIN_VERSION;
    params.host_max_version = VESP_HOST_MAX_VERSION;
    params.module_version = VESP_NO_VERSION;
    params.module_file = file;
    rep->module_.reset(reinterpret_cast<VespEntryPoint>(symbol)(&params));

    if (params.module_version == VESP_NO_VERSION) {
        const std::string message =
            printf_text("No support for VESP interfaces %d to %d", VESP_HOST_MIN_VERSION, VESP_HOST_MAX_VERSION);
        LOG_CRITICAL("Unable to load module %s: module reports %s", path.c_str(), message.c_str());
        add_load_error(file, message);
        return;
    }
    if (params.module_version < VESP_HOST_MIN_VERSION || params.module_version > VESP_HOST_MAX_VERSION) {
        const std::string message = printf_text("Unsupported VESP version %d (out of range %d to %d)",
                                                params.module_version, VESP_HOST_MIN_VERSION, VESP_HOST_MAX_VERSION);
        LOG_CRITICAL("Unable to load module %s: %s", path.c_str(), message.c_str());
        add_load_error(file, message);
        return;
    }
    rep->version_ = params.module_version;

    if (!rep->module_) {
        const std::string message = "No vesp module returned";
        LOG_CRITICAL("Unable to load module %s (VESP %d): %s", path.c_str(), rep->version_, message.c_str());
        add_load_error(file, message);
        return;
    }

    std::optional<std::string> id = prepare_input_text(rep->module_->get_id(), PrepareInputTextOptions::DEFAULT, -1);
    if (is_string_empty(id)) {
        const std::string message = "Invalid or empty module name";
        LOG_CRITICAL("Unable to load module %s (VESP %d): %s", path.c_str(), rep->version_, message.c_str());
        add_load_error(file, message);
        return;
    }
    rep->id_ = *id;

    // The user's folder is searched first, so a user's module shadows a system one.
    if (reg.modules.count(rep->id_) != 0) {
        LOG_CRITICAL("Not loading module %s (VESP %d): module with name \"%s\" already loaded", path.c_str(),
                     rep->version_, rep->id_.c_str());
        return;
    }

    LOG_DEBUG("Loaded VESP module \"%s %s\" (%s) [%s]", rep->module_->get_module_name().c_str(),
              rep->module_->get_version().c_str(), rep->id_.c_str(), path.c_str());
    // Objects of an accepted module may outlive the unit (an effect held by a page
    // that goes after the unit stopped): its code stays mapped until the process ends.
    g_module_make_resident(rep->handle_);
    reg.modules[rep->id_] = rep;

    for (const std::shared_ptr<VespPluggable> &pluggable : rep->module_->get_pluggables()) {
        const std::string pluggable_id = pluggable ? pluggable->get_id() : std::string();
        if (pluggable_id.empty()) {
            LOG_WARNING("Ignoring plugin in module %s: empty pluggable ID", rep->id_.c_str());
            continue;
        }
        if (reg.pluggables.count(pluggable_id) != 0) {
            LOG_WARNING("Ignoring plugin in module %s: duplicate pluggable ID %s", rep->id_.c_str(),
                        pluggable_id.c_str());
            continue;
        }
        reg.pluggables[pluggable_id] = PluginsPluggableRep::create(pluggable);
    }
}

} // namespace plugins
