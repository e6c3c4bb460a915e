// TIFF: always supported, written with its metadata and with LZW compression.
#pragma once

#include <giomm/cancellable.h>

#include "photos/GdkSupport.h"
#include "photos/PhotoFileSniffer.h"

namespace photos {
// True when the file begins with a TIFF header: "II" or "MM", then 42 in that byte
// order. GIO's errors are thrown (a file under 4 bytes ends the stream early).
bool is_tiff(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
} // namespace photos

class PhotosTiffFileFormatProperties : public ListedFileFormatProperties {
public:
    static PhotosTiffFileFormatProperties *get_instance();

private:
    PhotosTiffFileFormatProperties();
};

class PhotosTiffFileFormatDriver : public PhotoFileFormatDriver {
public:
    static PhotosTiffFileFormatDriver *get_instance();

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
    PhotosTiffFileFormatDriver() = default;
};

class PhotosTiffSniffer : public GdkSniffer {
public:
    static std::shared_ptr<PhotosTiffSniffer> create(const Glib::RefPtr<Gio::File> &file,
                                                     PhotoFileSnifferOptions options);
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

private:
    using GdkSniffer::GdkSniffer;
};

class PhotosTiffReader : public GdkReader {
public:
    static std::shared_ptr<PhotosTiffReader> create(const std::string &filepath);

private:
    explicit PhotosTiffReader(const std::string &filepath) : GdkReader(filepath, PhotoFileFormat::TIFF) {}
};

// Saves through the loader "tiff" with compression 5 (LZW); the quality is not used.
class PhotosTiffWriter : public PhotoFileWriter {
public:
    static std::shared_ptr<PhotosTiffWriter> create(const std::string &filepath);
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    explicit PhotosTiffWriter(const std::string &filepath) : PhotoFileWriter(filepath, PhotoFileFormat::TIFF) {}
};

class PhotosTiffMetadataWriter : public PhotoFileMetadataWriter {
public:
    static std::shared_ptr<PhotosTiffMetadataWriter> create(const std::string &filepath);
    void write_metadata(PhotoMetadata &metadata) override;

private:
    explicit PhotosTiffMetadataWriter(const std::string &filepath)
        : PhotoFileMetadataWriter(filepath, PhotoFileFormat::TIFF) {}
};
