// AVIF, supported when gdk-pixbuf has a loader named "avif" or "heif/avif": written
// with the quality where the loader found for it can save; its metadata is never
// written.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosAvifFileFormatProperties : public ListedFileFormatProperties,
                                       public FileFormatSingleton<PhotosAvifFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosAvifFileFormatProperties();
};

class PhotosAvifSniffer : public GdkFormatSniffer<PhotosAvifSniffer, PhotoFileFormat::AVIF> {
public:
    // An ISO base media file of the major brand "avif" or "avis".
    static bool has_signature(const Glib::RefPtr<Gio::File> &file);

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosAvifReader : public FileFormatAdapter<PhotosAvifReader, GdkReader, PhotoFileFormat::AVIF> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the first installed loader of "avif" and "heif/avif" ("avif" when
// neither is), with the quality's percentage when that loader takes it.
class PhotosAvifWriter : public FileFormatAdapter<PhotosAvifWriter, PhotoFileWriter, PhotoFileFormat::AVIF> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosAvifMetadataWriter : public ReadOnlyMetadataWriter<PhotosAvifMetadataWriter, PhotoFileFormat::AVIF> {
    friend FileFormatAdapter;
    using ReadOnlyMetadataWriter::ReadOnlyMetadataWriter;
};

class PhotosAvifFileFormatDriver
    : public GdkFileFormatDriver<PhotosAvifFileFormatDriver, PhotosAvifFileFormatProperties, PhotosAvifSniffer,
                                 PhotosAvifReader, PhotosAvifWriter, PhotosAvifMetadataWriter> {
public:
    // Whether the loader found for "avif" or "heif/avif" can save, asked afresh on
    // every call.
    bool can_write_image() const override;
    bool can_write_metadata() const override { return false; }

private:
    friend FileFormatSingleton;
    PhotosAvifFileFormatDriver() = default;
};
