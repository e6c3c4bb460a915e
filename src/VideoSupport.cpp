/*
 * Reads video files through an external thumbnailer and GStreamer, keeps each video's catalogue
 * row in memory, and holds the library's videos in a collection. An import reads a file into a
 * VideoRow, import_create stores that row and builds a Video from it, and setters then write the
 * catalogue first and the row second, under the video's mutex. A read that met a deadline leaves a
 * pending state in the row, which check_is_interpretable later resolves. Video::init must run
 * before the collection is used: it finishes GStreamer's start, fills video_global and compares
 * the decoder cookie that decides whether old verdicts are tested again.
 */
#include "VideoSupport.h"

#include <gio/gio.h>
#include <giomm/memoryinputstream.h>
#include <glib/gi18n-lib.h>
#include <gst/gst.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Exporter.h"
#include "Rating.h"
#include "Resources.h"
#include "ThumbnailCache.h"
#include "VideoMetadata.h"
#include "VideoMonitor.h"
#include "VideoReaderDeadlines.h"
#include "core/Alteration.h"
#include "photos/PhotoFileFormat.h"
#include "util/Shared.h"
#include "util/String.h"
#include "util/System.h"

static constexpr const char LOG_PREFIX[] = "VideoSupport";

// Null until Video::init creates the collection, so code that runs before init cannot go through
// it.
std::shared_ptr<VideoSourceCollection> video_global;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// What a preparation asks of the file system.
constexpr const char IMPORT_FILE_ATTRIBUTES[] = "standard::*,time::*,id::file,id::filesystem,etag::value";

// The length pipeline's wait for its state change, by default.
constexpr int DURATION_STATE_WAIT_MSEC = 1000;

// The reader's deadlines in force (read by import worker threads).
std::atomic<int> thumbnailer_kill_msec{VideoReader::THUMBNAILER_KILL_MSEC};
std::atomic<int> duration_state_wait_msec{DURATION_STATE_WAIT_MSEC};

// The video unit: GStreamer's feature-list cookie at start-up, whether it differs
// from the stored one, and which passes of the re-test are done. Main thread only.
int32_t current_interpreter_cookie = -1;
bool interpreter_state_changed = false;
bool normal_regen_complete = false;
bool offline_regen_complete = false;

std::shared_ptr<Alteration> alteration(const char *subject, const char *detail) {
    return Alteration::create(subject, detail);
}

// A catalogue write whose failure the video cannot survive: it ends the program
// through the fatal catalogue-error dialog.
template <typename Write> void write_or_fail(Write &&write) {
    // Callers change their in-memory row after this returns, so the row never runs ahead of the
    // catalogue. Only DatabaseError is turned into the fatal dialog; any other exception passes
    // through to the caller.
    try {
        write();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
}

// ---- waiting for the thumbnailer ----

// Milliseconds until the deadline (a monotonic time in microseconds), rounded up.
int msec_left(int64_t deadline) {
    // Rounding up keeps 0 for a deadline that has really passed. With 1500 microseconds left the
    // result is (1500 + 999) / 1000 = 2, and with 1 microsecond left it is 1. Rounding down would
    // report 0 early, and callers take 0 as the deadline itself.
    const int64_t left = deadline - g_get_monotonic_time();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// Appends what one read gives; false at the end of the output (or a read error).
bool read_some(int fd, std::string &bytes) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // An interrupted or momentarily empty read counts as "go on", so the caller polls again. A
    // result of 0 is the end of the output and gives false, as does any other error.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Takes what the pipe holds now, without waiting for more (something else may
// still hold its other end).
void drain(int fd, std::string &bytes) {
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        // A timeout of 0 makes poll report the present state and return at once, so the loop ends
        // as soon as the pipe is empty even if it never reaches its end.
        const int r = poll(&ready, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !read_some(fd, bytes))
            return;
    }
}

// Whether the child has ended (it is not reaped) before the deadline.
bool wait_for_exit(GPid pid, int64_t deadline) {
    // A process descriptor becomes readable when the process ends, so poll can sleep for exactly
    // the time that is left. The raw system call gives -1 on a kernel without it, and the polling
    // loop further down takes over.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool ended = false;
        for (;;) {
            const int left = msec_left(deadline);
            if (left == 0)
                break;
            struct pollfd ready = {pidfd, POLLIN, 0};
            const int r = poll(&ready, 1, left);
            if (r > 0) {
                ended = true;
                break;
            }
            if (r < 0 && errno != EINTR)
                break;
        }
        close(pidfd);
        // When poll failed for a reason other than an interruption, time is still left and the
        // child's state is unknown, so control falls through to the waitid loop instead of giving
        // an answer here.
        if (ended || msec_left(deadline) == 0)
            return ended;
    }
    // Without process descriptors, look now and then without reaping.
    for (;;) {
        // The zeroed structure matters: with WNOHANG, waitid also returns 0 when the child is
        // still running, and then si_pid stays 0. WNOWAIT leaves the ended child to be reaped by
        // the waitpid in thumbnailer, which needs its exit status.
        siginfo_t info = {};
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno != EINTR)
            return true; // waitpid reports it
        if (r == 0 && info.si_pid == pid)
            return true;
        if (msec_left(deadline) == 0)
            return false;
        g_usleep(10 * 1000);
    }
}

// The thumbnailer's output as one image, recognised by its content.
Glib::RefPtr<Gdk::Pixbuf> decode_frame(const std::string &bytes) {
    // Glib::Bytes::create copies the data, so the stream does not depend on the caller's string.
    // Empty or cut-off output that the image loader rejects ends as a warning and a null frame,
    // not as an exception.
    Glib::RefPtr<Gio::MemoryInputStream> stream = Gio::MemoryInputStream::create();
    stream->add_bytes(Glib::Bytes::create(bytes.data(), bytes.size()));
    try {
        return Gdk::Pixbuf::create_from_stream(stream);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Error creating pixbuf: %s", err.what().c_str());
        return {};
    }
}

// A pipeline element made by its factory, or null when GStreamer lacks it.
GstElement *make_element(const char *factory, const char *name) {
    // A new element carries a floating reference that the first container would take over. Sinking
    // it here gives the caller a reference of its own, so every non-null result needs one
    // gst_object_unref, whether or not the element was added to a bin.
    GstElement *element = gst_element_factory_make(factory, name);
    return element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr;
}

} // namespace

VideoReaderDeadlines default_video_reader_deadlines() {
    return {VideoReader::THUMBNAILER_KILL_MSEC, DURATION_STATE_WAIT_MSEC};
}

