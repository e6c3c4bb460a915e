// The binary interface between the program and its plug-in modules: the entry
// point every module exports, the version negotiation, the module, pluggable,
// configurable and host-interface classes, and the two records they exchange.
//
// Modules are built separately against these headers and link the core library,
// which holds every class's virtual destructor (and with it the one copy of its
// virtual table and type information). The order of the virtual members is part
// of the interface: new operations go into the reserved slots, never between
// existing ones. A slot a module leaves alone answers the neutral value.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

// Eight empty virtual operations kept free for later growth of an interface. Each
// interface names its own, so that a class implementing several keeps them apart.
#define VESP_RESERVED_SLOTS(prefix)                                                                                    \
    virtual void prefix##_reserved0() {}                                                                               \
    virtual void prefix##_reserved1() {}                                                                               \
    virtual void prefix##_reserved2() {}                                                                               \
    virtual void prefix##_reserved3() {}                                                                               \
    virtual void prefix##_reserved4() {}                                                                               \
    virtual void prefix##_reserved5() {}                                                                               \
    virtual void prefix##_reserved6() {}                                                                               \
    virtual void prefix##_reserved7() {}

// The core interface versions this host speaks, and the answer for none in common.
inline constexpr int VESP_HOST_MIN_VERSION = 0;
inline constexpr int VESP_HOST_MAX_VERSION = 0;
inline constexpr int VESP_NO_VERSION = -1;

// `wanted` when lowest <= wanted <= highest, else VESP_NO_VERSION. Modules use it
// in their entry point and in get_pluggable_interface.
int vesp_negotiate_interfaces(int lowest, int highest, int wanted);

// What the host hands the entry point, and the version the module answers in it.
struct VespEntryPointParams {
    int32_t host_min_version = VESP_HOST_MIN_VERSION;
    int32_t host_max_version = VESP_HOST_MAX_VERSION;
    // In: VESP_NO_VERSION. Out: the version the module chose, or VESP_NO_VERSION.
    int32_t module_version = VESP_NO_VERSION;
    // The module's own file.
    Glib::RefPtr<Gio::File> module_file;
};

// What a pluggable tells about itself for its About box. Copies are deep: each
// holds its own texts and its own reference on every icon.
struct VespPluggableInfo {
    std::optional<std::string> version;
    std::optional<std::string> description;
    // Names separated by commas; readers ignore blanks around a name and empty names.
    std::optional<std::string> authors;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    bool wrap_license = false;
    std::optional<std::string> website_url;
    std::optional<std::string> website_name;
    std::optional<std::string> translators;
    // The first icon is the pluggable's logo.
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;

    // Back to the empty record: every text null, no icons.
    void destroy();
};

class VespPluggable;
class VespHostInterface;

// The object a module's entry point returns.
class VespModule {
public:
    virtual ~VespModule();

    virtual std::string get_module_name() const { return {}; }
    virtual std::string get_version() const { return {}; }
    // Unique, reverse-domain style ("org.mivo.orvantello.ocr").
    virtual std::string get_id() const { return {}; }
    // The module's pluggables; the same objects on every call, since the host finds
    // a pluggable's module by identity. May be called from any thread.
    virtual std::vector<std::shared_ptr<VespPluggable>> get_pluggables() const { return {}; }

    VESP_RESERVED_SLOTS(module)
};

// One feature of a module. An extension point's pluggables also implement that
// extension point's descriptor class.
class VespPluggable {
public:
    virtual ~VespPluggable();

    // The version of its extension point's interface it uses, chosen within the
    // range the host offers (vesp_negotiate_interfaces), or VESP_NO_VERSION.
    virtual int get_pluggable_interface(int /*lowest*/, int /*highest*/) const { return VESP_NO_VERSION; }
    // Unique, reverse-domain style; keys the registry and the pluggable's settings.
    virtual std::string get_id() const { return {}; }
    virtual std::string get_pluggable_name() const { return {}; }
    // Fills the whole record, which the caller owns afterwards.
    virtual void get_info(VespPluggableInfo & /*info*/) const {}
    // Its enabled state: once when activated, then after every change by the user.
    virtual void activation(bool /*enabled*/) {}

    VESP_RESERVED_SLOTS(pluggable)
};

// Implemented, beside VespPluggable, by a pluggable that has a settings page.
class VespConfigurable {
public:
    virtual ~VespConfigurable();

    // The settings page, reading and writing the pluggable's settings through the
    // host interface. The caller owns the widget: it packs it as a managed child
    // or deletes it.
    virtual Gtk::Widget *create_settings_widget(const std::shared_ptr<VespHostInterface> & /*host*/) { return nullptr; }
};

// The services the host gives one pluggable. Keys are plain names chosen by the
// pluggable; the host keeps them among that pluggable's settings.
class VespHostInterface {
public:
    virtual ~VespHostInterface();

    // The file of the module that holds the pluggable, or null.
    virtual Glib::RefPtr<Gio::File> get_module_file() const { return {}; }
    virtual bool get_config_bool(const std::string & /*key*/, bool /*def*/) { return false; }
    virtual void set_config_bool(const std::string & /*key*/, bool /*value*/) {}
    virtual int get_config_int(const std::string & /*key*/, int /*def*/) { return -1; }
    virtual void set_config_int(const std::string & /*key*/, int /*value*/) {}
    virtual std::optional<std::string> get_config_string(const std::string & /*key*/,
                                                         const std::optional<std::string> & /*def*/) {
        return std::nullopt;
    }
    virtual void set_config_string(const std::string & /*key*/, const std::string & /*value*/) {}
    virtual double get_config_double(const std::string & /*key*/, double /*def*/) { return -1.0; }
    virtual void set_config_double(const std::string & /*key*/, double /*value*/) {}
    // The next read of the key gives the caller's default.
    virtual void unset_config_key(const std::string & /*key*/) {}

    VESP_RESERVED_SLOTS(host_interface)
};

// The one symbol every module exports (and the core never defines). The host fills
// the record, calls it once on the main thread and reads module_version back; the
// module answers vesp_negotiate_interfaces(host_min_version, host_max_version, 0)
// and returns its module object, whose ownership passes to the host, or null when
// it found no version in common.
inline constexpr const char VESP_ENTRY_POINT_NAME[] = "vesp_entry_point";
using VespEntryPoint = VespModule *(*)(VespEntryPointParams *params);
extern "C" VespModule *vesp_entry_point(VespEntryPointParams *params);
