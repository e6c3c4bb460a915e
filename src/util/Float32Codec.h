// The packed vector form in which the catalogue stores embedding vectors (4 bytes
// per element, IEEE 754 single precision, least significant byte first, no
// header), and hash, equality and ordering of 64-bit integer keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class Float32Codec {
public:
    Float32Codec() = delete;

    // Each double converted to the nearest single-precision value (out of range
    // gives an infinity, NaN stays NaN) and packed: 4 × n bytes.
    static std::vector<uint8_t> encode(std::span<const double> values);
    // Writes min(count, length / 4) elements to destination[offset...] and returns
    // how many; 0 and nothing written for no bytes, length <= 0 or count <= 0.
    // Trailing bytes past the last whole element are ignored. The caller gives the
    // destination room for offset + count elements.
    static int decode(const uint8_t *bytes, int length, int count, float *destination, int offset);
};

// Hash and equality of signed 64-bit keys for hash sets and maps.
class Int64Keys {
public:
    Int64Keys() = delete;

    // The low 32 bits of the value.
    static uint32_t hash(const int64_t &key);
    static bool equal(const int64_t &a, const int64_t &b);
};

// The hash of photo and video ids: over the eight bytes of the value, least
// significant first, h = (h rotated left by 4) XOR byte, starting from 0.
uint32_t int64_hash(const int64_t &key);
bool int64_equal(const int64_t &a, const int64_t &b);
// -1, 0 or 1 by signed comparison.
int int64_compare(const int64_t &a, const int64_t &b);
// -1, 0 or 1 by unsigned comparison.
int uint64_compare(const uint64_t &a, const uint64_t &b);