VideoReaderDeadlines get_video_reader_deadlines() {
    return {thumbnailer_kill_msec.load(), duration_state_wait_msec.load()};
}

void set_video_reader_deadlines(const VideoReaderDeadlines &deadlines) {
    // Each value is atomic by itself, but the pair is not stored as one step, so a reader on
    // another thread may see one new and one old value. A thumbnailer run that has already
    // computed its deadline keeps it.
    thumbnailer_kill_msec.store(deadlines.thumbnailer_msec);
    duration_state_wait_msec.store(deadlines.length_wait_msec);
}

// ---- VideoReader ----

std::shared_ptr<VideoReader> VideoReader::create(const std::string &filepath) {
    return std::shared_ptr<VideoReader>(new VideoReader(filepath));
}

VideoReader::~VideoReader() {
    // This is the reader's own reference to the converter, taken in read_clip_duration in addition
    // to those of the pipeline.
    if (colorspace_ != nullptr)
        gst_object_unref(colorspace_);
}

bool VideoReader::is_supported_video_filename(const std::string &filename) {
    gboolean uncertain = FALSE;
    // The guess rests on the name alone; no data is passed and the file is not opened. A file with
    // a video extension therefore passes whatever it contains, and one without a known extension
    // fails even if it would decode.
    gchar *type = g_content_type_guess(filename.c_str(), nullptr, 0, &uncertain);
    const bool video = type != nullptr && strlen(type) > 5 && g_str_has_prefix(type, "video/");
    g_free(type);
    return video;
}

bool VideoReader::is_supported_video_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    return is_supported_video_filename(file->get_basename());
}

bool VideoReader::does_file_exist() const {
    return g_file_test(filepath_.c_str(), static_cast<GFileTest>(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_REGULAR));
}

std::shared_ptr<VideoMetadata> VideoReader::read_metadata() {
    std::shared_ptr<VideoMetadata> metadata = VideoMetadata::create();
    metadata->read_from_file(Gio::File::create_for_path(filepath_));
    return metadata;
}

Glib::RefPtr<Gdk::Pixbuf> VideoReader::read_preview_frame() {
    // The frame is kept once made, so the helper runs at most once for a reader that got a frame
    // or the badge. A missing file returns null and stores nothing, so a later call looks again.
    if (preview_frame_)
        return preview_frame_;
    if (!does_file_exist())
        return {};
    thumbnailer();
    // The badge stands for any failed run, so a non-null result does not prove that a frame was
    // decoded. Callers that must tell a slow run from a failed one ask reached_deadline().
    if (!preview_frame_)
        preview_frame_ = Resources::get_noninterpretable_badge_pixbuf();
    return preview_frame_;
}

void VideoReader::thumbnailer() {
    Glib::RefPtr<Gio::File> bin = AppDirs::get_thumbnailer_bin();
    const std::string program = bin ? bin->get_path() : std::string();
    LOG_DEBUG("Launching thumbnailer process: %s", program.c_str());

    // g_spawn takes mutable argument strings, so both are copied into locals that outlive the
    // call. No shell is involved, and spaces or quotes in the path need no escaping.
    std::string video_path = filepath_;
    std::string program_path = program;
    gchar *argv[] = {program_path.data(), video_path.data(), nullptr};
    GPid pid = 0;
    gint out_fd = -1;
    GError *error = nullptr;
    // Standard input is the null device; standard error stays the program's.
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
        LOG_DEBUG("Error spawning process: %s", error->message);
        g_error_free(error);
        if (pid != 0)
            g_spawn_close_pid(pid);
        preview_frame_.reset();
        return;
    }
    thumbnailer_pid_ = pid;
    LOG_DEBUG("Spawned thumbnailer, child pid: %d", pid);

    // This thread keeps the deadline itself: it may be the main thread, whose loop
    // cannot run a timer while it waits here. The child is killed only while it is
    // not reaped, so its process id cannot belong to another process yet.
    const int64_t deadline = g_get_monotonic_time() + int64_t(thumbnailer_kill_msec.load()) * 1000;
    bool deadline_passed = false;
    auto on_deadline = [&] {
        deadline_passed = true;
        LOG_DEBUG("Thumbnailer timer called");
        if (thumbnailer_pid_ != 0) {
            LOG_DEBUG("Killing thumbnailer process: %d", thumbnailer_pid_);
            kill(thumbnailer_pid_, SIGKILL);
        }
    };

    std::string bytes;
    // The output is read before the child is waited for. A pipe holds a limited amount, so a child
    // with a larger image would block in its write and never exit if the wait came first. The loop
    // ends at the end of the output, at a read or poll error, or at the deadline.
    for (;;) {
        const int left = msec_left(deadline);
        if (left == 0) {
            on_deadline();
            drain(out_fd, bytes);
            break;
        }
        struct pollfd ready = {out_fd, POLLIN, 0};
        const int r = poll(&ready, 1, left);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && !read_some(out_fd, bytes))
            break;
    }
    close(out_fd);

    Glib::RefPtr<Gdk::Pixbuf> frame = decode_frame(bytes);

    // A child that closed its output may still be running.
    if (!deadline_passed && !wait_for_exit(pid, deadline))
        on_deadline();
    int status = 0;
    pid_t reaped;
    // Reaping must happen on every path after a successful spawn, since G_SPAWN_DO_NOT_REAP_CHILD
    // leaves it to this method; otherwise a zombie would stay behind for each video. A signal can
    // interrupt waitpid, hence the loop.
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        LOG_DEBUG("waitpid returned error code: %d", reaped);
        frame.reset();
    } else if (const int code = posix_wexitstatus(status); code != 0) {
        LOG_DEBUG("Thumbnailer exited with error code: %d", code);
        frame.reset();
    }

    g_spawn_close_pid(pid);
    // Cleared only after the child is reaped. From here on the process id may be given to another
    // process, and on_deadline must no longer send a signal to it.
    thumbnailer_pid_ = 0;
    preview_frame_ = frame;
    // A child stopped before it gave a frame says nothing about the video.
    if (deadline_passed && !frame)
        reached_deadline_ = true;
}

