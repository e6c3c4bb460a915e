// JPEG XL, supported when gdk-pixbuf has a loader named "jxl": read-only as an
// image, its metadata written into the file.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosJpegXLFileFormatProperties : public ListedFileFormatProperties,
                                         public FileFormatSingleton<PhotosJpegXLFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosJpegXLFileFormatProperties();
};

class PhotosJpegXLSniffer : public GdkFormatSniffer<PhotosJpegXLSniffer, PhotoFileFormat::JPEGXL> {
public:
    // A bare codestream (FF 0A) or the container's signature box
    // (00 00 00 0C 4A 58 4C 20 0D 0A 87 0A). GIO's errors are thrown.
    static bool is_jpegxl_file(const Glib::RefPtr<Gio::File> &file);
    static bool has_signature(const Glib::RefPtr<Gio::File> &file) { return is_jpegxl_file(file); }

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosJpegXLReader : public FileFormatAdapter<PhotosJpegXLReader, GdkReader, PhotoFileFormat::JPEGXL> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosJpegXLMetadataWriter : public EmbeddedMetadataWriter<PhotosJpegXLMetadataWriter, PhotoFileFormat::JPEGXL> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class PhotosJpegXLFileFormatDriver
    : public GdkFileFormatDriver<PhotosJpegXLFileFormatDriver, PhotosJpegXLFileFormatProperties, PhotosJpegXLSniffer,
                                 PhotosJpegXLReader, void, PhotosJpegXLMetadataWriter> {
    friend FileFormatSingleton;
    PhotosJpegXLFileFormatDriver() = default;
};
