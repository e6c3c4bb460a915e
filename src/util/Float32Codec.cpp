/*
 * Packs doubles into four-byte single-precision groups and unpacks them, and supplies hashes,
 * equality and ordering for 64-bit integer keys. Both directions move each bit pattern byte by
 * byte with shifts, so the stored form does not depend on the processor's byte order. The
 * functions keep no state between calls.
 */
#include "util/Float32Codec.h"

#include <algorithm>
#include <bit>

#include "Debug.h"

std::vector<uint8_t> Float32Codec::encode(std::span<const double> values) {
    std::vector<uint8_t> bytes(values.size() * 4, 0);
    for (size_t i = 0; i < values.size(); i++) {
        uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(values[i]));
        // 1.0 has the pattern 0x3F800000 and is stored as 00 00 80 3F.
        bytes[4 * i] = static_cast<uint8_t>(bits);
        bytes[4 * i + 1] = static_cast<uint8_t>(bits >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(bits >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(bits >> 24);
    }
    return bytes;
}

int Float32Codec::decode(const uint8_t *bytes, int length, int count, float *destination, int offset) {
    if (bytes == nullptr || length <= 0 || count <= 0)
        return 0;
    CHECK_OR_RETURN_VAL(destination != NULL, 0);
    // Only whole groups count: length 10 with count 5 gives min(5, 2) = 2 elements.
    int elements = std::min(count, length / 4);
    for (int i = 0; i < elements; i++) {
        const uint8_t *group = bytes + 4 * i;
        uint32_t bits = static_cast<uint32_t>(group[0]) | static_cast<uint32_t>(group[1]) << 8 |
                        static_cast<uint32_t>(group[2]) << 16 | static_cast<uint32_t>(group[3]) << 24;
        destination[offset + i] = std::bit_cast<float>(bits);
    }
    return elements;
}

uint32_t Int64Keys::hash(const int64_t &key) {
    // Keys that differ only in their upper half collide: 1 and 2^32 + 1 both give 1, and equal
    // tells them apart.
    return static_cast<uint32_t>(static_cast<uint64_t>(key));
}

bool Int64Keys::equal(const int64_t &a, const int64_t &b) {
    return a == b;
}

uint32_t int64_hash(const int64_t &key) {
    uint64_t value = static_cast<uint64_t>(key);
    uint32_t hash = 0;
    for (int i = 0; i < 8; i++) {
        uint32_t byte = static_cast<uint32_t>((value >> (8 * i)) & 0xFF);
        // For key 1 the first byte makes the hash 1; the seven zero bytes then only rotate it, by
        // 28 bits in all, to 0x10000000.
        hash = std::rotl(hash, 4) ^ byte;
    }
    return hash;
}

bool int64_equal(const int64_t &a, const int64_t &b) {
    return a == b;
}

int int64_compare(const int64_t &a, const int64_t &b) {
    // Compared rather than subtracted, since a difference could overflow or lose its sign when
    // narrowed to int.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int uint64_compare(const uint64_t &a, const uint64_t &b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