void VideoReader::on_pad_added(GstElement *, GstPad *pad, void *self) {
    auto *reader = static_cast<VideoReader *>(self);
    // Caps may still be missing when the pad appears; such a pad is left unlinked. GStreamer calls
    // this from a streaming thread while read_clip_duration waits, so it should touch little of
    // the reader beyond colorspace_.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr)
        return;
    gchar *text = gst_caps_to_string(caps);
    // Only the video stream is followed; audio and subtitles stay unlinked.
    if (text != nullptr && g_str_has_prefix(text, "video")) {
        GstPad *sink = gst_element_get_static_pad(reader->colorspace_, "sink");
        // The result is ignored on purpose of the first stream winning: for a second video stream
        // the converter's sink pad is already linked, the link is refused and the first one stays.
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }
    g_free(text);
    gst_caps_unref(caps);
}

double VideoReader::read_clip_duration() {
    // The value -1.0 marks a length not read yet. A failed read leaves it there, so the next call
    // builds a new pipeline and tries again.
    if (clip_duration_ != -1.0)
        return clip_duration_;
    if (!does_file_exist())
        throw VideoError(VideoError::FILE,
                         printf_text("video file '%s' does not exist or is inaccessible", filepath_.c_str()));

    GstElement *pipeline = make_element("pipeline", "thumbnail-pipeline");
    GstElement *source = make_element("filesrc", "source");
    GstElement *decoder = make_element("decodebin", "decode-bin");
    GstElement *sink = make_element("fakesink", "fakesink");
    GstElement *colorspace = make_element("videoconvert", "colorspace");
    // A retry after a failed read still holds the converter of the earlier pipeline; it is
    // released before the new one takes its place. The extra reference is what on_pad_added uses
    // to find the link target.
    if (colorspace_ != nullptr)
        gst_object_unref(colorspace_);
    colorspace_ = colorspace ? GST_ELEMENT(gst_object_ref(colorspace)) : nullptr;

    gint64 duration = -1;
    bool have_duration = false;
    // Without one of its elements (a GStreamer missing parts) no length is found.
    if (pipeline && source && decoder && sink && colorspace) {
        g_object_set(source, "location", filepath_.c_str(), nullptr);
        // The decoder's output pads do not exist until it has recognised the stream, so only the
        // two outer links can be made here. The link from decoder to converter is made in
        // on_pad_added, which is why the signal is connected before the pipeline starts.
        gst_bin_add_many(GST_BIN(pipeline), source, decoder, colorspace, sink, nullptr);
        gst_element_link(source, decoder);
        gst_element_link(colorspace, sink);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(&VideoReader::on_pad_added), this);

        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        const int wait_msec = duration_state_wait_msec.load();
        // The change to PLAYING runs asynchronously, and the duration is usually unknown until it
        // has got far enough. The wait is converted to nanoseconds: 1000 ms times GST_MSECOND
        // (1000000) is one second. After the timeout the call returns GST_STATE_CHANGE_ASYNC,
        // while a broken file gives a failure state, so the two can be told apart.
        const GstStateChangeReturn state =
            gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(wait_msec) * GST_MSECOND);
        have_duration = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration != -1;
        // Still on its way after the wait (a busy machine, a slow disk): no verdict.
        if (!have_duration && state == GST_STATE_CHANGE_ASYNC) {
            reached_deadline_ = true;
            LOG_DEBUG("The length pipeline of %s was still changing state after %d ms", filepath_.c_str(), wait_msec);
        }
        // Elements must be back in the NULL state before their last reference goes. It also stops
        // the streaming threads, so on_pad_added cannot run with this reader after the method has
        // returned.
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    // These are the references from make_element. The bin holds its own on the elements added to
    // it, so dropping the children before the pipeline is fine, and when an element was missing
    // the others are still released here.
    for (GstElement *element : {source, decoder, sink, colorspace, pipeline}) {
        if (element != nullptr)
            gst_object_unref(element);
    }

    // The same error covers a missing element, an undecodable file and a passed deadline. Callers
    // must look at reached_deadline() before they take it as a verdict on the video.
    if (!have_duration)
        throw VideoError(VideoError::CONTENTS, "GStreamer couldn't extract clip duration");
    // GStreamer gives nanoseconds and the catalogue keeps seconds: 12500000000 becomes 12.5.
    clip_duration_ = static_cast<double>(duration) / 1e9;
    return clip_duration_;
}

ImportResult VideoReader::prepare_for_import(VideoImportParams &params) {
    CHECK_OR_RETURN_VAL(params.file, ImportResult::FILE_ERROR);
    Glib::RefPtr<Gio::FileInfo> info;
    try {
        // Symbolic links are not followed, so a link to a video reports its own type and is turned
        // away below as NOT_A_FILE.
        info = params.file->query_info(IMPORT_FILE_ATTRIBUTES, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    } catch (const Glib::Error &) {
        return ImportResult::FILE_ERROR;
    }
    if (info->get_file_type() != Gio::FILE_TYPE_REGULAR)
        return ImportResult::NOT_A_FILE;

    const std::string path = params.file->get_path();
    if (!is_supported_video_file(params.file)) {
        LOG_MESSAGE("Not importing %s: file is marked as a video file but doesn't have asupported extension",
                    path.c_str());
        return ImportResult::UNSUPPORTED_FORMAT;
    }

    const int64_t timestamp = static_cast<int64_t>(info->get_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED));
    // The checksum must have been computed by the caller; this method reads the file's contents
    // for the frame, length and metadata but does not hash them.
    ORV_ASSERT_TEXT(params.md5.has_value(), "params.md5 != null");

    int64_t exposure_time = params.exposure_time;
    // Starts as an empty string, not as no value, and stays so when the metadata has no title or
    // cannot be read.
    std::optional<std::string> title = std::string();

    std::shared_ptr<VideoReader> reader = create(path);
    Glib::RefPtr<Gdk::Pixbuf> preview_frame = reader->read_preview_frame();
    // If the length cannot be read, the import still goes on: the row gets a length of 0 and
    // is_interpretable false. Only a file that is gone ends the import here.
    double clip_duration = 0.0;
    bool is_interpretable = false;
    try {
        clip_duration = reader->read_clip_duration();
        is_interpretable = true;
    } catch (const VideoError &err) {
        if (err.code() == VideoError::FILE)
            return ImportResult::FILE_ERROR;
    }
    // A read that met its deadline is no verdict: the video comes in as
    // interpretable without a frame (no size, no thumbnails), and its frame and
    // length are read again by its next test (the video monitor's, at the next
    // start).
    const bool read_pending = reader->reached_deadline();
    if (read_pending) {
        LOG_MESSAGE("Reading %s took too long; its preview and length are read again later", path.c_str());
        is_interpretable = true;
    }

    try {
        std::shared_ptr<VideoMetadata> metadata = reader->read_metadata();
        std::shared_ptr<MetadataDateTime> creation = metadata->get_creation_date_time();
        // A creation time of 0 counts as not set, so the exposure time handed in by the caller
        // stays. Metadata that cannot be read is likewise no reason to refuse the file.
        if (creation && creation->get_timestamp() != 0)
            exposure_time = creation->get_timestamp();
        std::optional<std::string> metadata_title = metadata->get_title();
        if (metadata_title)
            title = metadata_title;
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to read video metadata: %s", err.what().c_str());
    }

    // A file that went away after its length was read has no frame: the badge
    // stands in for it as for any frame that could not be made.
    if (!preview_frame)
        preview_frame = Resources::get_noninterpretable_badge_pixbuf();

    VideoRow &row = params.row;
    row = VideoRow();
    row.video_id = VideoID();
    row.filepath = path;
    row.filesize = info->get_size();
    row.timestamp = timestamp;
    // Size 0 x 0 together with is_interpretable true is how the pending state is stored, and
    // is_read_pending() looks for exactly that. It holds even if the frame arrived and only the
    // length was late: the frame is not used, and both are read again. A video that failed for
    // good gets the badge's size instead and is not pending.
    row.width = read_pending ? 0 : preview_frame->get_width();
    row.height = read_pending ? 0 : preview_frame->get_height();
    row.clip_duration = clip_duration;
    row.is_interpretable = is_interpretable;
    row.exposure_time = exposure_time;
    row.import_id = params.import_id;
    row.event_id = EventID();
    row.md5 = params.md5;
    row.time_created = 0;
    row.title = title;
    row.backlinks = std::string();
    row.time_reimported = 0;
    row.flags = 0;

    // A non-null value on entry serves as the request for thumbnails; the object itself is
    // replaced by a new one. For a pending read it stays empty.
    if (params.thumbnails) {
        params.thumbnails = Thumbnails::create();
        if (!read_pending)
            ThumbnailCache::generate_for_video_frame(*params.thumbnails, preview_frame);
    }
    return ImportResult::SUCCESS;
}

