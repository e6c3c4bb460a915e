// Video container files assembled byte by byte, sound or malformed: QuickTime
// atoms (big-endian sizes) and RIFF AVI chunks (little-endian sizes), for the
// tests and for the fuzz targets' seeds.
#pragma once

#include <cstdint>
#include <string>

namespace containerbytes {

std::string be32(uint32_t value);
std::string be64(uint64_t value);
std::string le16(uint16_t value);
std::string le32(uint32_t value);

// A QuickTime atom: 32-bit size (header included), name, body.
std::string atom(const std::string &name, const std::string &body);
// An atom header of any declared size, too small ones included.
std::string atom_header(uint32_t size, const std::string &name);
// "ftyp" of an ISO media file.
std::string ftyp();
// An "mvhd" atom with the creation time in seconds since 1904.
std::string mvhd(uint32_t creation);
// The same in the version 1 form, whose times have 64 bits.
std::string mvhd_v1(uint64_t creation);
// A "moov" atom whose movie header has the creation time.
std::string moov_dated(uint32_t creation);

// A RIFF chunk: name, 32-bit content size, content (a pad byte after an odd size).
std::string chunk(const std::string &name, const std::string &content);
// A "LIST" chunk of the type holding the chunks.
std::string list(const std::string &type, const std::string &chunks);
// n lists, each inside the one before, around the innermost chunks; written front
// to back, since building them inside out would copy the whole file n times.
std::string nested_lists(int n, const std::string &inner);
// "RIFF" <size> "AVI " followed by the chunks.
std::string avi(const std::string &chunks);

} // namespace containerbytes
