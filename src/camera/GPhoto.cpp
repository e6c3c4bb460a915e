/*
 * Reads files, previews and Exif data off a camera through libgphoto2 and works out its folder
 * paths. The gphoto functions check their arguments, call the layer in use with a wrapper's
 * context and throw a GPhotoError on a failing result code. Loads and copies go through fetch(),
 * whose camera file lives in the caller's holder until bytes_of() or save_to() has taken its
 * content. While a call runs, the library reports back through the on_ callbacks, which forward to
 * the wrapper's virtual methods. The installed layer and the two page contexts are process-wide
 * state.
 */
#include "camera/GPhoto.h"

#include <giomm/memoryinputstream.h>

#include <cstdlib>
#include <cstring>

#include "AppDirs.h"
#include "Debug.h"
#include "photos/GdkSupport.h"
#include "photos/PhotoMetadata.h"
#include "util/ui.h"

namespace {

constexpr const char LOG_PREFIX[] = "GPhoto";

// Null means the library's own layer; get() tests it on each call, so an installed layer takes
// effect from the next camera call.
GPhotoLayer *installed_layer = nullptr;

// The text goes in as an argument of the format, so a percent sign in a camera file name is not
// read as a placeholder.
[[noreturn]] void raise(int result, const std::string &text) {
    throw GPhotoError(GPhotoError::LIBRARY,
                      Glib::ustring::compose("[%1] %2: %3", result, text, gphoto_result_text(result)));
}

// A camera file freed with its scope.
struct CameraFileHolder {
    CameraFile *file = nullptr;
    ~CameraFileHolder() {
        if (file)
            gp_file_unref(file);
    }
};

// Fetches the file of the type into a new camera file; the two failures are thrown.
void fetch(CameraFileHolder &holder, const GPContextWrapper &context, Camera *camera, const std::string &folder,
           const std::string &filename, CameraFileType type) {
    // Creating and saving a camera file call the library directly, so a layer that replaces
    // file_get still receives a real CameraFile to fill.
    int res = gp_file_new(&holder.file);
    if (res != GP_OK) {
        // The holder's destructor must not release whatever a failed allocation left in the
        // pointer.
        holder.file = nullptr;
        raise(res, "Error allocating camera file");
    }
    res =
        GPhotoLayer::get().file_get(camera, folder.c_str(), filename.c_str(), type, holder.file, context.get_context());
    // The holder belongs to the caller, so the throw here still frees the camera file as the
    // caller's scope unwinds.
    if (res != GP_OK)
        raise(res, Glib::ustring::compose("Error retrieving file object for %1/%2", folder, filename));
}

// The fetched bytes when the camera file holds them in memory.
std::optional<std::vector<uint8_t>> bytes_of(CameraFile *file) {
    const char *data = nullptr;
    unsigned long size = 0;
    // Null data counts as not in memory, whereas non-null data of size 0 gives an empty vector;
    // callers can tell the two apart.
    if (gp_file_get_data_and_size(file, &data, &size) != GP_OK || !data)
        return std::nullopt;
    // The bytes are copied because the library's buffer goes away with the camera file when the
    // caller's holder ends.
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(data),
                                reinterpret_cast<const uint8_t *>(data) + size);
}

// The folder and file name serve the error text alone; the content comes from the camera file
// already fetched.
void save_to(CameraFile *file, const std::string &folder, const std::string &filename, const std::string &path) {
    int res = gp_file_save(file, path.c_str());
    if (res != GP_OK)
        raise(res, Glib::ustring::compose("Error copying file %1/%2 to %3", folder, filename, path));
}

// In this and the following callbacks, data is the pointer the GPContextWrapper constructor
// registered. It must be registered as exactly that type, since the cast back from void cannot
// adjust it.
void on_idle(GPContext *context, void *data) {
    ORV_GUARDED_VOID(if (context && data) static_cast<GPContextWrapper *>(data)->idle(););
}

