// PNG: always supported, written with its metadata. Its reader decodes very large
// images for tiny targets in two steps; its writer uses the strongest compression.
#pragma once

#include "photos/GdkSupport.h"
#include "photos/PhotoFileSniffer.h"

class PngFileFormatProperties : public ListedFileFormatProperties {
public:
    static PngFileFormatProperties *get_instance();

private:
    PngFileFormatProperties();
};

class PngFileFormatDriver : public PhotoFileFormatDriver {
public:
    static PngFileFormatDriver *get_instance();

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
    PngFileFormatDriver() = default;
};

class PngSniffer : public GdkSniffer {
public:
    static std::shared_ptr<PngSniffer> create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options);
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

    // True when the file's first 8 bytes are the PNG signature; GIO's errors are thrown.
    static bool is_png_file(const Glib::RefPtr<Gio::File> &file);

private:
    using GdkSniffer::GdkSniffer;
};

class PngReader : public GdkReader {
public:
    static std::shared_ptr<PngReader> create(const std::string &filepath);

    // A thumbnail (a side under 100) of a huge image (a side over 9999) is decoded
    // at 1000 pixels on the longer side first and then scaled down with the hyper
    // filter; anything else is decoded directly at the scaled size.
    Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled) override;

private:
    explicit PngReader(const std::string &filepath) : GdkReader(filepath, PhotoFileFormat::PNG) {}
};

// Saves through the loader "png" with compression 9; the quality is not used.
class PngWriter : public PhotoFileWriter {
public:
    static std::shared_ptr<PngWriter> create(const std::string &filepath);
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    explicit PngWriter(const std::string &filepath) : PhotoFileWriter(filepath, PhotoFileFormat::PNG) {}
};

class PngMetadataWriter : public PhotoFileMetadataWriter {
public:
    static std::shared_ptr<PngMetadataWriter> create(const std::string &filepath);
    void write_metadata(PhotoMetadata &metadata) override;

private:
    explicit PngMetadataWriter(const std::string &filepath) : PhotoFileMetadataWriter(filepath, PhotoFileFormat::PNG) {}
};
