#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glib.h>

#include "util/Float32Codec.h"

TEST(Float32Codec, EncodesLittleEndianSinglePrecision) {
    const std::vector<double> values = {1.0, -2.5};
    EXPECT_EQ(Float32Codec::encode(values), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}));
    EXPECT_TRUE(Float32Codec::encode(std::vector<double>{}).empty());

    // Out of single range becomes an infinity, NaN stays NaN, 0.1 rounds to nearest.
    const std::vector<double> special = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 0.1};
    std::vector<uint8_t> bytes = Float32Codec::encode(special);
    ASSERT_EQ(bytes.size(), 16u);
    std::vector<float> back(4);
    ASSERT_EQ(Float32Codec::decode(bytes.data(), 16, 4, back.data(), 0), 4);
    EXPECT_EQ(back[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(back[1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(back[2]));
    EXPECT_EQ(back[3], 0.1f);
}

TEST(Float32Codec, DecodeCountsOffsetsAndShortInput) {
    const uint8_t bytes[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0xAA, 0xBB};
    struct Case {
        const uint8_t *bytes;
        int length, count, offset;
        int written;
    };
    const Case cases[] = {
        {bytes, 8, 2, 0, 2}, {bytes, 10, 3, 0, 2}, // the two trailing bytes are ignored
        {bytes, 8, 1, 0, 1},                       // fewer wanted than stored
        {bytes, 8, 2, 5, 2},                       // at an offset
        {bytes, 3, 2, 0, 0},                       // not one whole element
        {bytes, 8, 0, 0, 0}, {bytes, 8, -1, 0, 0}, {bytes, 0, 2, 0, 0}, {bytes, -4, 2, 0, 0}, {nullptr, 8, 2, 0, 0},
    };
    const float sentinel = 42.0f;
    for (const Case &c : cases) {
        std::vector<float> dest(8, sentinel);
        EXPECT_EQ(Float32Codec::decode(c.bytes, c.length, c.count, dest.data(), c.offset), c.written);
        const float expected[] = {1.0f, -2.5f};
        for (int i = 0; i < 8; i++) {
            int element = i - c.offset;
            if (element >= 0 && element < c.written)
                EXPECT_EQ(dest[i], expected[element]) << i;
            else
                EXPECT_EQ(dest[i], sentinel) << i; // untouched
        }
    }
}

TEST(Float32Codec, RoundTripIsBitExactForSingles) {
    // Many vectors decoded side by side into one array, as content search does.
    const int dim = 3;
    std::vector<std::vector<double>> rows = {{0.5, -0.0, 3.25}, {1e-40, 65504.0, -1.0}};
    std::vector<float> all(rows.size() * dim);
    for (size_t r = 0; r < rows.size(); r++) {
        std::vector<uint8_t> bytes = Float32Codec::encode(rows[r]);
        ASSERT_EQ(Float32Codec::decode(bytes.data(), static_cast<int>(bytes.size()), dim, all.data(),
                                       static_cast<int>(r) * dim),
                  dim);
    }
    for (size_t r = 0; r < rows.size(); r++) {
        for (int i = 0; i < dim; i++) {
            float expected = static_cast<float>(rows[r][i]);
            EXPECT_EQ(std::memcmp(&all[r * dim + i], &expected, sizeof(float)), 0) << r << "," << i;
        }
    }
}

TEST(Int64Keys, HashesAndComparisons) {
    EXPECT_EQ(int64_hash(1), 268435456u);
    EXPECT_EQ(int64_hash(0), 0u);
    // Every byte takes part: the high bytes change the hash.
    EXPECT_NE(int64_hash(1), int64_hash(1 + (int64_t(1) << 40)));
    // 0x0102: byte 02 rotated 7 times, byte 01 rotated 6 times.
    EXPECT_EQ(int64_hash(0x0102), (2u << 28) ^ (1u << 24));
    EXPECT_EQ(int64_hash(0x0123456789ABCDEFLL), 0x373F373Fu);
    // All eight bytes FF cancel out in pairs.
    EXPECT_EQ(int64_hash(-1), 0u);

    EXPECT_EQ(Int64Keys::hash(4294967301LL), 5u);
    EXPECT_EQ(Int64Keys::hash(5), 5u);
    EXPECT_FALSE(Int64Keys::equal(4294967301LL, 5));
    EXPECT_TRUE(Int64Keys::equal(-3, -3));

    EXPECT_TRUE(int64_equal(7, 7));
    EXPECT_FALSE(int64_equal(7, -7));
    EXPECT_EQ(int64_compare(-1, 1), -1);
    EXPECT_EQ(int64_compare(1, -1), 1);
    EXPECT_EQ(int64_compare(G_MININT64, G_MAXINT64), -1);
    EXPECT_EQ(int64_compare(4, 4), 0);
    // Unsigned: the value that is -1 as signed is the largest.
    EXPECT_EQ(uint64_compare(UINT64_MAX, 1), 1);
    EXPECT_EQ(uint64_compare(1, UINT64_MAX), -1);
    EXPECT_EQ(uint64_compare(9, 9), 0);
}
