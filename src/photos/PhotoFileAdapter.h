// The only way image files are read and written: adapters that know a file's path
// and format. A reader decodes the image and reads its metadata, a writer encodes
// an image into the file, a metadata writer writes Exif, IPTC and XMP into an
// existing file. Each format's driver makes the adapters of its format; they are
// cheap, made per task, and open and close the file in every operation.
//
// Failures are thrown as the Glib::Error of the layer that failed (GIO,
// gdk-pixbuf, the metadata library); the adapters add no messages of their own.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "photos/PhotoFileFormat.h"

// The save quality of every writer, in percent. Formats without a quality ignore it.
enum class JpegQuality : int32_t { LOW = 50, MEDIUM = 75, HIGH = 90, MAXIMUM = 100 };

namespace jpeg_quality {
// The percentage (the value itself).
int get_pct(JpegQuality quality);
// The percentage in decimal, "50".
std::string get_pct_text(JpegQuality quality);
// LOW, MEDIUM, HIGH, MAXIMUM.
std::vector<JpegQuality> get_all();
// "Low (50%)" and so on, translated before the number is filled in; none, with a
// warning, for a value outside the four.
std::optional<std::string> to_string(JpegQuality quality);
} // namespace jpeg_quality

class PhotoFileAdapter {
public:
    virtual ~PhotoFileAdapter();

    std::string get_filepath() const { return filepath_; }
    // Made on the first call and the same object on every later one.
    Glib::RefPtr<Gio::File> get_file() const;
    PhotoFileFormat get_file_format() const { return file_format_; }
    // True when the path names an existing regular file, symbolic links followed.
    bool file_exists() const;

protected:
    PhotoFileAdapter(const std::string &filepath, PhotoFileFormat file_format);
    PhotoFileAdapter(const PhotoFileAdapter &) = delete;
    PhotoFileAdapter &operator=(const PhotoFileAdapter &) = delete;

private:
    const std::string filepath_;
    const PhotoFileFormat file_format_;
    mutable std::recursive_mutex lock_;
    mutable Glib::RefPtr<Gio::File> file_;
};

class PhotoFileReader : public PhotoFileAdapter {
public:
    ~PhotoFileReader() override;

    // A new metadata object read from the file.
    virtual std::shared_ptr<PhotoMetadata> read_metadata() = 0;
    // The whole image at full size.
    virtual Glib::RefPtr<Gdk::Pixbuf> unscaled_read() = 0;
    // The whole image at the scaled size; full is the image's size as the caller
    // knows it. This default decodes at full size and resizes bilinearly (each
    // side at least 10 pixels, the aspect ratio not kept); every reader of the
    // system decodes at the reduced size instead.
    virtual Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled);
    // Hands deliver the image at each scaled size (its index and the image), the
    // same image as scaled_read gives, in the order asked; a reader may decode once
    // for several sizes. The first error stops it, after what was delivered.
    using ScaledDelivery = std::function<void(size_t index, const Glib::RefPtr<Gdk::Pixbuf> &image)>;
    virtual void scaled_reads(Dimensions full, const std::vector<Dimensions> &scaled, const ScaledDelivery &deliver);
    // The size the format's gdk-pixbuf loader announced for this file, from a
    // caller that has just read the file's header through it (the import's
    // content sniff): a reader may take it instead of reading the header again.
    void set_announced_size(Dimensions size) { announced_size_ = size; }

    // The writers of the reader's format for the same path (PhotoFormatError when
    // the format cannot be written).
    std::shared_ptr<PhotoFileWriter> create_writer() const;
    std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer() const;

protected:
    using PhotoFileAdapter::PhotoFileAdapter;

    // The file's metadata, read only when the file's bytes pass the content test
    // of the reader's format: the metadata library picks its parser by content,
    // and parsers the format does not use are not handed outside files. Otherwise
    // an error in the metadata library's domain ("Not reading the metadata of
    // ..."), also when the test itself fails.
    std::shared_ptr<PhotoMetadata> read_metadata_of_format();

    const std::optional<Dimensions> &get_announced_size() const { return announced_size_; }

private:
    std::optional<Dimensions> announced_size_;
};

class PhotoFileWriter : public PhotoFileAdapter {
public:
    ~PhotoFileWriter() override;

    // Encodes the image into the file, replacing what is there.
    virtual void write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) = 0;

    std::shared_ptr<PhotoFileReader> create_reader() const;

protected:
    using PhotoFileAdapter::PhotoFileAdapter;
};

class PhotoFileMetadataWriter : public PhotoFileAdapter {
public:
    ~PhotoFileMetadataWriter() override;

    // Writes the metadata into the existing file.
    virtual void write_metadata(PhotoMetadata &metadata) = 0;

    std::shared_ptr<PhotoFileReader> create_reader() const;

protected:
    using PhotoFileAdapter::PhotoFileAdapter;
};
