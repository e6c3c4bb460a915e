// The import job of one camera file: when the batch import prepares it, it
// downloads the file from the camera into the library folder, so that the batch
// import takes it from there without copying it again.
//
// A download appears whole or not at all: it fills a staging file, which moves to
// its dated folder under the first free name only once complete; a failed download
// leaves nothing behind, and library start-up clears what a killed one left.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BatchImport.h"
#include "camera/GPhoto.h"

class ImportSource;
class PhotoMetadata;

class ImportPageCameraImportJob : public BatchImportJob {
public:
    // The source's folder must be addressable (the page lists no other).
    static std::shared_ptr<ImportPageCameraImportJob> create(const std::shared_ptr<GPContextWrapper> &context,
                                                             const std::shared_ptr<ImportSource> &source);

    int64_t get_exposure_time() const { return exposure_time_; }
    const std::shared_ptr<ImportSource> &get_source() const { return source_; }

    std::string get_dest_identifier() const override { return filename_; }
    std::string get_source_identifier() const override;
    bool is_directory() const override { return false; }
    bool determine_file_size(uint64_t &filesize, Glib::RefPtr<Gio::File> &file) override;
    // On the preparation worker: downloads the file into its place in the library.
    // A name that is not one path component fails before anything is fetched.
    bool prepare(Glib::RefPtr<Gio::File> &file_to_import, bool &copy_to_library) override;
    // The camera's modification time for videos; 0 for photos.
    int64_t get_exposure_time_override() const override;

private:
    ImportPageCameraImportJob(std::shared_ptr<GPContextWrapper> context, std::shared_ptr<ImportSource> source);

    std::shared_ptr<GPContextWrapper> context_;
    std::shared_ptr<ImportSource> source_;
    GCamera camera_;
    std::string fulldir_;
    std::string filename_;
    uint64_t filesize_;
    std::shared_ptr<PhotoMetadata> metadata_;
    int64_t exposure_time_;
};
