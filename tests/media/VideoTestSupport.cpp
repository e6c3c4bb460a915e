/*
 * Builds what the video tests run on: clips rendered by gst-launch-1.0 child processes, dates
 * patched into finished files, a program folder with a scripted thumbnailer, and catalogue rows
 * with videos over them. The date setters load a whole file into a string, edit its bytes and
 * write it back, so they run after the clip is made. The limits on GStreamer travel through
 * environment variables, set before the library starts and stripped again by gst_launch for its
 * own child. In the fixture, add_row stores a row, load makes a Video of it, and add_video joins
 * that to video_global.
 */
#include "VideoTestSupport.h"
#include "support/TestPaths.h"

#include <glib/gstdio.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>

#include "core/Alteration.h"
#include "media/PhotoTestSupport.h"
#include "support/TestSupport.h"

namespace videotest {

namespace {

// Keeps a path with spaces or quotes one argument of the command lines below.
std::string quoted(const std::string &text) {
    gchar *q = g_shell_quote(text.c_str());
    std::string result(q);
    g_free(q);
    return result;
}

// The folder of the installed plug-ins.
std::string system_plugin_dir() {
    return ORVANTELLO_GST_PLUGINS_DIR;
}

} // namespace

std::vector<std::string> clip_plugins() {
    return {"coreelements", "typefindfunctions",
            "playback",     "videoconvertscale",
            "app",          "pbtypes",
            "avi",          "isomp4",
            "matroska",     "ogg",
            "jpeg",         "theora",
            "vorbis"};
}

void restrict_gstreamer(const std::vector<std::string> &plugins) {
    // One folder per set of plug-ins in the build tree, shared by the test
    // processes and outliving each test's home (the programs a test starts may
    // still read it), with the registry GStreamer keeps for that set.
    std::string names;
    // The newline keeps lists such as {"ab", "c"} and {"a", "bc"} apart in the digest. Order
    // counts too: the same names in another order get another folder.
    for (const auto &name : plugins)
        names += name + "\n";
    gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, names.c_str(), -1);
    const std::string dir = std::string(ORVANTELLO_BUILD_DIR "/tests/gst-plugin-sets/") + std::string(digest, 12);
    g_free(digest);
    const std::string plugin_dir = dir + "/plugins";
    g_mkdir_with_parents(plugin_dir.c_str(), 0755);
    for (const auto &name : plugins) {
        const std::string target = system_plugin_dir() + "/libgst" + name + ".so";
        EXPECT_TRUE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) << target;
        const std::string link = plugin_dir + "/libgst" + name + ".so";
        // The folder outlives the process, so a link left by an earlier run with the same list is
        // accepted. Another errno fails the test, but the loop goes on to the remaining names.
        if (symlink(target.c_str(), link.c_str()) != 0) {
            EXPECT_EQ(errno, EEXIST) << link;
        }
    }
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugin_dir.c_str(), TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", "", TRUE);
    g_setenv("GST_REGISTRY_1_0", (dir + "/registry.bin").c_str(), TRUE);
}

void start_gstreamer(const std::vector<std::string> &plugins) {
    // A program that runs several tests starts it once, with the first case's set.
    if (gst_is_initialized())
        return;
    // gst_init reads these variables while it sets up the registry, so they must be in place
    // first.
    restrict_gstreamer(plugins);
    gst_init(nullptr, nullptr);
}

