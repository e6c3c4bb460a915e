// Paths and titles as the catalogue stores them, through the quick forms that
// skip GLib's work where it would change nothing: the canonical-path test of the
// master-file index, the ASCII lower-casing of search keywords and the ASCII skip
// of Unicode normalisation. Each must agree with GLib wherever it answers alone,
// and texts that are not UTF-8 are case-mapped and collated only once made valid.
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "core/Indexable.h"
#include "util/File.h"
#include "util/String.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const bool has_zero = text.find('\0') != std::string::npos;

    // A path called canonical is one GLib leaves as it is; any other absolute path
    // comes out as GLib makes it.
    if (!has_zero && !text.empty() && text[0] == '/') {
        gchar *glib = g_canonicalize_filename(text.c_str(), nullptr);
        if (is_canonical_path(text) && text != glib)
            std::abort();
        if (canonical_path(text) != glib)
            std::abort();
        g_free(glib);
    }

    // Any other bytes are lowered and collated as the valid text they repair to.
    if (!has_zero) {
        const std::string valid = utf8_make_valid(text);
        if (!g_utf8_validate(valid.c_str(), -1, nullptr))
            std::abort();
        const std::optional<std::string> keyword = Indexable::prepare_indexable_string(text);
        if (keyword &&
            (!g_utf8_validate(keyword->c_str(), -1, nullptr) || keyword != Indexable::prepare_indexable_string(valid)))
            std::abort();
        for (const std::string &mapped : {utf8_strdown(text), utf8_casefold(text)})
            if (!g_utf8_validate(mapped.c_str(), -1, nullptr))
                std::abort();
        if (utf8_collate_key(text) != utf8_collate_key(valid) || utf8_cs_compare(text, valid) != 0)
            std::abort();
    }

    if (!has_zero && g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Keywords are GLib's lower case.
        gchar *lower = g_utf8_strdown(text.c_str(), -1);
        const std::optional<std::string> keyword = Indexable::prepare_indexable_string(text);
        if (text.empty() ? keyword.has_value() : keyword != std::string(lower))
            std::abort();
        g_free(lower);

        // Normalising is GLib's NFC.
        gchar *nfc = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_NFC);
        const std::optional<std::string> normalized = prepare_input_text(text, PrepareInputTextOptions::NORMALIZE, -1);
        if (!normalized || *normalized != nfc)
            std::abort();
        g_free(nfc);
    }
    return 0;
}
