// Camera RAW files made by tests and benchmarks: a little-endian DNG holding a
// Bayer (RGGB) mosaic of a picture in its first directory, with the DNG version,
// an orientation, and optionally an Exif thumbnail (the second directory) and a
// JPEG preview (a sub-directory). The mosaic samples the picture, so that what
// libraw decodes shows it again. Header-only, so that benchmarks, which do not
// link the tests' helpers, can use it too.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dngtest {

// The colour of the picture at a point, 0xRRGGBB.
using Picture = std::function<uint32_t(int x, int y)>;

// Four quadrants: red top left, green top right, blue bottom left, white bottom
// right.
inline uint32_t quadrants(int x, int y, int width, int height) {
    // Halves are split by integer division, so an odd size gives its middle column or row to the
    // right or bottom: at width 5 the split is at 2, leaving columns 0 and 1 on the left and 2 to
    // 4 on the right.
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!right && !bottom)
        return 0xC03020;
    if (right && !bottom)
        return 0x30C020;
    if (!right && bottom)
        return 0x2030C0;
    return 0xC0C0C0;
}

// Input of make_dng. The defaults alone give a valid 64 by 48 mosaic of 8-bit samples showing the
// quadrants, so a test sets only what it checks.
struct DngLayout {
    int width = 64;
    int height = 48;
    // 8 or 16 bits a sample.
    int bits = 8;
    // Written to the directory as it stands; the mosaic is not turned to match it.
    int orientation = 1;
    std::string make = "Orvantello";
    std::string model = "Test Camera";
    // When empty, make_dng falls back to quadrants() at the mosaic's size.
    Picture picture;
    // JPEG bytes of the Exif thumbnail and of the preview; none when empty.
    std::vector<uint8_t> exif_thumbnail;
    std::vector<uint8_t> preview;
    // The size declared for the JPEG preview. It is not read from the JPEG bytes, so set both
    // fields along with preview, or the directory declares 0 by 0.
    int preview_width = 0;
    int preview_height = 0;
    // An uncompressed RGB preview in a second sub-directory, with the size its
    // directory declares (which a crafted file may make anything); none when empty.
    std::vector<uint8_t> rgb_preview;
    uint32_t rgb_preview_width = 0;
    uint32_t rgb_preview_height = 0;
};

// A JPEG of the given size showing the picture (the quadrants when there is none).
inline std::vector<uint8_t> jpeg_bytes(int width, int height, const Picture &picture = nullptr, int quality = 90) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = picture ? picture(x, y) : quadrants(x, y, width, height);
            // Rows are stepped by the rowstride and not by width * 3, because a pixbuf may pad its
            // rows: 5 pixels take 15 bytes, but the next row starts at 16.
            guchar *p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            p[0] = static_cast<guchar>(rgb >> 16);
            p[1] = static_cast<guchar>(rgb >> 8);
            p[2] = static_cast<guchar>(rgb);
        }
    }
    gchar *buffer = nullptr;
    gsize size = 0;
    // gdk-pixbuf takes save options as pairs of strings ended by a null, so the number is passed
    // as text, which has to live until the call returns.
    const std::string q = std::to_string(quality);
    const gboolean ok =
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", q.c_str(), nullptr);
    // Released before the result is tested, so that the throw below does not leak the pixbuf.
    g_object_unref(pixbuf);
    if (!ok)
        throw std::runtime_error("cannot encode a JPEG");
    // The encoded buffer belongs to GLib: it is copied into the vector, then released with g_free.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(buffer), reinterpret_cast<uint8_t *>(buffer) + size);
    g_free(buffer);
    return bytes;
}

namespace detail {

// The TIFF field type codes used here, written as they are into the second 16-bit word of an
// entry.
enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, SRATIONAL = 10 };

// One directory entry before layout. count is the number of values, not of bytes: three SHORTs
// have count 3 and 6 bytes in value. The bytes are already little-endian, except for offsets,
// which are unknown until lay_out fills them in from block or blocks.
struct Entry {
    Entry(uint16_t tag_, uint16_t type_, uint32_t count_, std::vector<uint8_t> value_ = {})
        : tag(tag_), type(type_), count(count_), value(std::move(value_)) {}

    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;
    // When not negative, the value is the offset of that block (a LONG).
    int block = -1;
    // Or the offsets of these blocks (LONGs).
    std::vector<int> blocks;
};