void on_error(GPContext *context, const char *format, void *data) {
    ORV_GUARDED_VOID(if (context && format && data) static_cast<GPContextWrapper *>(data)->error(format););
}

void on_status(GPContext *context, const char *format, void *data) {
    ORV_GUARDED_VOID(if (context && format && data) static_cast<GPContextWrapper *>(data)->status(format););
}

void on_message(GPContext *context, const char *format, void *data) {
    ORV_GUARDED_VOID(if (context && format && data) static_cast<GPContextWrapper *>(data)->message(format););
}

unsigned int on_progress_start(GPContext *context, float target, const char *format, void *data) {
    ORV_GUARDED_VOID(
        if (context && format && data) static_cast<GPContextWrapper *>(data)->progress_start(target, format););
    // The library hands this value back as the id of later updates and stops, so all operations
    // share the id 0 and an override cannot tell them apart by it.
    return 0;
}

void on_progress_update(GPContext *context, unsigned int id, float current, void *data) {
    ORV_GUARDED_VOID(if (context && data) static_cast<GPContextWrapper *>(data)->progress_update(id, current););
}

void on_progress_stop(GPContext *context, unsigned int id, void *data) {
    ORV_GUARDED_VOID(if (context && data) static_cast<GPContextWrapper *>(data)->progress_stop(id););
}

} // namespace

GCamera gcamera_adopt(Camera *camera) {
    // Without this test a null camera would get a control block whose deleter passes null to the
    // library.
    if (!camera)
        return nullptr;
    return GCamera(camera, [](Camera *c) { gp_camera_unref(c); });
}

// ---- the layer ----

GPhotoLayer::~GPhotoLayer() = default;

GPhotoLayer &GPhotoLayer::get() {
    // Made on first use and not deleted, so the reference stays valid even for code that runs
    // during static destruction.
    static GPhotoLayer *library = new GPhotoLayer;
    return installed_layer ? *installed_layer : *library;
}

void GPhotoLayer::install(GPhotoLayer *layer) {
    // The pointer is stored as it is; whoever installed the layer must install null before
    // destroying it.
    installed_layer = layer;
}

// Like the forwards below, this returns the library's code unchanged. Whether a failure is thrown,
// logged or shown is decided by the caller: raise() throws it, while the import page shows or logs
// it.
int GPhotoLayer::abilities_list_load(CameraAbilitiesList *list, GPContext *context) {
    return gp_abilities_list_load(list, context);
}

int GPhotoLayer::port_info_list_load(GPPortInfoList *list) {
    return gp_port_info_list_load(list);
}

int GPhotoLayer::abilities_list_detect(CameraAbilitiesList *abilities, GPPortInfoList *ports, CameraList *detected,
                                       GPContext *context) {
    return gp_abilities_list_detect(abilities, ports, detected, context);
}

// A successful init holds the camera until camera_exit; the import page keeps that pair around a
// whole batch of downloads.
int GPhotoLayer::camera_init(Camera *camera, GPContext *context) {
    return gp_camera_init(camera, context);
}

int GPhotoLayer::camera_exit(Camera *camera, GPContext *context) {
    return gp_camera_exit(camera, context);
}

int GPhotoLayer::camera_get_storageinfo(Camera *camera, CameraStorageInformation **info, int *count,
                                        GPContext *context) {
    return gp_camera_get_storageinfo(camera, info, count, context);
}

int GPhotoLayer::folder_list_files(Camera *camera, const char *folder, CameraList *list, GPContext *context) {
    return gp_camera_folder_list_files(camera, folder, list, context);
}

int GPhotoLayer::folder_list_folders(Camera *camera, const char *folder, CameraList *list, GPContext *context) {
    return gp_camera_folder_list_folders(camera, folder, list, context);
}