// ---- VideoImportParams ----

std::shared_ptr<VideoImportParams> VideoImportParams::create(const Glib::RefPtr<Gio::File> &file, ImportID import_id,
                                                             const std::optional<std::string> &md5,
                                                             const std::shared_ptr<Thumbnails> &thumbnails,
                                                             int64_t exposure_time) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    std::shared_ptr<VideoImportParams> params(new VideoImportParams());
    params->file = file;
    params->import_id = import_id;
    params->md5 = md5;
    params->thumbnails = thumbnails;
    params->exposure_time = exposure_time;
    return params;
}

// ---- Video ----

Video::Video(const VideoRow &row) : row_(row) {
    // Titles are normalised here as in set_title, so that comparing a new title with the stored
    // one compares like with like.
    row_.title = prep_title(row_.title);
}

Video::~Video() = default;

std::shared_ptr<Video> Video::create(const VideoRow &row) {
    // The flags come from the row, so init must set video_global before it creates the videos: the
    // links are resolved with that collection at hand.
    std::shared_ptr<Video> video = make_shared_protected<Video>(row);
    // A video waiting in the trash can or the offline bin keeps its links to its
    // events, tags and albums.
    if (internal_is_flag_set(row.flags, FLAG_TRASHED | FLAG_OFFLINE))
        video->rehydrate_backlinks(video_global.get(), video->row_.backlinks);
    return video;
}

std::string Video::to_string() const {
    Lock lock(mutex_);
    return printf_text("[%" G_GINT64_FORMAT "] %s", row_.video_id.id, row_.filepath.c_str());
}

void Video::commit_backlinks(SourceCollection *, const std::optional<std::string> &text) {
    try {
        // The catalogue comes first, and the row changes only if the write went through. Unlike
        // the other setters a failure here is only logged, and the row keeps the old links in step
        // with the catalogue.
        VideoTable::get_instance()->update_backlinks(get_video_id(), text ? text->c_str() : nullptr);
        Lock lock(mutex_);
        row_.backlinks = text;
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to update link state for %s: %s", to_string().c_str(), err.what().c_str());
    }
}

bool Video::internal_delete_backing() {
    // Two separate statements, so that the base class does its part even when the file could not
    // be deleted; joining the calls with && would skip it.
    const bool deleted = delete_original_file();
    const bool base = DataSource::internal_delete_backing();
    return deleted && base;
}

void Video::destroy() {
    // The thumbnails and the catalogue row go first, while the object is still whole, and the base
    // class's destroy comes last.
    const VideoID video_id = get_video_id();
    ThumbnailCache::remove(*this);
    try {
        VideoTable::get_instance()->remove(video_id);
    } catch (const DatabaseError &) {
        LOG_ERROR("failed to remove video %s from video table", to_string().c_str());
    }
    VideoSource::destroy();
}

VideoID Video::get_video_id() const {
    Lock lock(mutex_);
    return row_.video_id;
}

Dimensions Video::get_frame_dimensions() const {
    Lock lock(mutex_);
    return Dimensions(row_.width, row_.height);
}

std::string Video::get_filename() const {
    Lock lock(mutex_);
    return row_.filepath;
}

double Video::get_clip_duration() const {
    Lock lock(mutex_);
    return row_.clip_duration;
}

bool Video::get_is_interpretable() const {
    Lock lock(mutex_);
    return row_.is_interpretable;
}

bool Video::is_read_pending() const {
    Lock lock(mutex_);
    // No field of its own records this state; it follows from the stored row and so survives a
    // restart. For example, interpretable with 0 x 0 is pending, while not interpretable with the
    // badge's size is a final verdict until the decoders change.
    return row_.is_interpretable && row_.width <= 0 && row_.height <= 0;
}

// ---- Thumbnails ----

Glib::RefPtr<Gdk::Pixbuf> Video::get_thumbnail(int scale) {
    return ThumbnailCache::fetch(*this, scale);
}

Glib::RefPtr<Gdk::Pixbuf> Video::create_thumbnail(int) {
    // The requested scale is ignored and the frame comes back at its own size. The reader is new
    // for each call, so this starts the helper and can block until its deadline. A null frame
    // means here that the file is gone, and a copy of the badge takes its place.
    std::shared_ptr<VideoReader> reader = VideoReader::create(get_filename());
    Glib::RefPtr<Gdk::Pixbuf> frame = reader->read_preview_frame();
    return frame ? frame : Resources::get_noninterpretable_badge_pixbuf()->copy();
}