// A directory, or a run of bytes that directories point at.
struct Block {
    // Chooses which fields count: entries and next for a directory, bytes for a plain run. The
    // others are ignored.
    bool directory = false;
    std::vector<Entry> entries;
    // Index of the block holding the following directory in the chain; -1 ends the chain and is
    // written as offset 0.
    int next = -1;
    std::vector<uint8_t> bytes;
};

// Shifts put the low byte first whatever the byte order of the host: 0x1234 becomes 34 12. Bits
// above the sixteenth are dropped.
inline void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline Entry shorts(uint16_t tag, std::initializer_list<uint32_t> values) {
    Entry e{tag, SHORT, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values)
        put16(e.value, v);
    return e;
}
inline Entry longs(uint16_t tag, std::initializer_list<uint32_t> values) {
    Entry e{tag, LONG, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values)
        put32(e.value, v);
    return e;
}
inline Entry bytes(uint16_t tag, std::initializer_list<uint8_t> values) {
    return Entry{tag, BYTE, static_cast<uint32_t>(values.size()), std::vector<uint8_t>(values)};
}
// The terminating zero is part of the value and of its count, as TIFF asks: "Test Camera" has 11
// characters and count 12.
inline Entry ascii(uint16_t tag, const std::string &text) {
    Entry e{tag, ASCII, static_cast<uint32_t>(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
    e.value.push_back(0);
    return e;
}
// Each denominator is 100, so the numerators are hundredths: 100 stands for 1.0 and 0 for 0.0.
inline Entry srationals(uint16_t tag, std::initializer_list<int32_t> numerators) {
    Entry e{tag, SRATIONAL, static_cast<uint32_t>(numerators.size()), {}};
    for (int32_t n : numerators) {
        put32(e.value, static_cast<uint32_t>(n));
        put32(e.value, 100);
    }
    return e;
}
// block is an index into the list given to lay_out, not a file offset. The four zero bytes hold
// the place of the offset, which lay_out writes over them.
inline Entry pointer(uint16_t tag, int block) {
    Entry e{tag, LONG, 1, {0, 0, 0, 0}};
    e.block = block;
    return e;
}

// Must equal exactly what lay_out writes for the block, since the offsets are summed from it
// before any byte is written. A directory takes 2 bytes of entry count, 12 for each entry and 4
// for the next offset, then its long values, each rounded up to even. Two entries, one with a
// 9-byte value, give 2 + 24 + 4 + 10 = 40.
inline size_t block_size(const Block &block) {
    if (!block.directory)
        return (block.bytes.size() + 1) & ~size_t{1};
    size_t size = 2 + 12 * block.entries.size() + 4;
    for (const Entry &e : block.entries) {
        if (e.value.size() > 4)
            size += (e.value.size() + 1) & ~size_t{1};
    }
    return size;
}

// The file: the header, then every block in order, each at an even offset.
inline std::vector<uint8_t> lay_out(std::vector<Block> blocks) {
    // Offsets are worked out for all blocks first, because a directory may point at blocks that
    // come after it. The list must not be empty, and its first block must be the main directory:
    // the header points there, at offset 8.
    std::vector<uint32_t> offsets;
    size_t at = 8;
    for (const Block &b : blocks) {
        offsets.push_back(static_cast<uint32_t>(at));
        at += block_size(b);
    }
    std::vector<uint8_t> out{'I', 'I', 42, 0};
    put32(out, offsets.front());
    for (size_t i = 0; i < blocks.size(); ++i) {
        Block &b = blocks[i];
        if (!b.directory) {
            out.insert(out.end(), b.bytes.begin(), b.bytes.end());
            if (b.bytes.size() % 2)
                out.push_back(0);
            continue;
        }
        // TIFF wants entries in ascending tag order. Sorting here lets callers append in any
        // order, as make_dng does with tag 330 after the higher ones.
        std::sort(b.entries.begin(), b.entries.end(), [](const Entry &x, const Entry &y) { return x.tag < y.tag; });
        // Where this directory's long values start, just past its fixed part. For the main
        // directory with 22 entries that is 8 + 2 + 264 + 4 = 278.
        uint32_t extra = offsets[i] + static_cast<uint32_t>(2 + 12 * b.entries.size() + 4);
        std::vector<uint8_t> tail;
        put16(out, static_cast<uint32_t>(b.entries.size()));
        for (Entry &e : b.entries) {
            // The block indices become file offsets here. The replaced value keeps the size of its
            // placeholder, so the sizes already summed by block_size still hold.
            if (e.block >= 0) {
                e.value.clear();
                put32(e.value, offsets[static_cast<size_t>(e.block)]);
            }
            if (!e.blocks.empty()) {
                e.value.clear();
                for (int b : e.blocks)
                    put32(e.value, offsets[static_cast<size_t>(b)]);
            }
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.value.size() <= 4) {
                // A value of up to four bytes sits in the entry itself, in the first bytes and
                // filled up with zeros: the SHORT 8 becomes 08 00 00 00.
                std::vector<uint8_t> v = e.value;
                v.resize(4, 0);
                out.insert(out.end(), v.begin(), v.end());
            } else {
                // Longer values go to the tail and the entry holds their offset. The padding byte
                // keeps the next value even and is not included in the entry's count.
                put32(out, extra + static_cast<uint32_t>(tail.size()));
                tail.insert(tail.end(), e.value.begin(), e.value.end());
                if (e.value.size() % 2)
                    tail.push_back(0);
            }
        }
        put32(out, b.next >= 0 ? offsets[static_cast<size_t>(b.next)] : 0);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

} // namespace detail

// Builds the file as a list of blocks that refer to one another by index, then has lay_out turn
// the indices into offsets. An index must therefore stay fixed once given out: blocks are only
// appended, never inserted or reordered.
inline std::vector<uint8_t> make_dng(const DngLayout &dng) {
    using namespace detail;
    const int w = dng.width;
    const int h = dng.height;
    const int bytes_per_sample = dng.bits > 8 ? 2 : 1;
    const uint32_t max = dng.bits > 8 ? 65535 : 255;

    // The mosaic: RGGB, each site the picture's component scaled to the range.
    Block raw;
    raw.bytes.reserve(static_cast<size_t>(w) * h * bytes_per_sample);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = dng.picture ? dng.picture(x, y) : quadrants(x, y, w, h);
            // 0 is red, 1 green and 2 blue. Even rows alternate 0 1 and odd rows 1 2, which must
            // agree with the pattern 0, 1, 1, 2 declared in tag 33422 below.
            const int colour = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const uint32_t component = (rgb >> (16 - 8 * colour)) & 0xFF;
            // With 16 bits 0xC0 becomes 192 * 65535 / 255 = 49344, or 0xC0C0; with 8 bits it is
            // unchanged. The product fits in 32 bits.
            const uint32_t value = component * max / 255;
            if (bytes_per_sample == 2)
                put16(raw.bytes, value);
            else
                raw.bytes.push_back(static_cast<uint8_t>(value));
        }
    }

    // Blocks: 0 the main directory, 1 the mosaic, then the thumbnail's directory
    // and bytes, then the preview's.
    std::vector<Block> blocks(2);
    // Moved in before the entries are built, as tag 279 takes its byte count from blocks[1].
    blocks[1] = std::move(raw);
    // Valid only until blocks grows. The code after the first push_back has to go through
    // blocks[0] again.
    Block &ifd0 = blocks[0];
    ifd0.directory = true;
    // The mosaic is one uncompressed strip: tag 273 points at block 1, 278 gives all the rows and
    // 279 all the bytes. The white level in 50717 is the same max the samples were scaled to.
    ifd0.entries = {longs(254, {0}),
                    longs(256, {static_cast<uint32_t>(w)}),
                    longs(257, {static_cast<uint32_t>(h)}),
                    shorts(258, {static_cast<uint32_t>(dng.bits)}),
                    shorts(259, {1}),
                    shorts(262, {32803}),
                    ascii(271, dng.make),
                    ascii(272, dng.model),
                    pointer(273, 1),
                    shorts(274, {static_cast<uint32_t>(dng.orientation)}),
                    shorts(277, {1}),
                    longs(278, {static_cast<uint32_t>(h)}),
                    longs(279, {static_cast<uint32_t>(blocks[1].bytes.size())}),
                    shorts(284, {1}),
                    shorts(33421, {2, 2}),
                    bytes(33422, {0, 1, 1, 2}),
                    bytes(50706, {1, 4, 0, 0}),
                    bytes(50707, {1, 1, 0, 0}),
                    ascii(50708, dng.make + " " + dng.model),
                    longs(50717, {max}),
                    srationals(50721, {100, 0, 0, 0, 100, 0, 0, 0, 100}),
                    shorts(50778, {21})};

    if (!dng.exif_thumbnail.empty()) {
        // The index the directory is about to get. Its bytes must be pushed right after it, since
        // dir + 1 is already written into the entry.
        const int dir = static_cast<int>(blocks.size());
        Block thumb_dir;
        thumb_dir.directory = true;
        thumb_dir.entries = {shorts(259, {6}), pointer(513, dir + 1),
                             longs(514, {static_cast<uint32_t>(dng.exif_thumbnail.size())})};
        Block thumb;
        thumb.bytes = dng.exif_thumbnail;
        blocks.push_back(std::move(thumb_dir));
        blocks.push_back(std::move(thumb));
        // Chained as the next directory, whereas the previews below are reached through tag 330.
        blocks[0].next = dir;
    }
    if (!dng.preview.empty()) {
        const int dir = static_cast<int>(blocks.size());
        Block preview_dir;
        preview_dir.directory = true;
        preview_dir.entries = {longs(254, {1}),
                               longs(256, {static_cast<uint32_t>(dng.preview_width)}),
                               longs(257, {static_cast<uint32_t>(dng.preview_height)}),
                               shorts(258, {8, 8, 8}),
                               shorts(259, {6}),
                               shorts(262, {6}),
                               shorts(277, {3}),
                               pointer(513, dir + 1),
                               longs(514, {static_cast<uint32_t>(dng.preview.size())})};
        Block preview;
        preview.bytes = dng.preview;
        blocks.push_back(std::move(preview_dir));
        blocks.push_back(std::move(preview));
        blocks[0].entries.push_back(pointer(330, dir));
    }
    if (!dng.rgb_preview.empty()) {
        const int dir = static_cast<int>(blocks.size());
        Block rgb_dir;
        rgb_dir.directory = true;
        // The size and row count are the declared ones, while 279 has the real number of bytes;
        // the two are not checked against each other.
        rgb_dir.entries = {longs(254, {1}),
                           longs(256, {dng.rgb_preview_width}),
                           longs(257, {dng.rgb_preview_height}),
                           shorts(258, {8, 8, 8}),
                           shorts(259, {1}),
                           shorts(262, {2}),
                           pointer(273, dir + 1),
                           shorts(277, {3}),
                           longs(278, {dng.rgb_preview_height}),
                           longs(279, {static_cast<uint32_t>(dng.rgb_preview.size())}),
                           shorts(284, {1})};
        Block rgb;
        rgb.bytes = dng.rgb_preview;
        blocks.push_back(std::move(rgb_dir));
        blocks.push_back(std::move(rgb));
        // The sub-directories' offsets, in order.
        auto sub = std::find_if(blocks[0].entries.begin(), blocks[0].entries.end(),
                                [](const Entry &e) { return e.tag == 330; });
        // A directory may hold a tag only once, so with a JPEG preview present its pointer is
        // replaced by one entry with two offsets, the JPEG preview's first.
        if (sub == blocks[0].entries.end()) {
            blocks[0].entries.push_back(pointer(330, dir));
        } else {
            Entry both{330, LONG, 2, {}};
            // Two placeholders make the value 8 bytes long, so block_size counts it as a long
            // value, just as lay_out will write it.
            put32(both.value, 0);
            put32(both.value, 0);
            both.blocks = {sub->block, dir};
            *sub = both;
        }
    }
    return lay_out(std::move(blocks));
}

inline void write_dng(const std::string &path, const DngLayout &dng) {
    const std::vector<uint8_t> bytes = make_dng(dng);
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + path);
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
    // fclose comes first in the test so that the file is closed even after a short write, and so
    // that an error in flushing the last bytes is reported too. A file that failed partway is left
    // on disk.
    if (std::fclose(out) != 0 || written != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

} // namespace dngtest
