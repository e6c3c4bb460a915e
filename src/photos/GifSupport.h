// GIF, supported when gdk-pixbuf has a loader named "gif": read-only as an
// image, its metadata written.
#pragma once

#include "photos/GdkFileFormatDriver.h"

class PhotosGifFileFormatProperties : public ListedFileFormatProperties,
                                      public FileFormatSingleton<PhotosGifFileFormatProperties> {
    // The constructor below is private, so the base that makes the instance has to be a friend.
    friend FileFormatSingleton;
    PhotosGifFileFormatProperties();
};

class PhotosGifSniffer : public GdkFormatSniffer<PhotosGifSniffer, PhotoFileFormat::GIF> {
public:
    // "GIF8".
    static bool has_signature(const Glib::RefPtr<Gio::File> &file);

private:
    // Inherited constructors keep the access they have in the base, whichever section the using
    // line stands in.
    friend GdkFormatSniffer;
    using GdkFormatSniffer::GdkFormatSniffer;
};

class PhotosGifReader : public FileFormatAdapter<PhotosGifReader, GdkReader, PhotoFileFormat::GIF> {
    friend FileFormatAdapter;
    using FileFormatAdapter::FileFormatAdapter;
};

class PhotosGifMetadataWriter : public EmbeddedMetadataWriter<PhotosGifMetadataWriter, PhotoFileFormat::GIF> {
    // The name is found through EmbeddedMetadataWriter, which inherits from this adapter.
    friend FileFormatAdapter;
    using EmbeddedMetadataWriter::EmbeddedMetadataWriter;
};

// The void fills the place where JfifFileFormatDriver names its image writer, as GIF has none.
class PhotosGifFileFormatDriver
    : public GdkFileFormatDriver<PhotosGifFileFormatDriver, PhotosGifFileFormatProperties, PhotosGifSniffer,
                                 PhotosGifReader, void, PhotosGifMetadataWriter> {
    friend FileFormatSingleton;
    PhotosGifFileFormatDriver() = default;
};
