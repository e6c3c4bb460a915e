// JPEG (JFIF), the system's default format: its properties, driver, sniffer,
// reader, writer and metadata writer, and the JPEG marker reader that recognises
// JPEG files.
#pragma once

#include <giomm/inputstream.h>

#include <cstdint>

#include "photos/GdkFileFormatDriver.h"

// The marker bytes that follow 0xFF.
enum class JpegMarker : uint8_t { SOI = 0xD8, EOI = 0xD9, APP0 = 0xE0, APP1 = 0xE1 };

namespace jpeg_marker {
uint8_t get_byte(JpegMarker marker);
} // namespace jpeg_marker

namespace jpeg {
// Reads one marker from the stream's position: the length of the segment's
// contents (0 for start and end of image, which carry none) with the marker byte
// in `marker`, or -1 when no 0xFF comes first (marker 0) or the segment length is
// below 2 (marker as read). GIO's read error is thrown, marker untouched.
int read_marker(const Glib::RefPtr<Gio::InputStream> &stream, uint8_t &marker);
// True when the file begins with a start-of-image marker. GIO's errors are thrown
// (an empty file ends the stream early).
bool is_jpeg(const Glib::RefPtr<Gio::File> &file);
} // namespace jpeg

class JfifFileFormatProperties : public ListedFileFormatProperties,
                                 public FileFormatSingleton<JfifFileFormatProperties> {
    friend FileFormatSingleton;
    JfifFileFormatProperties();
};

class JfifSniffer : public GdkFormatSniffer<JfifSniffer, PhotoFileFormat::JFIF> {
public:
    static bool has_signature(const Glib::RefPtr<Gio::File> &file) { return jpeg::is_jpeg(file); }

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class JfifReader : public FileFormatAdapter<JfifReader, GdkReader, PhotoFileFormat::JFIF> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the loader "jpeg" with the quality's percentage.
class JfifWriter : public FileFormatAdapter<JfifWriter, PhotoFileWriter, PhotoFileFormat::JFIF> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class JfifMetadataWriter : public EmbeddedMetadataWriter<JfifMetadataWriter, PhotoFileFormat::JFIF> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class JfifFileFormatDriver : public GdkFileFormatDriver<JfifFileFormatDriver, JfifFileFormatProperties, JfifSniffer,
                                                        JfifReader, JfifWriter, JfifMetadataWriter> {
    friend FileFormatSingleton;
    JfifFileFormatDriver() = default;
};
