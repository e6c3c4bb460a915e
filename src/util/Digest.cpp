/*
 * Computes MD5 digests as hexadecimal text, from memory or from a file's stream, and compares text
 * sets and GLib values. The set functions take pointers, and null means no set, which is distinct
 * from an empty one.
 */
#include "util/Digest.h"

#include <giomm/fileinputstream.h>
#include <glib.h>

#include <vector>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "misc";

namespace {

constexpr size_t MD5_BLOCK_SIZE = 65536;

} // namespace

std::string md5_binary(const uint8_t *data, size_t length) {
    g_assert(length != 0);
    // GLib allocates this string, so it is copied into the result and then freed.
    gchar *digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, data, length);
    std::string result = digest;
    g_free(digest);
    return result;
}

std::string md5_file(const Glib::RefPtr<Gio::File> &file) {
    Glib::RefPtr<Gio::FileInputStream> stream = file->read();

    GChecksum *checksum = g_checksum_new(G_CHECKSUM_MD5);
    std::vector<guint8> buffer(MD5_BLOCK_SIZE);
    try {
        for (;;) {
            gssize bytes_read = stream->read(buffer.data(), buffer.size());
            if (bytes_read <= 0)
                break;
            g_checksum_update(checksum, buffer.data(), bytes_read);
        }
    } catch (...) {
        // A failed read would otherwise leak the checksum, which no destructor owns.
        g_checksum_free(checksum);
        throw;
    }
    // The returned text belongs to the checksum, so it is copied before the free.
    std::string digest = g_checksum_get_string(checksum);
    g_checksum_free(checksum);

    // The digest is complete by now, so a failing close is only logged.
    try {
        stream->close();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to close MD5 input stream for %s: %s", file->get_path().c_str(), err.what().c_str());
    }
    return digest;
}

bool equal_sets(const TextSet *a, const TextSet *b) {
    if (a == nullptr && b == nullptr)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (a->size() != b->size())
        return false;
    // With equal sizes, checking one direction is enough.
    for (const std::string &member : *a) {
        if (b->count(member) == 0)
            return false;
    }
    return true;
}

// For {x, y} and {y, z} the result is {y}, and x and z are added to excluded, which is not cleared
// first. No common member gives nullopt, not an empty set.
std::optional<TextSet> intersection_of_sets(const TextSet *a, const TextSet *b, TextSet *excluded) {
    if (a == nullptr && b == nullptr)
        return std::nullopt;
    if (a == nullptr || b == nullptr) {
        if (excluded)
            excluded->insert((a ? a : b)->begin(), (a ? a : b)->end());
        return std::nullopt;
    }

    TextSet both;
    for (const std::string &member : *a) {
        if (b->count(member))
            both.insert(member);
        else if (excluded)
            excluded->insert(member);
    }
    if (excluded) {
        for (const std::string &member : *b) {
            if (a->count(member) == 0)
                excluded->insert(member);
        }
    }
    if (both.empty())
        return std::nullopt;
    return both;
}

bool bool_value_equals(const Glib::ValueBase &a, const Glib::ValueBase &b) {
    // Comparing against FALSE first makes any two nonzero values count as equal.
    return (g_value_get_boolean(a.gobj()) != FALSE) == (g_value_get_boolean(b.gobj()) != FALSE);
}

bool int_value_equals(const Glib::ValueBase &a, const Glib::ValueBase &b) {
    return g_value_get_int(a.gobj()) == g_value_get_int(b.gobj());
}
