// WebP, supported when gdk-pixbuf has a loader named "webp": written with the
// quality where that loader can save, its metadata written into the file.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosWebpFileFormatProperties : public ListedFileFormatProperties,
                                       public FileFormatSingleton<PhotosWebpFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosWebpFileFormatProperties();
};

class PhotosWebpSniffer : public GdkFormatSniffer<PhotosWebpSniffer, PhotoFileFormat::WEBP> {
public:
    // "RIFF" at byte 0 and "WEBP" at byte 8, read with one read of 12 bytes: a
    // shorter file is no WebP file and no error. GIO's errors are thrown.
    static bool is_webp_file(const Glib::RefPtr<Gio::File> &file);
    static bool has_signature(const Glib::RefPtr<Gio::File> &file) { return is_webp_file(file); }

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosWebpReader : public FileFormatAdapter<PhotosWebpReader, GdkReader, PhotoFileFormat::WEBP> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the loader "webp", with the quality's percentage when the loader
// takes the option "quality".
class PhotosWebpWriter : public FileFormatAdapter<PhotosWebpWriter, PhotoFileWriter, PhotoFileFormat::WEBP> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosWebpMetadataWriter : public EmbeddedMetadataWriter<PhotosWebpMetadataWriter, PhotoFileFormat::WEBP> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class PhotosWebpFileFormatDriver
    : public GdkFileFormatDriver<PhotosWebpFileFormatDriver, PhotosWebpFileFormatProperties, PhotosWebpSniffer,
                                 PhotosWebpReader, PhotosWebpWriter, PhotosWebpMetadataWriter> {
public:
    // Asked afresh on every call.
    bool can_write_image() const override;

private:
    friend FileFormatSingleton;
    PhotosWebpFileFormatDriver() = default;
};
