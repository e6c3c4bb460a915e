// The pieces every gdk-pixbuf format is built from, so that a format states only
// what is its own: its lists, its signature check, how it saves and what its driver
// answers differently.
//
// Each piece is a template over the format's own class (Self), which keeps its
// constructor private and befriends the template that makes it.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "photos/GdkSupport.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "util/Shared.h"

// The one instance of a format's properties or driver, made on first use and never
// destroyed.
template <typename Self> class FileFormatSingleton {
public:
    static Self *get_instance() {
        static auto *instance = new Self();
        return instance;
    }
};

// A reader, writer or metadata writer of one format: Base bound to the format, made
// through create().
template <typename Self, typename Base, PhotoFileFormat Format> class FileFormatAdapter : public Base {
public:
    // In one allocation with its reference count: every photo holds one.
    static std::shared_ptr<Self> create(const std::string &filepath) { return make_shared_protected<Self>(filepath); }

protected:
    explicit FileFormatAdapter(const std::string &filepath) : Base(filepath, Format) {}
};

// A metadata writer that writes the metadata into the file itself.
template <typename Self, PhotoFileFormat Format>
class EmbeddedMetadataWriter : public FileFormatAdapter<Self, PhotoFileMetadataWriter, Format> {
public:
    void write_metadata(PhotoMetadata &metadata) override { metadata.write_to_file(this->get_file()); }

protected:
    using FileFormatAdapter<Self, PhotoFileMetadataWriter, Format>::FileFormatAdapter;
};

// A metadata writer of a format whose files carry no metadata that could be
// written: every write fails with PhotoFormatError READ_ONLY ("File format %s
// metadata is read-only") and leaves the file as it is. Its driver answers false
// to can_write_metadata, so callers that ask first never get here.
template <typename Self, PhotoFileFormat Format>
class ReadOnlyMetadataWriter : public FileFormatAdapter<Self, PhotoFileMetadataWriter, Format> {
public:
    void write_metadata(PhotoMetadata & /*metadata*/) override { photo_file_format::throw_metadata_read_only(Format); }

protected:
    using FileFormatAdapter<Self, PhotoFileMetadataWriter, Format>::FileFormatAdapter;
};

// The sniffer of one format: a file whose first bytes pass Self::has_signature (the
// format's public content test) is fed to the loader, and the loader's answer goes
// through Self::claim, which keeps it only when the loader named this format. A
// format whose loader answers otherwise gives a claim of its own.
template <typename Self, PhotoFileFormat Format> class GdkFormatSniffer : public GdkSniffer {
public:
    static std::shared_ptr<Self> create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options) {
        return std::shared_ptr<Self>(new Self(file, options));
    }

    std::shared_ptr<DetectedPhotoInformation> sniff() override {
        if (!Self::has_signature(file))
            return nullptr;
        return static_cast<Self *>(this)->claim(GdkSniffer::sniff());
    }

protected:
    using GdkSniffer::GdkSniffer;

    std::shared_ptr<DetectedPhotoInformation> claim(std::shared_ptr<DetectedPhotoInformation> detected) {
        return (detected && detected->file_format == Format) ? detected : nullptr;
    }
};

// The driver of a format that gdk-pixbuf decodes: it hands out the format's own
// properties, sniffer, reader, writer and metadata writer, and metadata objects of
// the common kind. Writer void: the format's images are not written. A format that
// answers can_write_image or can_write_metadata otherwise overrides them.
template <typename Self, typename Properties, typename Sniffer, typename Reader, typename Writer,
          typename MetadataWriter>
class GdkFileFormatDriver : public PhotoFileFormatDriver, public FileFormatSingleton<Self> {
public:
    PhotoFileFormatProperties *get_properties() const override { return Properties::get_instance(); }
    std::shared_ptr<PhotoFileReader> create_reader(const std::string &filepath) const override {
        return Reader::create(filepath);
    }
    std::shared_ptr<PhotoMetadata> create_metadata() const override { return PhotoMetadata::create(); }
    bool can_write_image() const override { return !std::is_void_v<Writer>; }
    bool can_write_metadata() const override { return true; }
    std::shared_ptr<PhotoFileWriter> create_writer([[maybe_unused]] const std::string &filepath) const override {
        if constexpr (std::is_void_v<Writer>)
            return nullptr;
        else
            return Writer::create(filepath);
    }
    std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(const std::string &filepath) const override {
        return MetadataWriter::create(filepath);
    }
    std::shared_ptr<PhotoFileSniffer> create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                     PhotoFileSnifferOptions options) const override {
        return Sniffer::create(file, options);
    }
    bool has_signature(const Glib::RefPtr<Gio::File> &file) const override { return Sniffer::has_signature(file); }

protected:
    GdkFileFormatDriver() = default;
};