PhotoFileFormat Video::get_preferred_thumbnail_format() const {
    return photo_file_format::get_system_default_format();
}

Glib::RefPtr<Gdk::Pixbuf> Video::get_preview_pixbuf(const Scaling &scaling) {
    // Works from the cached 360 thumbnail and does not decode the file, so the preview has no more
    // detail than that thumbnail.
    Glib::RefPtr<Gdk::Pixbuf> thumbnail = get_thumbnail(360);
    return scaling.perform_on_pixbuf(thumbnail, Gdk::INTERP_NEAREST, true);
}

// ---- Media source ----

bool Video::set_event_id(EventID event_id) {
    Lock lock(mutex_);
    // A refused write is reported through the return value, and the row then keeps its old event.
    // No alteration is announced from here.
    const bool committed = VideoTable::get_instance()->set_event(row_.video_id, event_id);
    if (committed)
        row_.event_id = event_id;
    return committed;
}

Glib::RefPtr<Gio::File> Video::get_file() const {
    return Gio::File::create_for_path(get_filename());
}

std::string Video::get_basename() const {
    Lock lock(mutex_);
    // The name is cached with the path it was made from. After set_master_file the paths differ
    // and the name is made again, so code that changes the path does not have to clear this cache.
    if (basename_.empty() || basename_path_ != row_.filepath) {
        basename_ = Gio::File::create_for_path(row_.filepath)->get_basename();
        basename_path_ = row_.filepath;
    }
    return basename_;
}

Glib::RefPtr<Gio::File> Video::get_master_file() const {
    return get_file();
}

int64_t Video::get_master_filesize() const {
    return get_filesize();
}

int64_t Video::get_filesize() const {
    Lock lock(mutex_);
    return row_.filesize;
}

int64_t Video::get_timestamp() const {
    Lock lock(mutex_);
    return row_.timestamp;
}

std::vector<std::shared_ptr<BackingFileState>> Video::get_backing_files_state() const {
    Lock lock(mutex_);
    return {BackingFileState::create(row_.filepath.c_str(), row_.filesize, row_.timestamp, row_.md5)};
}

std::optional<std::string> Video::get_title() const {
    Lock lock(mutex_);
    return row_.title;
}

void Video::set_title(const std::optional<std::string> &title) {
    // Comparison happens after normalising, so a title that differs only in what prep_title
    // removes causes neither a write nor a notification. The inner block releases this method's
    // lock before the handlers of the alteration run.
    const std::optional<std::string> new_title = prep_title(title);
    {
        Lock lock(mutex_);
        if (new_title == row_.title)
            return;
        write_or_fail(
            [&] { VideoTable::get_instance()->set_title(row_.video_id, new_title ? new_title->c_str() : nullptr); });
        row_.title = new_title;
    }
    notify_altered(alteration("metadata", "name"));
}

Rating Video::get_rating() const {
    Lock lock(mutex_);
    return row_.rating;
}

void Video::set_rating(Rating rating) {
    {
        Lock lock(mutex_);
        // An invalid rating is dropped without a message, and an unchanged one causes no write and
        // no notification.
        if (!rating::is_valid(rating) || rating == row_.rating)
            return;
        write_or_fail([&] { VideoTable::get_instance()->set_rating(row_.video_id, rating); });
        row_.rating = rating;
    }
    notify_altered(alteration("metadata", "rating"));
}

void Video::increase_rating() {
    // The lock covers both reading the old rating and storing the new one, so no other thread can
    // change it in between. set_rating locks again, which works because the mutex is recursive.
    Lock lock(mutex_);
    set_rating(rating::increase(row_.rating));
}

void Video::decrease_rating() {
    Lock lock(mutex_);
    set_rating(rating::decrease(row_.rating));
}

Dimensions Video::get_dimensions() const {
    // A video still to be read has no frame size yet: its tile takes the badge's
    // shape until the frame is read.
    if (is_read_pending()) {
        Glib::RefPtr<Gdk::Pixbuf> badge = Resources::get_noninterpretable_badge_pixbuf();
        return Dimensions(badge->get_width(), badge->get_height());
    }
    return get_frame_dimensions();
}

std::optional<std::string> Video::get_master_md5() const {
    Lock lock(mutex_);
    return row_.md5;
}

EventID Video::get_event_id() const {
    Lock lock(mutex_);
    return row_.event_id;
}

int64_t Video::get_exposure_time() const {
    Lock lock(mutex_);
    return row_.exposure_time;
}

ImportID Video::get_import_id() const {
    Lock lock(mutex_);
    return row_.import_id;
}

void Video::set_exposure_time(int64_t time) {
    {
        Lock lock(mutex_);
        // A date that did not reach the catalogue would be gone at the next start
        // while this run shows it: the failure is fatal like the other setters'.
        write_or_fail([&] { VideoTable::get_instance()->set_exposure_time(row_.video_id, time); });
        row_.exposure_time = time;
    }
    // There is no comparison with the old time: setting the same time again also writes and
    // notifies.
    notify_altered(alteration("metadata", "exposure-time"));
}

// ---- Flags ----

uint64_t Video::change_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration) {
    {
        Lock lock(mutex_);
        // Unchanged flags end here, and additional_alteration is dropped with them. Flagging a
        // video that is already flagged therefore announces nothing.
        if (flags == row_.flags)
            return flags;
        write_or_fail([&] { VideoTable::get_instance()->set_flags(row_.video_id, flags); });
        row_.flags = flags;
    }
    std::shared_ptr<Alteration> altered = alteration("metadata", "flags");
    // Both alterations are merged into one, so observers get a single notification for one change
    // of flags.
    if (additional_alteration)
        altered = altered->compress(additional_alteration);
    notify_altered(altered);
    return flags;
}

uint64_t Video::add_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration) {
    uint64_t new_flags;
    {
        Lock lock(mutex_);
        new_flags = internal_add_flags(row_.flags, flags);
    }
    return change_flags(new_flags, additional_alteration);
}

uint64_t Video::remove_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration) {
    uint64_t new_flags;
    {
        Lock lock(mutex_);
        new_flags = internal_remove_flags(row_.flags, flags);
    }
    return change_flags(new_flags, additional_alteration);
}

bool Video::is_flag_set(uint64_t flag) const {
    Lock lock(mutex_);
    return internal_is_flag_set(row_.flags, flag);
}