int GPhotoLayer::file_get_info(Camera *camera, const char *folder, const char *file, CameraFileInfo *info,
                               GPContext *context) {
    return gp_camera_file_get_info(camera, folder, file, info, context);
}

int GPhotoLayer::file_get(Camera *camera, const char *folder, const char *file, CameraFileType type,
                          CameraFile *camera_file, GPContext *context) {
    return gp_camera_file_get(camera, folder, file, type, camera_file, context);
}

int GPhotoLayer::file_delete(Camera *camera, const char *folder, const char *file, GPContext *context) {
    return gp_camera_file_delete(camera, folder, file, context);
}

// ---- contexts ----

std::shared_ptr<GPContextWrapper> GPContextWrapper::create() {
    return std::shared_ptr<GPContextWrapper>(new GPContextWrapper);
}

// The callbacks get this object as an uncounted pointer, which is why the class cannot be copied
// and why the wrapper must live as long as calls use its context. They call virtual methods, so a
// derived class changes the reactions without registering anything itself.
GPContextWrapper::GPContextWrapper() : context_(gp_context_new()) {
    gp_context_set_idle_func(context_, &on_idle, this);
    gp_context_set_error_func(context_, &on_error, this);
    gp_context_set_status_func(context_, &on_status, this);
    gp_context_set_message_func(context_, &on_message, this);
    gp_context_set_progress_funcs(context_, &on_progress_start, &on_progress_update, &on_progress_stop, this);
}

GPContextWrapper::~GPContextWrapper() {
    gp_context_unref(context_);
}

// The base reactions do no work beyond checking their text, which makes a plain wrapper the quiet
// context. A library error is not lost by this: the call that met it also returns a failing code.
void GPContextWrapper::idle() {}
void GPContextWrapper::error(const char *text) {
    CHECK_OR_RETURN(text != nullptr);
}
void GPContextWrapper::status(const char *text) {
    CHECK_OR_RETURN(text != nullptr);
}
void GPContextWrapper::message(const char *text) {
    CHECK_OR_RETURN(text != nullptr);
}
void GPContextWrapper::progress_start(float, const char *text) {
    CHECK_OR_RETURN(text != nullptr);
}
void GPContextWrapper::progress_update(unsigned int, float) {}
void GPContextWrapper::progress_stop(unsigned int) {}

std::shared_ptr<GPSpinIdleWrapper> GPSpinIdleWrapper::create() {
    return std::shared_ptr<GPSpinIdleWrapper>(new GPSpinIdleWrapper);
}

// Events handled here run inside the camera call that reported the idle time. Handlers can
// therefore find an operation half done, and the import page's busy state keeps its import actions
// insensitive meanwhile.
void GPSpinIdleWrapper::idle() {
    GPContextWrapper::idle();
    spin_event_loop();
}

void GPSpinIdleWrapper::progress_update(unsigned int id, float current) {
    GPContextWrapper::progress_update(id, current);
    spin_event_loop();
}

std::string gphoto_result_text(int result) {
    const char *text = gp_result_as_string(result);
    // A std::string must not be built from a null pointer, so a code without a text gives an empty
    // string.
    return text ? text : "";
}

std::string gphoto_result_describe(int result) {
    return Glib::ustring::compose("%1 (%2)", gphoto_result_text(result), result);
}

// ---- access functions ----

