// Camera access through libgphoto2.
//
// The error domain: every failure of the camera library reaches the rest of the
// program as a GPhotoError, whose message begins with the library's result code in
// brackets and ends with its text for that code.
//
// GPhotoLayer is the one thin layer every libgphoto2 call of the camera code goes
// through; tests install a wrapper of their own over it (detected cameras, storages,
// folder lists and failures). Over it lie the context wrappers (a quiet one and one
// that keeps the user interface alive while the library works), the access
// functions that read a camera file's information, copy it off the camera and load
// it, its preview or its Exif data, and the camera path operations.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>
#include <giomm/inputstream.h>
#include <gphoto2/gphoto2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/Error.h"

ORV_ERROR_DOMAIN(GPhotoError, "gphoto-error-quark", LIBRARY);

class PhotoMetadata;

// A counted reference to a libgphoto2 camera object.
using GCamera = std::shared_ptr<Camera>;
// Takes over one reference the caller holds (null stays null).
GCamera gcamera_adopt(Camera *camera);

class GPhotoLayer {
public:
    virtual ~GPhotoLayer();

    // The layer in use: the library itself unless a test installed another.
    static GPhotoLayer &get();
    // Installs a layer (not owned; it must outlive its use); null restores the library.
    static void install(GPhotoLayer *layer);

    virtual int abilities_list_load(CameraAbilitiesList *list, GPContext *context);
    virtual int port_info_list_load(GPPortInfoList *list);
    virtual int abilities_list_detect(CameraAbilitiesList *abilities, GPPortInfoList *ports, CameraList *detected,
                                      GPContext *context);
    virtual int camera_init(Camera *camera, GPContext *context);
    virtual int camera_exit(Camera *camera, GPContext *context);
    // The array is the caller's to free() (as the library's own).
    virtual int camera_get_storageinfo(Camera *camera, CameraStorageInformation **info, int *count, GPContext *context);
    virtual int folder_list_files(Camera *camera, const char *folder, CameraList *list, GPContext *context);
    virtual int folder_list_folders(Camera *camera, const char *folder, CameraList *list, GPContext *context);
    virtual int file_get_info(Camera *camera, const char *folder, const char *file, CameraFileInfo *info,
                              GPContext *context);
    virtual int file_get(Camera *camera, const char *folder, const char *file, CameraFileType type,
                         CameraFile *camera_file, GPContext *context);
    virtual int file_delete(Camera *camera, const char *folder, const char *file, GPContext *context);
};

// Owns one libgphoto2 context whose callbacks forward to the virtual operations.
class GPContextWrapper {
public:
    static std::shared_ptr<GPContextWrapper> create();
    virtual ~GPContextWrapper();
    GPContextWrapper(const GPContextWrapper &) = delete;
    GPContextWrapper &operator=(const GPContextWrapper &) = delete;

    GPContext *get_context() const { return context_; }

    virtual void idle();
    // The library hands its texts over already formatted.
    virtual void error(const char *text);
    virtual void status(const char *text);
    virtual void message(const char *text);
    virtual void progress_start(float target, const char *text);
    virtual void progress_update(unsigned int id, float current);
    virtual void progress_stop(unsigned int id);

protected:
    GPContextWrapper();

private:
    GPContext *context_;
};

// Runs the GTK event loop whenever libgphoto2 reports idle time or progress, so
// that a long camera operation on the main thread does not freeze the window.
class GPSpinIdleWrapper : public GPContextWrapper {
public:
    static std::shared_ptr<GPSpinIdleWrapper> create();
    void idle() override;
    void progress_update(unsigned int id, float current) override;

protected:
    GPSpinIdleWrapper() = default;
};

// libgphoto2's text for a result code.
std::string gphoto_result_text(int result);
// "%s (%d)": the text and the code.
std::string gphoto_result_describe(int result);

namespace gphoto {

// The longest folder text and file name the access functions hand to the library.
constexpr size_t MAX_FOLDER_BYTES = 255;
constexpr size_t MAX_FILENAME_BYTES = 63;

// False with a zeroed record, without an error, for a folder or name too long;
// otherwise the library's answer (a failure is thrown).
bool get_info(const GPContextWrapper &context, Camera *camera, const std::string &folder, const std::string &filename,
              CameraFileInfo &info);
// Writes the camera file into the destination's path.
void save_image(const GPContextWrapper &context, Camera *camera, const std::string &folder, const std::string &filename,
                const Glib::RefPtr<Gio::File> &dest);
Glib::RefPtr<Gio::InputStream> load_file_into_stream(const GPContextWrapper &context, Camera *camera,
                                                     const std::string &folder, const std::string &filename,
                                                     CameraFileType type);
// The bytes when the library holds them in memory; nullopt otherwise.
std::optional<std::vector<uint8_t>> load_file_into_buffer(const GPContextWrapper &context, Camera *camera,
                                                          const std::string &folder, const std::string &filename,
                                                          CameraFileType type);
Glib::RefPtr<Gdk::Pixbuf> load_image(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                                     const std::string &filename);

struct Preview {
    Glib::RefPtr<Gdk::Pixbuf> image;
    std::vector<uint8_t> raw;
    // How many leading bytes of raw the preview's checksum covers: the JPEG
    // end-of-image marker found near the end cuts off the padding behind it.
    size_t effective_length = 0;
};
// The effective length of a preview of these bytes.
size_t preview_effective_length(const std::vector<uint8_t> &raw, const std::string &filename);
// No bytes give an empty preview without an error.
Preview load_preview(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                     const std::string &filename);
std::shared_ptr<PhotoMetadata> load_metadata(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                                             const std::string &filename);

} // namespace gphoto

// The camera path operations and the two process-wide contexts of the camera pages.
namespace import_page {

// The quiet context (base directory look-ups, import jobs) and the spinning one
// (every call on the main thread); each made on first use and kept.
const std::shared_ptr<GPContextWrapper> &null_context();
const std::shared_ptr<GPContextWrapper> &spin_idle_context();

// Joins two camera path parts with exactly one slash between them.
std::string append_path(const std::string &basepath, const std::string &addition);
// The base directory of the storage fsid ("/" when it names none); nullopt when
// the storages cannot be read or fsid is not one of them.
std::optional<std::string> get_fs_basedir(Camera *camera, int fsid);
// The folder as the library addresses it; nullopt for a folder text over 255 bytes.
std::optional<std::string> get_fulldir(Camera *camera, const std::string &camera_name, int fsid,
                                       const std::string &folder);

} // namespace import_page
