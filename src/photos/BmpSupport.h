// BMP, supported when gdk-pixbuf has a loader named "bmp": written without
// options when that loader can save; its metadata is never written.
#pragma once

#include "photos/GdkSupport.h"
#include "photos/PhotoFileSniffer.h"

class PhotosBmpFileFormatProperties : public ListedFileFormatProperties {
public:
    static PhotosBmpFileFormatProperties *get_instance();

private:
    PhotosBmpFileFormatProperties();
};

class PhotosBmpFileFormatDriver : public PhotoFileFormatDriver {
public:
    static PhotosBmpFileFormatDriver *get_instance();

    PhotoFileFormatProperties *get_properties() const override;
    std::shared_ptr<PhotoFileReader> create_reader(const std::string &filepath) const override;
    std::shared_ptr<PhotoMetadata> create_metadata() const override;
    bool can_write_image() const override;
    bool can_write_metadata() const override;
    std::shared_ptr<PhotoFileWriter> create_writer(const std::string &filepath) const override;
    std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(const std::string &filepath) const override;
    std::shared_ptr<PhotoFileSniffer> create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                     PhotoFileSnifferOptions options) const override;

private:
    PhotosBmpFileFormatDriver() = default;
};

class PhotosBmpSniffer : public GdkSniffer {
public:
    static std::shared_ptr<PhotosBmpSniffer> create(const Glib::RefPtr<Gio::File> &file,
                                                    PhotoFileSnifferOptions options);
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

private:
    using GdkSniffer::GdkSniffer;
};

class PhotosBmpReader : public GdkReader {
public:
    static std::shared_ptr<PhotosBmpReader> create(const std::string &filepath);

private:
    explicit PhotosBmpReader(const std::string &filepath) : GdkReader(filepath, PhotoFileFormat::BMP) {}
};

// Saves through the loader "bmp" without options; the quality is not used.
class PhotosBmpWriter : public PhotoFileWriter {
public:
    static std::shared_ptr<PhotosBmpWriter> create(const std::string &filepath);
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    explicit PhotosBmpWriter(const std::string &filepath) : PhotoFileWriter(filepath, PhotoFileFormat::BMP) {}
};

// BMP files carry no metadata that could be written: every write fails with
// PhotoFormatError READ_ONLY and leaves the file as it is. The driver answers
// false to can_write_metadata, so callers that ask first never get here.
class PhotosBmpMetadataWriter : public PhotoFileMetadataWriter {
public:
    static std::shared_ptr<PhotosBmpMetadataWriter> create(const std::string &filepath);
    void write_metadata(PhotoMetadata &metadata) override;

private:
    explicit PhotosBmpMetadataWriter(const std::string &filepath)
        : PhotoFileMetadataWriter(filepath, PhotoFileFormat::BMP) {}
};
