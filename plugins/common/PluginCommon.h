// Helpers every plug-in module builds in: finding an outside program, reading
// integers as the modules' texts write them, and the About-box record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/CoreInterfaces.h"

// Exported from a module: the one symbol the host looks up.
#define ORV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvplugin {

// The absolute path of the executable `name` in the search path's absolute
// entries (empty and relative entries, such as ".", are passed over; without
// PATH, the standard system program folders), or none. A name holding a "/" is
// never looked up.
std::optional<std::string> find_program(const std::string &name);
// The same over an explicit search path text.
std::optional<std::string> find_program_in(const std::string &name, const std::optional<std::string> &path);

// A regular file (links followed) this process may execute.
bool is_executable_file(const std::string &path);

// The text stripped of blanks reads completely as a 32-bit integer ("0x"
// hexadecimal, a leading 0 octal, else decimal); an empty text reads as 0.
std::optional<int32_t> read_int32(const std::string &text);

// The project's About-box values with this description (and website address, the
// example module alone gives one).
void fill_info(VespPluggableInfo &info, const std::string &description,
               const std::optional<std::string> &website_url = std::nullopt);

inline constexpr const char PLUGIN_VERSION[] = "0.1.0";

// The text without ASCII blanks at either end.
std::string strip(const std::string &text);

// What every pluggable of these modules answers alike: version 0 within the
// host's range, its identifier and name, and the project's About-box record with
// its own description (and website address).
class ModulePluggable : public virtual VespPluggable {
public:
    int get_pluggable_interface(int lowest, int highest) const override;
    std::string get_id() const override { return id_; }
    std::string get_pluggable_name() const override { return name_; }
    void get_info(VespPluggableInfo &info) const override;

protected:
    ModulePluggable(std::string id, std::string name, std::string description,
                    std::optional<std::string> website_url = std::nullopt)
        : id_(std::move(id)), name_(std::move(name)), description_(std::move(description)),
          website_url_(std::move(website_url)) {}

private:
    std::string id_;
    std::string name_;
    std::string description_;
    std::optional<std::string> website_url_;
};

// What every module object is: its name, identifier and the pluggables it made
// when constructed, which never change.
class PluginModule : public VespModule {
public:
    PluginModule(std::string name, std::string id, std::vector<std::shared_ptr<VespPluggable>> pluggables)
        : name_(std::move(name)), id_(std::move(id)), pluggables_(std::move(pluggables)) {}

    std::string get_module_name() const override { return name_; }
    std::string get_version() const override { return PLUGIN_VERSION; }
    std::string get_id() const override { return id_; }
    std::vector<std::shared_ptr<VespPluggable>> get_pluggables() const override { return pluggables_; }

private:
    std::string name_;
    std::string id_;
    std::vector<std::shared_ptr<VespPluggable>> pluggables_;
};

// One module: its name and identifier, and how its pluggables are made from the
// module file.
struct ModuleDefinition {
    const char *name;
    const char *id;
    std::function<std::vector<std::shared_ptr<VespPluggable>>(const Glib::RefPtr<Gio::File> &)> make_pluggables;
};

// The module object; null, with a critical, without a module file.
VespModule *make_module(const ModuleDefinition &module, const Glib::RefPtr<Gio::File> &module_file);

// The entry point's work: negotiates version 0 within the host's range, writes
// it back, and makes the module when there is one in common.
VespModule *enter(VespEntryPointParams *params, const ModuleDefinition &module);

} // namespace orvplugin
