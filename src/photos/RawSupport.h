// Camera RAW files, decoded through libraw. A file is RAW when libraw opens it;
// neither images nor metadata are written. RAW is in none of the registry's
// lists: its driver is reached only through a format value stored elsewhere (a
// photo whose catalogue row says RAW) and for its MIME types, which name the
// external RAW editor. Its photos are shown through substitute JPEG files.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class RawFileFormatProperties : public ListedFileFormatProperties, public FileFormatSingleton<RawFileFormatProperties> {
public:
    // "raw", although the known extensions begin with another.
    std::string get_default_extension() const override { return "raw"; }

private:
    friend FileFormatSingleton;
    RawFileFormatProperties();
};

class RawSniffer : public PhotoFileSniffer {
public:
    static std::shared_ptr<RawSniffer> create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options);

    // A file libraw does not support is none, without an error; libraw's other
    // failures are thrown. The size is the decoded one, unturned. The Exif and
    // thumbnail checksums are taken also without NO_MD5 cleared; a metadata read
    // that fails leaves none.
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

private:
    using PhotoFileSniffer::PhotoFileSniffer;
};

class RawReader : public FileFormatAdapter<RawReader, PhotoFileReader, PhotoFileFormat::RAW> {
public:
    // Only a file that libraw opens is handed to the metadata library.
    std::shared_ptr<PhotoMetadata> read_metadata() override;
    // 8-bit RGB at the full decoded size, not turned by the file's orientation.
    Glib::RefPtr<Gdk::Pixbuf> unscaled_read() override;
    // Decoded at half size when less than half is needed in both directions, then
    // scaled bilinearly to the scaled size.
    Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled) override;

    // Whether a scaled read from full to scaled decodes at half size.
    static bool is_half_size(Dimensions full, Dimensions scaled);

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
    Glib::RefPtr<Gdk::Pixbuf> decode(bool half_size);
};

class RawFileFormatDriver : public PhotoFileFormatDriver, public FileFormatSingleton<RawFileFormatDriver> {
public:
    PhotoFileFormatProperties *get_properties() const override { return RawFileFormatProperties::get_instance(); }
    std::shared_ptr<PhotoFileReader> create_reader(const std::string &filepath) const override {
        return RawReader::create(filepath);
    }
    std::shared_ptr<PhotoMetadata> create_metadata() const override { return PhotoMetadata::create(); }
    bool can_write_image() const override { return false; }
    bool can_write_metadata() const override { return false; }
    std::shared_ptr<PhotoFileWriter> create_writer(const std::string &) const override { return nullptr; }
    std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(const std::string &) const override {
        return nullptr;
    }
    std::shared_ptr<PhotoFileSniffer> create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                     PhotoFileSnifferOptions options) const override {
        return RawSniffer::create(file, options);
    }
    // libraw opens the file. A file it does not support is not RAW; its other
    // failures (a missing file among them) are thrown as GRawException.
    bool has_signature(const Glib::RefPtr<Gio::File> &file) const override;

private:
    friend FileFormatSingleton;
    RawFileFormatDriver() = default;
};
