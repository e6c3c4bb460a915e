// GIF, supported when gdk-pixbuf has a loader named "gif": read-only as an
// image, its metadata written.
#pragma once

#include "photos/GdkSupport.h"
#include "photos/PhotoFileSniffer.h"

class PhotosGifFileFormatProperties : public ListedFileFormatProperties {
public:
    static PhotosGifFileFormatProperties *get_instance();

private:
    PhotosGifFileFormatProperties();
};

class PhotosGifFileFormatDriver : public PhotoFileFormatDriver {
public:
    static PhotosGifFileFormatDriver *get_instance();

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
    PhotosGifFileFormatDriver() = default;
};

class PhotosGifSniffer : public GdkSniffer {
public:
    static std::shared_ptr<PhotosGifSniffer> create(const Glib::RefPtr<Gio::File> &file,
                                                    PhotoFileSnifferOptions options);
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

private:
    using GdkSniffer::GdkSniffer;
};

class PhotosGifReader : public GdkReader {
public:
    static std::shared_ptr<PhotosGifReader> create(const std::string &filepath);

private:
    explicit PhotosGifReader(const std::string &filepath) : GdkReader(filepath, PhotoFileFormat::GIF) {}
};

class PhotosGifMetadataWriter : public PhotoFileMetadataWriter {
public:
    static std::shared_ptr<PhotosGifMetadataWriter> create(const std::string &filepath);
    void write_metadata(PhotoMetadata &metadata) override;

private:
    explicit PhotosGifMetadataWriter(const std::string &filepath)
        : PhotoFileMetadataWriter(filepath, PhotoFileFormat::GIF) {}
};
