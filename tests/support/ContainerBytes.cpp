/*
 * Builds byte strings mostly from the inside out: the integer helpers lay out sizes and fields,
 * atom() and chunk() put a header before a finished body, and the larger builders nest those
 * results. Sizes follow from the length of the body, except in atom_header(), which writes the
 * size it is given. An atom's size counts its own header, while a RIFF size leaves out the eight
 * bytes of name and size.
 */
#include "support/ContainerBytes.h"

namespace containerbytes {

std::string be32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    return bytes;
}

std::string be64(uint64_t value) {
    return be32(static_cast<uint32_t>(value >> 32)) + be32(static_cast<uint32_t>(value));
}

std::string le16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string atom(const std::string &name, const std::string &body) {
    // A body of 16 bytes gives a size of 24.
    return be32(static_cast<uint32_t>(8 + body.size())) + name + body;
}

std::string atom_header(uint32_t size, const std::string &name) {
    return be32(size) + name;
}

std::string ftyp() {
    return atom("ftyp", "isom" + be32(512) + "isomiso2mp41");
}

std::string mvhd(uint32_t creation) {
    // Version and flags, creation time, then the rest of a version 0 header.
    return atom("mvhd", be32(0) + be32(creation) + std::string(92, '\0'));
}

std::string mvhd_v1(uint64_t creation) {
    // Version 1: 64-bit creation and modification times, the time scale, a 64-bit
    // duration, then the rest.
    return atom("mvhd",
                be32(0x01000000) + be64(creation) + be64(creation) + be32(1000) + be64(0) + std::string(80, '\0'));
}

std::string moov_dated(uint32_t creation) {
    return atom("moov", mvhd(creation) + atom("trak", std::string(16, '\0')));
}

std::string chunk(const std::string &name, const std::string &content) {
    std::string bytes = name + le32(static_cast<uint32_t>(content.size())) + content;
    // The pad byte is not counted in the size: 3 bytes of content give size 3 but 12 bytes in all.
    if (content.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

std::string list(const std::string &type, const std::string &chunks) {
    return "LIST" + le32(static_cast<uint32_t>(4 + chunks.size())) + type + chunks;
}

std::string nested_lists(int n, const std::string &inner) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(n) * 12 + inner.size());
    for (int level = 0; level < n; ++level) {
        // The size covers this list's type, the 12-byte headers of the lists inside it and inner:
        // with n = 2 and 10 bytes of inner, 26 for the outer list and 14 for the inner one.
        const uint32_t content = static_cast<uint32_t>(4 + (n - level - 1) * 12 + inner.size());
        bytes += "LIST" + le32(content) + "hdrl";
    }
    return bytes + inner;
}

std::string avi(const std::string &chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "AVI " + chunks;
}

} // namespace containerbytes
