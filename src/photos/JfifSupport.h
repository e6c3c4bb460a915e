// JPEG (JFIF), the system's default format: its properties, driver, sniffer,
// reader, writer and metadata writer, and the JPEG marker reader that recognises
// JPEG files.
#pragma once

#include <giomm/inputstream.h>

#include <cstdint>

#include "photos/GdkSupport.h"
#include "photos/PhotoFileSniffer.h"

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

class JfifFileFormatProperties : public ListedFileFormatProperties {
public:
    static JfifFileFormatProperties *get_instance();

private:
    JfifFileFormatProperties();
};

class JfifFileFormatDriver : public PhotoFileFormatDriver {
public:
    static JfifFileFormatDriver *get_instance();

    PhotoFileFormatProperties *get_properties() const override;
    std::shared_ptr<PhotoFileReader> create_reader(const std::string &filepath) const override;
    std::shared_ptr<PhotoMetadata> create_metadata() const override;
    bool can_write_image() const override { return true; }
    bool can_write_metadata() const override { return true; }
    std::shared_ptr<PhotoFileWriter> create_writer(const std::string &filepath) const override;
    std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(const std::string &filepath) const override;
    std::shared_ptr<PhotoFileSniffer> create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                     PhotoFileSnifferOptions options) const override;

private:
    JfifFileFormatDriver() = default;
};

class JfifSniffer : public GdkSniffer {
public:
    static std::shared_ptr<JfifSniffer> create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options);
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

private:
    using GdkSniffer::GdkSniffer;
};

class JfifReader : public GdkReader {
public:
    static std::shared_ptr<JfifReader> create(const std::string &filepath);

private:
    explicit JfifReader(const std::string &filepath) : GdkReader(filepath, PhotoFileFormat::JFIF) {}
};

// Saves through the loader "jpeg" with the quality's percentage.
class JfifWriter : public PhotoFileWriter {
public:
    static std::shared_ptr<JfifWriter> create(const std::string &filepath);
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    explicit JfifWriter(const std::string &filepath) : PhotoFileWriter(filepath, PhotoFileFormat::JFIF) {}
};

class JfifMetadataWriter : public PhotoFileMetadataWriter {
public:
    static std::shared_ptr<JfifMetadataWriter> create(const std::string &filepath);
    void write_metadata(PhotoMetadata &metadata) override;

private:
    explicit JfifMetadataWriter(const std::string &filepath)
        : PhotoFileMetadataWriter(filepath, PhotoFileFormat::JFIF) {}
};