void gst_launch(const std::string &description) {
    // The clips are made with every installed plug-in, whatever this process uses.
    const std::string command = "env -u GST_PLUGIN_SYSTEM_PATH_1_0 -u GST_PLUGIN_PATH_1_0 -u GST_REGISTRY_1_0 "
                                "gst-launch-1.0 -q " +
                                description;
    const orvtest::ChildResult result = orvtest::run_command(command);
    // ASSERT_EQ leaves only this function. The clip makers still return their path after a failed
    // run, with the test already marked as failed.
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// The clip lasts frames / fps seconds, so the defaults give 30 / 30 = 1 s. The frame count is also
// what ends the pipeline, since videotestsrc would otherwise run on.
std::string make_clip(const std::string &path, const std::string &encode, int width, int height, int frames, int fps) {
    gst_launch("videotestsrc pattern=smpte75 num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               ",framerate=" + std::to_string(fps) + "/1 ! " + encode + " ! filesink location=" + quoted(path));
    return path;
}

namespace {

// The cast to uint8_t stops a byte of 0x80 or more from being sign-extended over the higher bits.
// Bytes 00 00 00 6C give 108; reading past the end throws from at().
uint32_t read_be32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

uint64_t read_be64(const std::string &bytes, size_t at) {
    return (uint64_t(read_be32(bytes, at)) << 32) | read_be32(bytes, at + 4);
}

uint32_t read_le32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

// Keeps the low `width` bytes, highest first, so a value too large for the width loses its upper
// part.
std::string be_bytes(uint64_t value, int width) {
    std::string bytes;
    for (int i = width - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string le32_bytes(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// The offset of the first atom of that name among those from `begin` to `end`,
// or npos.
size_t find_atom(const std::string &bytes, size_t begin, size_t end, const std::string &name) {
    for (size_t at = begin; at + 8 <= end;) {
        const uint32_t size = read_be32(bytes, at);
        // The name is compared before the size is judged, so a matching atom is found even when
        // its size field is 0 or 1.
        if (bytes.compare(at + 4, 4, name) == 0)
            return at;
        // A size under 8 cannot cover the atom's own header: 0 means "to the end" and 1 a 64-bit
        // size, neither of which is followed here. Stepping by 0 would loop forever.
        if (size < 8)
            return std::string::npos;
        at += size;
    }
    return std::string::npos;
}

} // namespace

void set_movie_creation_time(const std::string &path, uint64_t creation, bool version1) {
    std::string bytes = orvtest::read_file(path);
    const size_t moov = find_atom(bytes, 0, bytes.size(), "moov");
    ASSERT_NE(moov, std::string::npos) << path;
    // The sample offsets point before the movie atom: growing it moves no media.
    ASSERT_NE(find_atom(bytes, 0, moov, "mdat"), std::string::npos) << path << ": the movie atom comes first";
    const uint32_t moov_size = read_be32(bytes, moov);
    // The search starts past the 8-byte header of the movie atom, at its first child.
    const size_t mvhd = find_atom(bytes, moov + 8, moov + moov_size, "mvhd");
    ASSERT_NE(mvhd, std::string::npos) << path;
    const uint32_t mvhd_size = read_be32(bytes, mvhd);
    const size_t body = mvhd + 8;
    const bool was_version1 = bytes.at(body) == 1;
    // Version and flags; creation, modification, time scale, duration; the rest.
    const size_t times = was_version1 ? 28 : 16;
    const uint64_t modification = was_version1 ? read_be64(bytes, body + 12) : read_be32(bytes, body + 8);
    const uint32_t timescale = read_be32(bytes, body + (was_version1 ? 20 : 12));
    const uint64_t duration = was_version1 ? read_be64(bytes, body + 24) : read_be32(bytes, body + 16);
    // What follows the times is the same in both versions and is carried over unread. For a
    // version 0 atom of 108 bytes that is 108 - 8 - 4 - 16 = 80 bytes.
    const std::string rest = bytes.substr(body + 4 + times, mvhd_size - 8 - 4 - times);
    std::string header = std::string(1, version1 ? '\x01' : '\0') + bytes.substr(body + 1, 3);
    if (version1)
        header += be_bytes(creation, 8) + be_bytes(modification, 8) + be_bytes(timescale, 4) + be_bytes(duration, 8);
    else
        header += be_bytes(creation, 4) + be_bytes(modification, 4) + be_bytes(timescale, 4) + be_bytes(duration, 4);
    header += rest;
    const std::string atom = be_bytes(header.size() + 8, 4) + "mvhd" + header;
    // Signed, because the atom can shrink: version 0 to 1 gives 12, version 1 to 0 gives -12, and
    // the same version 0.
    const int64_t growth = static_cast<int64_t>(atom.size()) - mvhd_size;
    // The header lies behind the size field of the movie atom, so this replacement leaves the
    // offset `moov` valid for the next one.
    bytes.replace(mvhd, mvhd_size, atom);
    bytes.replace(moov, 4, be_bytes(static_cast<uint32_t>(moov_size + growth), 4));
    orvtest::write_file(path, bytes);
}

void set_avi_date_text(const std::string &path, const std::string &text) {
    std::string bytes = orvtest::read_file(path);
    ASSERT_EQ(bytes.compare(0, 4, "RIFF"), 0) << path;
    ASSERT_EQ(bytes.compare(12, 4, "LIST"), 0) << path;
    ASSERT_EQ(bytes.compare(20, 4, "hdrl"), 0) << path;
    // avimux reserves room in the stream list with a JUNK chunk; the date takes
    // its front, so that no offset of the file moves.
    const size_t hdrl_end = 20 + read_le32(bytes, 16);
    size_t junk = std::string::npos;
    for (size_t at = 24; at + 8 <= hdrl_end;) {
        const uint32_t size = read_le32(bytes, at + 4);
        // Steps over only the 12 bytes of a list's header, so the walk goes on into its children
        // and finds a JUNK chunk nested in a stream list.
        if (bytes.compare(at, 4, "LIST") == 0) {
            at += 12;
            continue;
        }
        if (bytes.compare(at, 4, "JUNK") == 0) {
            junk = at;
            break;
        }
        // Chunks are padded to an even length, and the pad byte is not counted in the size: a size
        // of 5 moves on by 14.
        at += 8 + size + (size % 2);
    }
    ASSERT_NE(junk, std::string::npos) << path << ": no JUNK chunk in the header list";
    const uint32_t junk_size = read_le32(bytes, junk + 4);
    // The size field holds the length of the text without the pad byte added below.
    std::string chunk = "IDIT" + le32_bytes(static_cast<uint32_t>(text.size())) + text;
    if (text.size() % 2 == 1)
        chunk += '\0';
    ASSERT_LE(chunk.size() + 8, junk_size + 8) << path << ": the date does not fit";
    // The new JUNK header takes 8 bytes, as the old one did. With a JUNK size of 100 and a
    // 24-character date, the IDIT chunk takes 32 and 68 remain: 32 + 8 + 68 = 108, the old 8 +
    // 100.
    const uint32_t rest = static_cast<uint32_t>(junk_size - chunk.size());
    chunk += "JUNK" + le32_bytes(rest) + std::string(rest, '\0');
    bytes.replace(junk, 8 + junk_size, chunk);
    orvtest::write_file(path, bytes);
}

std::string make_clip_with_audio(const std::string &path) {
    // Both tracks last 2.5 s: 25 frames at 10 fps, and 25 buffers of 4410 samples at 44100 Hz, 0.1
    // s each.
    gst_launch("matroskamux name=mux ! filesink location=" + quoted(path) +
               " videotestsrc num-buffers=25 ! video/x-raw,width=64,height=48,framerate=10/1 ! jpegenc ! mux."
               " audiotestsrc num-buffers=25 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1 !"
               " audioconvert ! vorbisenc ! mux.");
    return path;
}

std::string make_program_folder(const std::string &thumbnailer_script) {
    const std::string folder = orvtest::make_temp_dir("program");
    g_mkdir_with_parents((folder + "/thumbnailer").c_str(), 0755);
    const std::string script = folder + "/thumbnailer/orvantello-video-thumbnailer";
    orvtest::write_file(script, thumbnailer_script);
    // The script must be executable to be started as a program.
    g_chmod(script.c_str(), 0755);
    EXPECT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (folder + "/icons").c_str()), 0);
    return folder;
}

std::string real_program_folder() {
    return ORVANTELLO_BUILD_DIR;
}

std::string badge_path() {
    return ORVANTELLO_BUILD_DIR "/icons/noninterpretable-video.png";
}

void VideoCatalogueTest::SetUp() {
    dbtest::CatalogueTest::SetUp();
    folder_ = orvtest::make_temp_dir("videos");
    video_global = VideoSourceCollection::create();
    // Records one entry per altered object, so a signal that covers three videos adds three.
    video_global->signal_items_altered().connect([this](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            announced_.push_back(phototest::words_of(*alteration));
    });
}

void VideoCatalogueTest::TearDown() {
    // Undoes SetUp in reverse: the collection goes before the base class takes down its own part.
    video_global.reset();
    dbtest::CatalogueTest::TearDown();
}

VideoRow VideoCatalogueTest::add_row(const std::string &name, uint64_t flags,
                                     const std::optional<std::string> &backlinks, const std::string &contents) {
    const std::string file = path(name);
    // A file already there, such as a real clip, is left as it is. The row's size and md5 come
    // from `contents` in either case.
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS))
        orvtest::write_file(file, contents);
    VideoRow row;
    row.filepath = file;
    row.filesize = static_cast<int64_t>(contents.size());
    row.timestamp = 1300000000;
    row.width = 64;
    row.height = 48;
    row.clip_duration = 2.5;
    row.is_interpretable = true;
    row.exposure_time = 1299938730;
    row.import_id = ImportID(1700000000);
    // The name is mixed in so that files with the same default contents get different sums.
    row.md5 = orvtest::md5_of(contents + name);
    row.title = std::string();
    VideoTable *table = VideoTable::get_instance();
    EXPECT_TRUE(table->add(row).is_valid()) << file;
    if (flags != 0)
        table->set_flags(row.video_id, flags);
    if (backlinks)
        table->update_backlinks(row.video_id, backlinks->c_str());
    // Read back from the table, so that the result includes the flags and backlinks stored after
    // the insert.
    return *table->get_row(row.video_id);
}

std::shared_ptr<Video> VideoCatalogueTest::load(VideoID id) {
    std::optional<VideoRow> row = VideoTable::get_instance()->get_row(id);
    EXPECT_TRUE(row.has_value());
    return row ? Video::create(*row) : nullptr;
}

std::shared_ptr<Video> VideoCatalogueTest::add_video(const std::string &name, uint64_t flags) {
    std::shared_ptr<Video> video = load(add_row(name, flags).video_id);
    // The trash is checked first, so a video flagged both trashed and offline goes to the trash.
    if (video->is_trashed())
        video_global->add_many_to_trash({video});
    else if (video->is_offline())
        video_global->add_many_to_offline({video});
    else
        video_global->add(video);
    return video;
}

} // namespace videotest
