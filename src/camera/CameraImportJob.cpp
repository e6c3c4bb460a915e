/*
 * Downloads one camera file into the library when the batch import prepares it. The constructor
 * takes what the download needs out of the import source, so prepare works from the job's own
 * fields and hands place_written_file a callback that fetches the file into staging. Camera errors
 * leave prepare as exceptions, while a plain failure to place the file makes it return false.
 */
#include "camera/CameraImportJob.h"

#include "Debug.h"
#include "LibraryFiles.h"
#include "camera/ImportSource.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "ImportPage";

namespace {
constexpr const char BLACKLIST_REASON[] = "CameraImportJob.prepare";
}

std::shared_ptr<ImportPageCameraImportJob>
ImportPageCameraImportJob::create(const std::shared_ptr<GPContextWrapper> &context,
                                  const std::shared_ptr<ImportSource> &source) {
    CHECK_OR_RETURN_VAL(context != nullptr && source != nullptr, nullptr);
    return std::shared_ptr<ImportPageCameraImportJob>(new ImportPageCameraImportJob(context, source));
}

// source_ must stay declared before camera_ and the other fields read from it: members are
// initialised in the order of the header, and the parameter has been moved from by then.
ImportPageCameraImportJob::ImportPageCameraImportJob(std::shared_ptr<GPContextWrapper> context,
                                                     std::shared_ptr<ImportSource> source)
    : context_(std::move(context)), source_(std::move(source)), camera_(source_->get_camera()),
      fulldir_(source_->get_fulldir().value_or(std::string())), filename_(source_->get_filename()),
      filesize_(source_->get_filesize()), exposure_time_(source_->get_exposure_time()) {
    if (auto photo = std::dynamic_pointer_cast<PhotoImportSource>(source_))
        metadata_ = photo->get_metadata();
}

std::string ImportPageCameraImportJob::get_source_identifier() const {
    return source_->get_filename();
}

// The size comes from the source, as no local file exists yet that could be measured.
bool ImportPageCameraImportJob::determine_file_size(uint64_t &filesize, Glib::RefPtr<Gio::File> &file) {
    filesize = filesize_;
    file.reset();
    return true;
}

int64_t ImportPageCameraImportJob::get_exposure_time_override() const {
    return std::dynamic_pointer_cast<VideoImportSource>(source_) ? source_->get_modification_time() : 0;
}

bool ImportPageCameraImportJob::prepare(Glib::RefPtr<Gio::File> &file_to_import, bool &copy_to_library) {
    file_to_import.reset();
    copy_to_library = false;
    Glib::RefPtr<Gio::File> dest;
    try {
        dest = LibraryFiles::place_written_file(
            filename_, metadata_, exposure_time_,
            [this](const Glib::RefPtr<Gio::File> &staging) {
                gphoto::save_image(*context_, camera_.get(), fulldir_, filename_, staging);
            },
            BLACKLIST_REASON);
    } catch (const GPhotoError &) {
        throw;
    } catch (const Gio::Error &err) {
        // A name that is not one path component, or a library folder that takes no
        // file: nothing was fetched, or the fetched copy is gone again.
        if (err.code() != Gio::Error::FAILED)
            throw;
        // Only FAILED gets here: dest is still null, so the job ends in the false below. Another
        // code, such as NO_SPACE, has gone on to the caller.
        LOG_WARNING("Unable to generate local file for %s: %s", filename_.c_str(), err.what().c_str());
    }
    if (!dest) {
        LOG_MESSAGE("Unable to generate local file for %s", filename_.c_str());
        return false;
    }
    file_to_import = dest;
    return true;
}
