// MD5 digests of buffers and files, equality and intersection of sets of texts,
// and equality of generic values holding truth values or integers.
#pragma once

#include <giomm/file.h>
#include <glibmm/value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

// The MD5 digest of `length` bytes as 32 lower-case hexadecimal digits. Callers
// digest only non-empty blocks: a zero length is a fatal internal check.
std::string md5_binary(const uint8_t *data, size_t length);
// The MD5 digest of a whole file, read in blocks; throws the file's open or read
// error (a Glib::Error).
std::string md5_file(const Glib::RefPtr<Gio::File> &file);

using TextSet = std::unordered_set<std::string>;

// Both null: true; one null: false; otherwise the same members.
bool equal_sets(const TextSet *a, const TextSet *b);
// The texts in both sets, or none when there are none. Every text in only one of
// them goes into `excluded` when given; with one set null all of the other's do;
// with both null `excluded` is left alone.
std::optional<TextSet> intersection_of_sets(const TextSet *a, const TextSet *b, TextSet *excluded);

// The truth values or signed 32-bit integers held by two generic values are equal.
bool bool_value_equals(const Glib::ValueBase &a, const Glib::ValueBase &b);
bool int_value_equals(const Glib::ValueBase &a, const Glib::ValueBase &b);
