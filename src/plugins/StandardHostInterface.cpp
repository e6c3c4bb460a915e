#include "plugins/StandardHostInterface.h"

#include <utility>

#include "Config.h"
#include "Debug.h"
#include "plugins/Plugins.h"

std::shared_ptr<PluginsStandardHostInterface>
PluginsStandardHostInterface::create(const std::shared_ptr<VespPluggable> &pluggable,
                                     const std::string &config_domain) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, nullptr);
    return std::shared_ptr<PluginsStandardHostInterface>(new PluginsStandardHostInterface(pluggable, config_domain));
}

PluginsStandardHostInterface::PluginsStandardHostInterface(const std::shared_ptr<VespPluggable> &pluggable,
                                                           std::string config_domain)
    : config_domain_(std::move(config_domain)), config_id_(pluggable->get_id()),
      module_file_(plugins::get_pluggable_module_file(pluggable)) {}

PluginsStandardHostInterface::~PluginsStandardHostInterface() = default;

Glib::RefPtr<Gio::File> PluginsStandardHostInterface::get_module_file() const {
    return module_file_;
}

bool PluginsStandardHostInterface::get_config_bool(const std::string &key, bool def) {
    return Config::get_instance()->get_plugin_bool(config_domain_, config_id_, key, def);
}

void PluginsStandardHostInterface::set_config_bool(const std::string &key, bool value) {
    Config::get_instance()->set_plugin_bool(config_domain_, config_id_, key, value);
}

int PluginsStandardHostInterface::get_config_int(const std::string &key, int def) {
    return Config::get_instance()->get_plugin_int(config_domain_, config_id_, key, def);
}

void PluginsStandardHostInterface::set_config_int(const std::string &key, int value) {
    Config::get_instance()->set_plugin_int(config_domain_, config_id_, key, value);
}

std::optional<std::string> PluginsStandardHostInterface::get_config_string(const std::string &key,
                                                                           const std::optional<std::string> &def) {
    return Config::get_instance()->get_plugin_string(config_domain_, config_id_, key, def);
}

void PluginsStandardHostInterface::set_config_string(const std::string &key, const std::string &value) {
    Config::get_instance()->set_plugin_string(config_domain_, config_id_, key, value);
}

double PluginsStandardHostInterface::get_config_double(const std::string &key, double def) {
    return Config::get_instance()->get_plugin_double(config_domain_, config_id_, key, def);
}

void PluginsStandardHostInterface::set_config_double(const std::string &key, double value) {
    Config::get_instance()->set_plugin_double(config_domain_, config_id_, key, value);
}

void PluginsStandardHostInterface::unset_config_key(const std::string &key) {
    Config::get_instance()->unset_plugin_key(config_domain_, config_id_, key);
}
