// The host interface each pluggable receives: its module's file and its own
// settings, kept in the settings file under
// /apps/orvantello/<domain>/<cleaned pluggable id>/<key>. One instance serves one
// pluggable in one settings domain; the analysis and views hosts derive from it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/CoreInterfaces.h"

class PluginsStandardHostInterface : public virtual VespHostInterface {
public:
    // Null (with a critical) for a null pluggable.
    static std::shared_ptr<PluginsStandardHostInterface> create(const std::shared_ptr<VespPluggable> &pluggable,
                                                                const std::string &config_domain);
    ~PluginsStandardHostInterface() override;

    const std::string &get_config_domain() const { return config_domain_; }
    // The pluggable's id as it gives it.
    const std::string &get_config_id() const { return config_id_; }

    Glib::RefPtr<Gio::File> get_module_file() const override;
    bool get_config_bool(const std::string &key, bool def) override;
    void set_config_bool(const std::string &key, bool value) override;
    // A stored 0 reads as the default.
    int get_config_int(const std::string &key, int def) override;
    void set_config_int(const std::string &key, int value) override;
    // A stored empty text reads as null.
    std::optional<std::string> get_config_string(const std::string &key,
                                                 const std::optional<std::string> &def) override;
    void set_config_string(const std::string &key, const std::string &value) override;
    // A stored 0.0 reads as the default.
    double get_config_double(const std::string &key, double def) override;
    void set_config_double(const std::string &key, double value) override;
    void unset_config_key(const std::string &key) override;

protected:
    // Copies the domain and the pluggable's id and looks up its module's file; the
    // pluggable itself is not kept.
    PluginsStandardHostInterface(const std::shared_ptr<VespPluggable> &pluggable, std::string config_domain);

private:
    std::string config_domain_;
    std::string config_id_;
    Glib::RefPtr<Gio::File> module_file_;
};