namespace gphoto {

bool get_info(const GPContextWrapper &context, Camera *camera, const std::string &folder, const std::string &filename,
              CameraFileInfo &info) {
    // The record is cleared ahead of the checks, so the early returns leave zeros and not the
    // caller's old content.
    std::memset(&info, 0, sizeof info);
    CHECK_OR_RETURN_VAL(camera != nullptr, false);
    // The limits are inclusive: a folder of 255 bytes is passed on, one of 256 gives false.
    if (folder.size() > MAX_FOLDER_BYTES || filename.size() > MAX_FILENAME_BYTES)
        return false;
    int res = GPhotoLayer::get().file_get_info(camera, folder.c_str(), filename.c_str(), &info, context.get_context());
    if (res != GP_OK)
        raise(res, Glib::ustring::compose("Error retrieving file information for %1/%2", folder, filename));
    return true;
}

void save_image(const GPContextWrapper &context, Camera *camera, const std::string &folder, const std::string &filename,
                const Glib::RefPtr<Gio::File> &dest) {
    CHECK_OR_RETURN(camera != nullptr && dest);
    // The holder is declared before the fetch so that it releases the camera file on success and
    // on either throw.
    CameraFileHolder holder;
    fetch(holder, context, camera, folder, filename, GP_FILE_TYPE_NORMAL);
    save_to(holder.file, folder, filename, dest->get_path());
}

Glib::RefPtr<Gio::InputStream> load_file_into_stream(const GPContextWrapper &context, Camera *camera,
                                                     const std::string &folder, const std::string &filename,
                                                     CameraFileType type) {
    CHECK_OR_RETURN_VAL(camera != nullptr, Glib::RefPtr<Gio::InputStream>());
    CameraFileHolder holder;
    fetch(holder, context, camera, folder, filename, type);
    // The memory path comes first; the temporary file below serves camera files whose bytes the
    // library does not expose.
    if (auto bytes = bytes_of(holder.file)) {
        auto stream = Gio::MemoryInputStream::create();
        // Glib::Bytes takes a copy, so the stream stays readable after both the vector and the
        // camera file are gone.
        stream->add_bytes(Glib::Bytes::create(bytes->data(), bytes->size()));
        return stream;
    }
    auto temp = AppDirs::get_temp_dir()->get_child("import.tmp");
    save_to(holder.file, folder, filename, temp->get_path());
    return temp->read();
}

std::optional<std::vector<uint8_t>> load_file_into_buffer(const GPContextWrapper &context, Camera *camera,
                                                          const std::string &folder, const std::string &filename,
                                                          CameraFileType type) {
    // Callers meet three outcomes: bytes, nullopt for a null camera or data not in memory, and a
    // GPhotoError when the fetch fails.
    CHECK_OR_RETURN_VAL(camera != nullptr, std::nullopt);
    CameraFileHolder holder;
    fetch(holder, context, camera, folder, filename, type);
    return bytes_of(holder.file);
}

Glib::RefPtr<Gdk::Pixbuf> load_image(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                                     const std::string &filename) {
    auto stream = load_file_into_stream(context, camera, folder, filename, GP_FILE_TYPE_NORMAL);
    // The stream is null when the camera was null; a failed fetch has thrown before this point.
    if (!stream)
        return {};
    // Guarded as the import's decoding is: a header may claim any size.
    return photos::decode_image_stream(stream);
}

size_t preview_effective_length(const std::vector<uint8_t> &raw, const std::string &filename) {
    size_t n = raw.size();
    // Longer input makes n - 31 at least 2, so the unsigned index below cannot wrap under zero and
    // end the loop wrongly.
    if (n <= 32)
        return n;
    // The scan goes backwards and so finds the last marker in the final 31 bytes. With 100 bytes,
    // i runs from 98 down to 69; a marker in bytes 80 and 81 gives a length of 82, and without one
    // all 100 count.
    for (size_t i = n - 2; i >= n - 31; --i) {
        if (raw[i] == 0xFF && raw[i + 1] == 0xD9) {
            LOG_DEBUG("Adjusted length of thumbnail for: %s", filename.c_str());
            return i + 2;
        }
    }
    return n;
}

Preview load_preview(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                     const std::string &filename) {
    Preview preview;
    // Nullopt leaves the image null, raw empty and the length 0, while a camera error passes
    // through as an exception.
    auto bytes = load_file_into_buffer(context, camera, folder, filename, GP_FILE_TYPE_PREVIEW);
    if (!bytes)
        return preview;
    // The length and the image must be taken before the bytes are moved into raw.
    preview.effective_length = preview_effective_length(*bytes, filename);
    // Guarded as the import's decoding is: a header may claim any size.
    preview.image = photos::decode_image_bytes(bytes->data(), bytes->size());
    // All fetched bytes are kept, including those behind the effective length.
    preview.raw = std::move(*bytes);
    return preview;
}

std::shared_ptr<PhotoMetadata> load_metadata(const GPContextWrapper &context, Camera *camera, const std::string &folder,
                                             const std::string &filename) {
    auto bytes = load_file_into_buffer(context, camera, folder, filename, GP_FILE_TYPE_EXIF);
    // An empty buffer is treated as no Exif data, so the caller gets null and not a metadata
    // object without content.
    if (!bytes || bytes->empty())
        return nullptr;
    auto metadata = PhotoMetadata::create();
    metadata->read_from_app1_segment(bytes->data(), bytes->size());
    return metadata;
}

} // namespace gphoto

