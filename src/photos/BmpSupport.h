// BMP, supported when gdk-pixbuf has a loader named "bmp": written without
// options when that loader can save; its metadata is never written.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosBmpFileFormatProperties : public ListedFileFormatProperties,
                                      public FileFormatSingleton<PhotosBmpFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosBmpFileFormatProperties();
};

class PhotosBmpSniffer : public GdkFormatSniffer<PhotosBmpSniffer, PhotoFileFormat::BMP> {
public:
    // "BM".
    static bool has_signature(const Glib::RefPtr<Gio::File> &file);

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosBmpReader : public FileFormatAdapter<PhotosBmpReader, GdkReader, PhotoFileFormat::BMP> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the loader "bmp" without options; the quality is not used.
class PhotosBmpWriter : public FileFormatAdapter<PhotosBmpWriter, PhotoFileWriter, PhotoFileFormat::BMP> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosBmpMetadataWriter : public ReadOnlyMetadataWriter<PhotosBmpMetadataWriter, PhotoFileFormat::BMP> {
    friend FileFormatAdapter;
    using ReadOnlyMetadataWriter::ReadOnlyMetadataWriter;
};

class PhotosBmpFileFormatDriver
    : public GdkFileFormatDriver<PhotosBmpFileFormatDriver, PhotosBmpFileFormatProperties, PhotosBmpSniffer,
                                 PhotosBmpReader, PhotosBmpWriter, PhotosBmpMetadataWriter> {
public:
    // Asked afresh on every call.
    bool can_write_image() const override;
    bool can_write_metadata() const override { return false; }

private:
    friend FileFormatSingleton;
    PhotosBmpFileFormatDriver() = default;
};