bool Video::is_trashed() const {
    return is_flag_set(FLAG_TRASHED);
}

void Video::trash() {
    // This changes the flag and announces it; the file is not touched. The trash can recognises
    // its videos by the same flag, through is_video_trashed.
    add_flags(FLAG_TRASHED);
}

void Video::untrash() {
    remove_flags(FLAG_TRASHED);
}

bool Video::is_offline() const {
    return is_flag_set(FLAG_OFFLINE);
}

void Video::mark_offline() {
    add_flags(FLAG_OFFLINE);
}

void Video::mark_online() {
    remove_flags(FLAG_OFFLINE);
    // Testing again pays off only when the set of decoders differs from the one that gave the old
    // verdict. The test runs right here and can block for as long as the reader's deadlines. A
    // pending video counts as interpretable and is not tested on this path;
    // VideoUpdates::mark_online asks for its check.
    if (!get_is_interpretable() && has_interpreter_state_changed())
        check_is_interpretable();
}

bool Video::is_flagged() const {
    return is_flag_set(FLAG_FLAGGED);
}

void Video::mark_flagged() {
    add_flags(FLAG_FLAGGED, alteration("metadata", "flagged"));
}

void Video::mark_unflagged() {
    remove_flags(FLAG_FLAGGED, alteration("metadata", "flagged"));
}

// ---- Files ----

void Video::set_master_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    const std::string new_path = file->get_path();
    std::string old_path;
    {
        Lock lock(mutex_);
        ORV_ASSERT_TEXT(!row_.filepath.empty(), "row.filepath != null");
        if (new_path == row_.filepath)
            return;
        // The old path is saved before the row is overwritten, because notify_master_replaced
        // needs both files. That notification goes out before the general alteration, and both go
        // out after this method has released its lock.
        old_path = row_.filepath;
        write_or_fail([&] { VideoTable::get_instance()->set_filepath(row_.video_id, new_path); });
        row_.filepath = new_path;
    }
    notify_master_replaced(Gio::File::create_for_path(old_path), file);
    notify_altered(Alteration::create_from_list("backing:master,metadata:name"));
}

void Video::set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN(info);
    const int64_t time = static_cast<int64_t>(info->get_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED));
    {
        Lock lock(mutex_);
        // An unchanged time ends here without a write, so repeated reports about the same file
        // cost nothing in the catalogue.
        if (time == row_.timestamp)
            return;
        write_or_fail([&] { VideoTable::get_instance()->set_timestamp(row_.video_id, time); });
        row_.timestamp = time;
    }
    notify_altered(alteration("metadata", "master-timestamp"));
}

std::shared_ptr<VideoMetadata> Video::read_metadata() const {
    return VideoReader::create(get_filename())->read_metadata();
}

void Video::check_is_interpretable() {
    std::shared_ptr<VideoReader> reader = VideoReader::create(get_filename());
    // Taken before the read, because it decides how the results are judged: for a pending video a
    // missing file is no verdict, and an interpretable flag does not mean that the work is done.
    const bool read_pending = is_read_pending();
    double duration = 0.0;
    try {
        duration = reader->read_clip_duration();
    } catch (const VideoError &err) {
        // Neither a deadline nor a missing file says whether a video still to be
        // read decodes: it stays as it is until a later test.
        if (reader->reached_deadline() || (read_pending && err.code() == VideoError::FILE)) {
            LOG_DEBUG("video %s was not tested: %s", get_file()->get_basename().c_str(), err.what().c_str());
            return;
        }
        // Any other failure counts as a verdict. It also settles a pending video, since clearing
        // the flag makes is_read_pending() false. A video already marked so is not written again.
        Lock lock(mutex_);
        if (row_.is_interpretable) {
            write_or_fail([&] { VideoTable::get_instance()->update_is_interpretable(row_.video_id, false); });
            row_.is_interpretable = false;
        }
        return;
    }

    // The reader is the same one that read the length, so reached_deadline() below covers both
    // steps. If the helper fails within its time, the frame is the badge and is stored like any
    // other.
    Glib::RefPtr<Gdk::Pixbuf> frame = reader->read_preview_frame();
    if (get_is_interpretable() && !read_pending)
        return;
    // The file went away after its length was read, or the thumbnailer was too
    // slow: the next test decides.
    if (!frame || reader->reached_deadline())
        return;

    if (read_pending)
        LOG_DEBUG("video %s has been read", get_file()->get_basename().c_str());
    else
        LOG_DEBUG("video %s has become interpretable", get_file()->get_basename().c_str());
    // Both cached sizes are replaced from the same frame before the row changes. A failure is
    // logged and the row is still updated, so length and size are not lost with the thumbnails.
    try {
        ThumbnailCache::replace(*this, 360, frame);
        ThumbnailCache::replace(*this, 128, frame);
    } catch (const Glib::Error &) {
        LOG_CRITICAL("video has become interpretable but couldn't replace cached thumbnails");
    }

    {
        Lock lock(mutex_);
        // The length and frame size of the import were the badge's: they are stored
        // with the flag, or the next start would show them again and never test.
        write_or_fail([&] {
            // One transaction keeps the three values together: a stop halfway cannot leave the
            // flag set beside the badge's old size. The row in memory follows after the commit.
            DatabaseTable::begin_transaction();
            VideoTable *table = VideoTable::get_instance();
            table->update_is_interpretable(row_.video_id, true);
            table->set_clip_duration(row_.video_id, duration);
            table->set_frame_dimensions(row_.video_id, frame->get_width(), frame->get_height());
            DatabaseTable::commit_transaction();
        });
        row_.is_interpretable = true;
        row_.clip_duration = duration;
        row_.width = frame->get_width();
        row_.height = frame->get_height();
    }

    // Sent after the cache and the row are both up to date, so that a handler which fetches the
    // thumbnail or the dimensions gets the new ones.
    notify_thumbnail_altered();
}

void Video::export_to(const Glib::RefPtr<Gio::File> &dest_file) const {
    CHECK_OR_RETURN(dest_file);
    // Copies the file as it is, overwriting an existing target. Errors come out as Glib::Error for
    // the caller to handle.
    get_file()->copy(dest_file, Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_TARGET_DEFAULT_PERMS);
}