// ---- paths and the pages' contexts ----

namespace import_page {

const std::shared_ptr<GPContextWrapper> &null_context() {
    // The shared pointer itself is on the heap and not deleted, so the returned reference holds to
    // the end of the process.
    static auto *context = new std::shared_ptr<GPContextWrapper>(GPContextWrapper::create());
    return *context;
}

const std::shared_ptr<GPContextWrapper> &spin_idle_context() {
    static auto *context = new std::shared_ptr<GPContextWrapper>(GPSpinIdleWrapper::create());
    return *context;
}

// Examples by branch: "/store" and "DCIM" give "/store/DCIM"; "/store/" and "/DCIM" lose the
// base's slash and give the same; "/" and "/DCIM" give "/DCIM". An empty addition to "/store"
// gives "/store/".
std::string append_path(const std::string &basepath, const std::string &addition) {
    bool base_slash = !basepath.empty() && basepath.back() == '/';
    bool add_slash = !addition.empty() && addition.front() == '/';
    if (!base_slash)
        return add_slash ? basepath + addition : basepath + "/" + addition;
    if (add_slash) {
        // For a base made of slashes alone there is no other character to find, so the base
        // becomes empty and the addition's own slash is the root.
        size_t end = basepath.find_last_not_of('/');
        return (end == std::string::npos ? std::string() : basepath.substr(0, end + 1)) + addition;
    }
    return basepath + addition;
}

std::optional<std::string> get_fs_basedir(Camera *camera, int fsid) {
    CHECK_OR_RETURN_VAL(camera != nullptr, std::nullopt);
    CameraStorageInformation *info = nullptr;
    int count = 0;
    int res = GPhotoLayer::get().camera_get_storageinfo(camera, &info, &count, null_context()->get_context());
    std::optional<std::string> basedir;
    // With two storages the valid numbers are 0 and 1. The fields mask is tested because basedir
    // means something only when its bit is set.
    if (res == GP_OK && fsid >= 0 && fsid < count)
        basedir = (info[fsid].fields & GP_STORAGEINFO_BASE) ? std::string(info[fsid].basedir) : std::string("/");
    // The directory was copied into a string above, so the array can go; after a failed call info
    // may still be null, which free() accepts.
    std::free(info);
    return basedir;
}

std::optional<std::string> get_fulldir(Camera *camera, const std::string &camera_name, int fsid,
                                       const std::string &folder) {
    if (folder.size() > gphoto::MAX_FOLDER_BYTES)
        return std::nullopt;
    auto basedir = get_fs_basedir(camera, fsid);
    // A failed storage look-up is not an error here: the folder is used as given. Nullopt from
    // this function thus means one thing, a folder text that is too long.
    if (!basedir) {
        LOG_DEBUG("Unable to find base directory for %s fsid %d", camera_name.c_str(), fsid);
        return folder;
    }
    return append_path(*basedir, folder);
}

} // namespace import_page
