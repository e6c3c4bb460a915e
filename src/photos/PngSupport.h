// PNG: always supported, written with its metadata. Its reader decodes very large
// images for tiny targets in two steps; its writer uses the strongest compression.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PngFileFormatProperties : public ListedFileFormatProperties, public FileFormatSingleton<PngFileFormatProperties> {
    friend FileFormatSingleton;
    PngFileFormatProperties();
};

class PngSniffer : public GdkFormatSniffer<PngSniffer, PhotoFileFormat::PNG> {
public:
    // True when the file's first 8 bytes are the PNG signature; GIO's errors are thrown.
    static bool is_png_file(const Glib::RefPtr<Gio::File> &file);
    static bool has_signature(const Glib::RefPtr<Gio::File> &file) { return is_png_file(file); }

private:
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PngReader : public FileFormatAdapter<PngReader, GdkReader, PhotoFileFormat::PNG> {
public:
    // A thumbnail (a side under 100) of a huge image (a side over 9999) is decoded
    // at 1000 pixels on the longer side first and then scaled down with the hyper
    // filter; anything else is decoded directly at the scaled size.
    Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

// Saves through the loader "png" with compression 9; the quality is not used.
class PngWriter : public FileFormatAdapter<PngWriter, PhotoFileWriter, PhotoFileFormat::PNG> {
public:
    void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) override;

private:
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PngMetadataWriter : public EmbeddedMetadataWriter<PngMetadataWriter, PhotoFileFormat::PNG> {
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

class PngFileFormatDriver : public GdkFileFormatDriver<PngFileFormatDriver, PngFileFormatProperties, PngSniffer,
                                                       PngReader, PngWriter, PngMetadataWriter> {
    friend FileFormatSingleton;
    PngFileFormatDriver() = default;
};