std::shared_ptr<ExporterUI> Video::export_many(const std::vector<std::shared_ptr<Video>> &videos,
                                               const std::function<void(Exporter &)> &done, bool export_in_place) {
    // A null result means that no export is left running and that done will not be called: the
    // list was empty, the user cancelled, or a single video was already copied before the return.
    // Otherwise the caller gets the ExporterUI of an export that has been started.
    if (videos.empty())
        return nullptr;
    const MediaSourceList media(videos.begin(), videos.end());

    if (export_in_place) {
        std::shared_ptr<ExporterUI> ui = ExporterUI::create(
            Exporter::create_for_temp_file(media, Scaling::for_original(), ExportFormatParameters::unmodified(), true));
        ui->start_export(done);
        return ui;
    }

    if (videos.size() == 1) {
        const std::shared_ptr<Video> &video = videos.front();
        Glib::RefPtr<Gio::File> dest = ExportUI::choose_file(video->get_basename());
        if (!dest)
            return nullptr;
        AppWindow *window = AppWindow::get_instance();
        if (window != nullptr)
            window->set_busy_cursor();
        // The copy blocks this thread. The exception is caught and remembered so that the busy
        // cursor is reset on both paths before the error dialog opens.
        bool exported = true;
        try {
            video->export_to(dest);
        } catch (const Glib::Error &) {
            exported = false;
        }
        if (window != nullptr)
            window->set_normal_cursor();
        if (!exported)
            export_error_dialog(dest, false);
        return nullptr;
    }

    Glib::RefPtr<Gio::File> dir = ExportUI::choose_dir(std::string(_("Export Videos")));
    if (!dir)
        return nullptr;
    std::shared_ptr<ExporterUI> ui = ExporterUI::create(
        Exporter::create(media, dir, Scaling::for_original(), ExportFormatParameters::unmodified(), false, false));
    ui->start_export(done);
    return ui;
}

// ---- Import ----

ImportResult Video::import_create(VideoImportParams &params, std::shared_ptr<Video> &video) {
    // Cleared first, so the caller sees null after any failure. Both an invalid id and an
    // exception from the table become DATABASE_ERROR, which leaves the import to decide and does
    // not end the program.
    video.reset();
    try {
        if (VideoTable::get_instance()->add(params.row).is_invalid())
            return ImportResult::DATABASE_ERROR;
    } catch (const DatabaseError &) {
        return ImportResult::DATABASE_ERROR;
    }
    video = create(params.row);
    return ImportResult::SUCCESS;
}

void Video::import_failed(const std::shared_ptr<Video> &video) {
    CHECK_OR_RETURN(video != nullptr);
    // Takes back the row written by import_create. A row that could not be removed would return as
    // a video at the next start, and the failure is fatal.
    write_or_fail([&] { VideoTable::get_instance()->remove(video->get_video_id()); });
}

bool Video::is_duplicate(const char *full_md5) {
    ORV_ASSERT_TEXT(full_md5 != nullptr, "full_md5 != null");
    return VideoTable::get_instance()->has_duplicate(full_md5);
}

// ---- The video unit ----

namespace {

// GStreamer's start on a thread of its own, begun by begin_init and joined by
// init. Never destroyed: a start left unjoined must not end the process.
std::thread &framework_start = *new std::thread();

} // namespace

void Video::begin_init() {
    // Assigning to a std::thread that is still joinable ends the process, so a second call must
    // stop here. The other test covers a GStreamer already started elsewhere.
    if (framework_start.joinable() || gst_is_initialized())
        return;
    try {
        framework_start = std::thread([] { gst_init(nullptr, nullptr); });
    } catch (const std::system_error &) {
    }
}

void Video::init(const ProgressMonitor &monitor) {
    // The join must come before anything that uses GStreamer. The gst_init that follows does
    // nothing if the thread has done the work, and does all of it if begin_init was not called or
    // failed.
    if (framework_start.joinable())
        framework_start.join();
    gst_init(nullptr, nullptr);

    video_global = VideoSourceCollection::create();

    const std::vector<VideoRow> rows = VideoTable::get_instance()->get_all();
    MediaSourceList trashed;
    MediaSourceList offline;
    DataObjectList online;
    const uint64_t count = rows.size();
    for (uint64_t i = 0; i < count; ++i) {
        std::shared_ptr<Video> video = create(rows[i]);
        // The trash is tested first, so a video that is both trashed and offline goes to the trash
        // can. Each video lands in exactly one of the three lists.
        if (video->is_trashed())
            trashed.push_back(video);
        else if (video->is_offline())
            offline.push_back(video);
        else
            online.push_back(video);
        if (monitor)
            monitor(i, count);
    }
    video_global->add_many_to_trash(trashed);
    video_global->add_many_to_offline(offline);
    video_global->add_many(online);

    const int saved_cookie = Config::get_instance()->get_video_interpreter_state_cookie();
    // The cookie changes when the registry's set of features changes, for instance when a plugin
    // is added. It is unsigned in GStreamer and is cast to match the signed stored setting:
    // 3000000000 becomes -1294967296 on both sides of the comparison.
    current_interpreter_cookie = static_cast<int32_t>(gst_registry_get_feature_list_cookie(gst_registry_get()));
    if (saved_cookie == -1) {
        LOG_MESSAGE("interpreter state cookie not found; assuming all video thumbnails are out of date");
        interpreter_state_changed = true;
    } else if (saved_cookie != current_interpreter_cookie) {
        LOG_MESSAGE("interpreter state has changed; video thumbnails may be out of date");
        interpreter_state_changed = true;
    }
}

void Video::terminate() {}

bool Video::has_interpreter_state_changed() {
    return interpreter_state_changed;
}

namespace {

void save_interpreter_state_if_tested() {
    // Both passes must be done, in whichever order they finish. If the program ends before that,
    // the old cookie stays stored, and the next start finds the difference again and repeats the
    // test.
    if (!normal_regen_complete || !offline_regen_complete || !interpreter_state_changed)
        return;
    LOG_MESSAGE("saving video interpreter state to configuration system");
    Config::get_instance()->set_video_interpreter_state_cookie(current_interpreter_cookie);
    // From here on mark_online no longer tests uninterpretable videos again, because their
    // verdicts now belong to the current decoders.
    interpreter_state_changed = false;
}

} // namespace

void Video::notify_normal_thumbs_regenerated() {
    // Later reports have no effect; the first one counts for the whole run.
    if (normal_regen_complete)
        return;
    LOG_MESSAGE("normal video thumbnail regeneration completed");
    normal_regen_complete = true;
    save_interpreter_state_if_tested();
}

