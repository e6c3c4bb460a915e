// TIFF: always supported, written with its metadata and with LZW compression.
#pragma once

#include <giomm/cancellable.h>

#include "photos/GdkFileFormatDriver.h"

namespace photos {
// True when the file begins with a TIFF header: "II" or "MM", then 42 in that byte
// order. GIO's errors are thrown (a file under 4 bytes ends the stream early).
bool is_tiff(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
} // namespace photos

class PhotosTiffFileFormatProperties : public ListedFileFormatProperties,
                                       public FileFormatSingleton<PhotosTiffFileFormatProperties> {
    friend FileFormatSingleton;
    PhotosTiffFileFormatProperties();
};

class PhotosTiffSniffer : public GdkFormatSniffer<PhotosTiffSniffer, PhotoFileFormat::TIFF> {
public:
    static bool has_signature(const Glib::RefPtr<Gio::File> &file) { return photos::is_tiff(file); }

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosTiffReader : public FileFormatAdapter<PhotosTiffReader, GdkReader, PhotoFileFormat::TIFF> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the loader "tiff" with compression 5 (LZW); the quality is not used.
class PhotosTiffWriter : public FileFormatAdapter<PhotosTiffWriter, PhotoFileWriter, PhotoFileFormat::TIFF> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosTiffMetadataWriter : public EmbeddedMetadataWriter<PhotosTiffMetadataWriter, PhotoFileFormat::TIFF> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class PhotosTiffFileFormatDriver
    : public GdkFileFormatDriver<PhotosTiffFileFormatDriver, PhotosTiffFileFormatProperties, PhotosTiffSniffer,
                                 PhotosTiffReader, PhotosTiffWriter, PhotosTiffMetadataWriter> {
    friend FileFormatSingleton;
    PhotosTiffFileFormatDriver() = default;
};
