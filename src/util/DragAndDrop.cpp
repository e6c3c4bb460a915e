/*
 * Packs photo ids and media items into arrays of 8-byte words for a drag and unpacks them at the
 * drop. Both directions go through append_word and read_word, which keeps word size and byte order
 * in step. Photo ids travel as plain numbers, while media travel as atoms whose names are checked
 * and then looked up in the registry. An empty list serializes to no bytes and so reads back as
 * none, not as an empty list.
 */
#include "util/DragAndDrop.h"

#include <gdk/gdk.h>

#include <cstring>
#include <string>

#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"

static constexpr const char LOG_PREFIX[] = "DragAndDrop";

namespace {

constexpr size_t WORD = 8;

void append_word(std::vector<uint8_t> &bytes, uint64_t value) {
    size_t at = bytes.size();
    bytes.resize(at + WORD);
    std::memcpy(bytes.data() + at, &value, WORD);
}

// The index counts words, not bytes: index 2 reads bytes 16 to 23. The caller keeps it below
// length / WORD. Copying with memcpy puts no alignment demand on the selection data.
uint64_t read_word(const uint8_t *bytes, size_t index) {
    uint64_t value;
    std::memcpy(&value, bytes + index * WORD, WORD);
    return value;
}

// Needs a zero-terminated text. A shorter text fails at its terminator, which is no digit, so
// nothing behind it is read; the last test refuses a longer one.
bool is_lower_hex(const char *text, size_t count) {
    for (size_t i = 0; i < count; i++) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return text[count] == '\0';
}

// The exact forms of photo and video source ids.
bool is_media_source_id(const char *name) {
    static constexpr size_t DIGITS = 16;
    if (g_str_has_prefix(name, "thumb"))
        return is_lower_hex(name + 5, DIGITS);
    if (g_str_has_prefix(name, "video-"))
        return is_lower_hex(name + 6, DIGITS);
    return false;
}

} // namespace

std::vector<uint8_t> serialize_photo_ids(const std::vector<std::shared_ptr<Photo>> &photos) {
    std::vector<uint8_t> bytes;
    bytes.reserve(photos.size() * WORD);
    for (const auto &photo : photos) {
        // One null photo empties the whole result instead of leaving a gap in the order.
        CHECK_OR_RETURN_VAL(photo != nullptr, std::vector<uint8_t>());
        int64_t id = photo->get_photo_id().id;
        append_word(bytes, static_cast<uint64_t>(id));
    }
    return bytes;
}

std::optional<std::vector<PhotoID>> unserialize_photo_ids(const uint8_t *bytes, size_t length) {
    if (bytes == nullptr || length < WORD)
        return std::nullopt;
    std::vector<PhotoID> ids;
    size_t count = length / WORD;
    ids.reserve(count);
    for (size_t i = 0; i < count; i++)
        ids.emplace_back(static_cast<int64_t>(read_word(bytes, i)));
    return ids;
}

std::vector<uint8_t> serialize_media_sources(const std::vector<std::shared_ptr<MediaSource>> &media) {
    std::vector<uint8_t> bytes;
    bytes.reserve(media.size() * WORD);
    for (const auto &source : media) {
        CHECK_OR_RETURN_VAL(source != nullptr, std::vector<uint8_t>());
        // Interning gives equal names the same atom, and FALSE creates the atom when the name has
        // none yet.
        GdkAtom atom = gdk_atom_intern(source->get_source_id().c_str(), FALSE);
        append_word(bytes, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(atom)));
    }
    return bytes;
}

std::optional<std::vector<std::shared_ptr<MediaSource>>> unserialize_media_sources(const uint8_t *bytes,
                                                                                   size_t length) {
    if (bytes == nullptr || length < WORD)
        return std::nullopt;
    auto registry = MediaCollectionRegistry::get_instance();
    CHECK_OR_RETURN_VAL(registry != nullptr, std::nullopt);

    std::vector<std::shared_ptr<MediaSource>> media;
    size_t count = length / WORD;
    for (size_t i = 0; i < count; i++) {
        GdkAtom atom = reinterpret_cast<GdkAtom>(static_cast<uintptr_t>(read_word(bytes, i)));
        // The name is a fresh copy that this loop owns, so both the skipping branch and the end of
        // the round free it.
        gchar *name = gdk_atom_name(atom);
        // The form is checked before the registry is asked, so other atom names never reach
        // fetch_media.
        if (name == nullptr || !is_media_source_id(name)) {
            LOG_WARNING("Dropped data item %zu does not name a photo or video; skipped", i);
            g_free(name);
            continue;
        }
        std::shared_ptr<MediaSource> source = registry->fetch_media(name);
        if (source)
            media.push_back(std::move(source));
        else
            LOG_WARNING("Dropped media %s no longer exists; skipped", name);
        g_free(name);
    }
    // When every item was skipped this is an empty list, which callers can tell from the none
    // given for unusable data.
    return media;
}