void Video::notify_offline_thumbs_regenerated() {
    if (offline_regen_complete)
        return;
    LOG_MESSAGE("offline video thumbnail regeneration completed");
    offline_regen_complete = true;
    save_interpreter_state_if_tested();
}

// ---- VideoSourceCollection ----

VideoSourceCollection::VideoSourceCollection() : MediaSourceCollection("VideoSourceCollection", &get_video_key) {}

VideoSourceCollection::~VideoSourceCollection() = default;

std::shared_ptr<VideoSourceCollection> VideoSourceCollection::create() {
    std::shared_ptr<VideoSourceCollection> collection(new VideoSourceCollection());
    // Must follow the construction and cannot move into the constructor: create_trashcan and
    // create_offline_bin call shared_from_this, which works only once a shared_ptr owns the
    // object.
    collection->create_holding_tanks();
    // The handlers pass the tanks' changes on as signals of the collection. They capture a plain
    // pointer, so they do not keep the collection alive themselves.
    VideoSourceCollection *self = collection.get();
    collection->get_trashcan()->signal_contents_altered().connect(
        [self](const DataObjectList *added, const DataObjectList *removed) {
            self->signal_trashcan_contents_altered().emit(added, removed);
        });
    collection->get_offline_bin()->signal_contents_altered().connect(
        [self](const DataObjectList *added, const DataObjectList *removed) {
            self->signal_offline_contents_altered().emit(added, removed);
        });
    return collection;
}

bool VideoSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const Video *>(&source) != nullptr;
}

std::shared_ptr<MediaSourceHoldingTank> VideoSourceCollection::create_trashcan() {
    // The predicate looks at the flag on the source and ignores the alteration, so it gives the
    // same answer whatever caused the change. Keys come from get_video_key, as in the main
    // collection, so a video has the same key in both.
    return MediaSourceHoldingTank::create(
        std::static_pointer_cast<MediaSourceCollection>(shared_from_this()),
        [](const std::shared_ptr<DataSource> &source, const std::shared_ptr<Alteration> &) {
            return is_video_trashed(*source);
        },
        &get_video_key);
}

std::shared_ptr<MediaSourceHoldingTank> VideoSourceCollection::create_offline_bin() {
    return MediaSourceHoldingTank::create(
        std::static_pointer_cast<MediaSourceCollection>(shared_from_this()),
        [](const std::shared_ptr<DataSource> &source, const std::shared_ptr<Alteration> &) {
            return is_video_offline(*source);
        },
        &get_video_key);
}

std::shared_ptr<MediaMonitor>
VideoSourceCollection::create_media_monitor(const std::shared_ptr<Workers> &,
                                            const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    // The workers are not used: the monitor is given the cancellation token alone.
    return VideoMonitor::create(cancellable);
}

bool VideoSourceCollection::is_file_recognized(const Glib::RefPtr<Gio::File> &file) const {
    return VideoReader::is_supported_video_file(file);
}

std::shared_ptr<MediaSource> VideoSourceCollection::fetch_by_numeric_id(int64_t numeric_id) const {
    return fetch(VideoID(numeric_id));
}

std::vector<std::string> VideoSourceCollection::get_event_source_ids(EventID event_id) const {
    return VideoTable::get_instance()->get_event_source_ids(event_id);
}

std::shared_ptr<TransactionController> VideoSourceCollection::get_transaction_controller() {
    // Made at the first request and then shared by all callers. It is built on a reference to this
    // collection.
    if (!transaction_controller_)
        transaction_controller_ = MediaSourceTransactionController::create(*this);
    return transaction_controller_;
}

std::shared_ptr<Video> VideoSourceCollection::fetch(VideoID video_id) const {
    // Looks up by the same number that get_video_key returns for a video. An unknown id, for which
    // the lookup gives null, stays null through the cast.
    return std::dynamic_pointer_cast<Video>(fetch_by_key(video_id.id));
}

std::shared_ptr<Video> VideoSourceCollection::get_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                                                VideoSourceCollectionState &state) const {
    // Online videos are looked up first, then the trash, then the offline bin, and the first match
    // wins. When nothing matches, state still says ONLINE, so callers must test the returned
    // pointer before they use it.
    state = VideoSourceCollectionState::ONLINE;
    if (std::shared_ptr<MediaSource> media = fetch_by_master_file(file))
        return std::dynamic_pointer_cast<Video>(media);
    if (std::shared_ptr<MediaSource> media = get_trashcan()->fetch_by_master_file(file)) {
        state = VideoSourceCollectionState::TRASH;
        return std::dynamic_pointer_cast<Video>(media);
    }
    if (std::shared_ptr<MediaSource> media = get_offline_bin()->fetch_by_master_file(file)) {
        state = VideoSourceCollectionState::OFFLINE;
        return std::dynamic_pointer_cast<Video>(media);
    }
    return nullptr;
}

void VideoSourceCollection::fetch_by_matching_backing(const Glib::RefPtr<Gio::FileInfo> &info,
                                                      MediaSourceList &matching_master) const {
    CHECK_OR_RETURN(info);
    const int64_t size = info->get_size();
    const int64_t modified = static_cast<int64_t>(info->get_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED));
    auto consider = [&](const std::shared_ptr<MediaSource> &media) {
        // Size and modification time must both be equal; contents and checksum are not compared.
        // Two copies of 1000 bytes with the same time both match, so the result is a list of
        // candidates. Matches are appended without clearing the list.
        if (media && media->get_filesize() == size && media->get_timestamp() == modified)
            matching_master.push_back(media);
    };
    for (const auto &object : get_all())
        consider(std::static_pointer_cast<MediaSource>(object));
    // Offline videos are included, since a file that turns up elsewhere may be one of those
    // missing. The trash can is not searched.
    for (const auto &media : get_offline_bin_contents())
        consider(media);
}

int64_t VideoSourceCollection::get_video_key(const DataSource &source) {
    const auto *video = dynamic_cast<const Video *>(&source);
    // A source that is not a video gets key 0 instead of a failed cast being used.
    CHECK_OR_RETURN_VAL(video != NULL, 0);
    return video->get_video_id().id;
}

bool VideoSourceCollection::is_video_trashed(const DataSource &source) {
    const auto *media = dynamic_cast<const MediaSource *>(&source);
    // Anything that is not a media source counts as not trashed.
    return media != nullptr && media->is_trashed();
}

bool VideoSourceCollection::is_video_offline(const DataSource &source) {
    const auto *media = dynamic_cast<const MediaSource *>(&source);
    return media != nullptr && media->is_offline();
}
