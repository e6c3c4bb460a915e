// HEIF, supported when gdk-pixbuf has a loader named "heif", "heic" or
// "heif/avif": read-only as an image. The loader delivers the pixels already
// turned as the file says, so the metadata of a HEIF file always reads as
// unturned (TOP_LEFT), and no rotation is applied on top.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosHeifFileFormatProperties : public ListedFileFormatProperties,
                                       public FileFormatSingleton<PhotosHeifFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosHeifFileFormatProperties();
};

class PhotosHeifSniffer : public GdkFormatSniffer<PhotosHeifSniffer, PhotoFileFormat::HEIF> {
public:
    // An ISO base media file whose major brand is one of HEIF's: heic, heix, hevc,
    // heim, heis, hevm, hevs, mif1, msf1.
    static bool has_signature(const Glib::RefPtr<Gio::File> &file);

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
    // The loader "heif/avif" names every file AVIF: a file that passed HEIF's
    // brand test is HEIF, whatever codes its pixels. Its orientation reads TOP_LEFT.
    std::shared_ptr<DetectedPhotoInformation> claim(std::shared_ptr<DetectedPhotoInformation> detected);
};

class PhotosHeifReader : public FileFormatAdapter<PhotosHeifReader, GdkReader, PhotoFileFormat::HEIF> {
public:
    // As the pixbuf reader reads it, with the orientation TOP_LEFT.
    std::shared_ptr<PhotoMetadata> read_metadata() override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Writes, although the driver answers false to can_write_metadata: callers that
// ask first do not use it.
class PhotosHeifMetadataWriter : public EmbeddedMetadataWriter<PhotosHeifMetadataWriter, PhotoFileFormat::HEIF> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class PhotosHeifFileFormatDriver
    : public GdkFileFormatDriver<PhotosHeifFileFormatDriver, PhotosHeifFileFormatProperties, PhotosHeifSniffer,
                                 PhotosHeifReader, void, PhotosHeifMetadataWriter> {
public:
    bool can_write_metadata() const override { return false; }

private:
    friend FileFormatSingleton;
    PhotosHeifFileFormatDriver() = default;
};
