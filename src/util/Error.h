// Base of the program's error domains. Every domain (DatabaseError,
// PhotoFormatError, ...) derives from Glib::Error with its own quark, so GIO and
// key-file errors and ours are caught and logged in one way.
#pragma once

#include <glib.h>
#include <glibmm/error.h>
#include <glibmm/ustring.h>

namespace orv {

class DomainError : public Glib::Error {
protected:
    DomainError(GQuark domain, int code, const Glib::ustring &message) : Glib::Error(domain, code, message) {}
};

} // namespace orv

// Declares an error class Name in the domain "quark_text" whose codes are the
// enumeration Name::Code given in the variadic list.
#define ORV_ERROR_DOMAIN(Name, quark_text, ...)                                       \
    class Name : public ::orv::DomainError {                                          \
    public:                                                                           \
        enum Code { __VA_ARGS__ };                                                    \
        Name(Code code, const Glib::ustring &message)                                 \
            : ::orv::DomainError(quark(), static_cast<int>(code), message) {}         \
        static GQuark quark() { return g_quark_from_static_string(quark_text); }      \
        Code code() const { return static_cast<Code>(Glib::Error::code()); }          \
    }
