/*
 * Gives tests a throwaway environment and ways to look at what code under test did to it. TempHome
 * redirects the user folders through environment variables, and make_temp_dir puts further folders
 * inside that home, so removing the home clears them too. State that a process cannot take back is
 * handled by moving the work elsewhere: run_forked serves the helpers that run a function in a
 * forked child, while run_alone starts the test program again for a single test. Both report
 * through an exit status and captured text, as run_command does for shell lines. The remaining
 * helpers turn the main loop, collect log lines, make image files and restore locale or
 * environment values when they go out of scope.
 */
#include "support/TestSupport.h"
#include "support/TestPaths.h"

#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvtest {

namespace {
// Set by the first TempHome alive and cleared by that same object; one made while it lives does
// not replace it. Read by make_temp_dir to choose its base folder.
TempHome *current_home = nullptr;

// The variables the constructor overwrites. One set there but absent from this list would keep the
// test's value after the destructor ran.
const char *const home_vars[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR"};
} // namespace

TempHome::TempHome() : owner_pid_(getpid()) {
    // Every home of one process has the same path, made empty again for each
    // test: GLib reads the user folders once per process, so the folders it
    // gives stay those of the running test.
    static std::string process_home;
    // Only the first TempHome of a process picks a name; the static string then holds it for all
    // later ones.
    if (process_home.empty()) {
        const char *tmp = g_getenv("TMPDIR");
        std::string base = (tmp && *tmp) ? tmp : "/tmp";
        // make_temp_dir recognises an inherited home by the "/orvantello-test-" part of this
        // template, so the two strings must change together.
        std::string templ = base + "/orvantello-test-XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy
        // rather than the string itself.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            throw std::runtime_error("mkdtemp failed");
        process_home = buf.data();
    } else {
        // remove_tree reports no errors. If something could not be deleted, the folder still
        // exists and g_mkdir fails, so a test does not start with leftovers of the one before. The
        // throw comes before any variable has been changed, which matters because the destructor
        // does not run for a half-built object.
        remove_tree(process_home);
        if (g_mkdir(process_home.c_str(), 0700) != 0)
            throw std::runtime_error("unable to make the home folder " + process_home + " again");
    }
    path_ = process_home;
    // Set and unset variables are kept apart because putting back an unset one as an empty string
    // would not be the same state. This has to happen before the first g_setenv below.
    for (const char *var : home_vars) {
        const char *old = g_getenv(var);
        if (old)
            saved_.emplace_back(var, old);
        else
            unset_.push_back(var);
    }
    g_setenv("HOME", path_.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config_dir().c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", data_dir().c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", cache_dir().c_str(), TRUE);
    g_setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), TRUE);
    // The runtime folder is private to the user, mode 0700, as the XDG rules ask.
    std::string runtime = path_ + "/runtime";
    g_mkdir_with_parents(runtime.c_str(), 0700);
    g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    // The state folder is only named, not made; these three exist from the start.
    for (const auto &dir : {config_dir(), data_dir(), cache_dir()})
        g_mkdir_with_parents(dir.c_str(), 0700);
    if (!current_home)
        current_home = this;
}

TempHome::~TempHome() {
    for (const auto &[var, value] : saved_)
        g_setenv(var.c_str(), value.c_str(), TRUE);
    for (const auto &var : unset_)
        g_unsetenv(var.c_str());
    // A forked child holds a copy of this object with the parent's process id in it. The
    // comparison keeps the child from deleting a home that the parent is still using.
    if (getpid() == owner_pid_)
        remove_tree(path_);
    if (current_home == this)
        current_home = nullptr;
}

TempHome *TempHome::current() {
    return current_home;
}

std::string make_temp_dir(const std::string &name) {
    // A death-test child runs without the listener's TempHome object but inherits
    // its HOME; its folders go there too, so the parent's clean-up removes them.
    // g_get_tmp_dir() caches its answer for the process, so it is asked last.
    const char *home = g_getenv("HOME");
    // The running TempHome comes first, then a HOME that looks like one, then the system's
    // temporary folder, which nothing here cleans up.
    std::string base;
    if (current_home)
        base = current_home->path();
    else if (home && std::strstr(home, "/orvantello-test-"))
        base = home;
    else
        base = g_get_tmp_dir();
    // With the name "case" this gives a path such as <base>/case-a1B2c3, so repeated calls with
    // one name get different folders. The base folder must exist already.
    std::string templ = base + "/" + name + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

// Deletes depth first, since rmdir only takes an empty folder. A missing or empty path is no
// error, and failures along the way are passed over silently, so a caller that needs the path gone
// has to check.
void remove_tree(const std::string &path) {
    if (path.empty())
        return;
    GStatBuf st;
    // lstat looks at a link itself. A symbolic link to a folder therefore goes to the unlink
    // branch, and the folder it points to keeps its contents.
    if (g_lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken away the folder's permissions; without them its entries could be
        // neither listed nor deleted.
        chmod(path.c_str(), 0700);
        if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
            // g_dir_read_name leaves out "." and "..", without which this recursion would climb
            // out of the tree.
            while (const char *name = g_dir_read_name(dir))
                remove_tree(path + "/" + name);
            g_dir_close(dir);
        }
        g_rmdir(path.c_str());
    } else {
        g_unlink(path.c_str());
    }
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
// start_private_display relies on this while it polls.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Hidden names are included, "." and ".." are not. The set is sorted, so comparisons do not depend
// on the order the file system lists them in.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (dir == nullptr)
        return names;
    while (const gchar *name = g_dir_read_name(dir))
        names.insert(name);
    g_dir_close(dir);
    return names;
}

std::string md5_of(const std::string &contents) {
    // The length is passed explicitly, so zero bytes inside the contents are hashed as well. GLib
    // allocates the text, hence the copy and the g_free.
    gchar *sum =
        g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar *>(contents.data()), contents.size());
    std::string result = sum;
    g_free(sum);
    return result;
}

bool pump_until(const std::function<bool()> &cond, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext *ctx = g_main_context_default();
    // cond() is tested before the first iteration, so a condition already true returns at once
    // without running any source.
    while (!cond()) {
        // One last look after the deadline catches a condition that came true since the loop's
        // test.
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        // The iteration does not block, so the deadline is still noticed when no event arrives.
        // The sleep of one millisecond when nothing was ready keeps the loop from using a whole
        // processor.
        if (!g_main_context_iteration(ctx, FALSE))
            g_usleep(1000);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    GMainContext *ctx = g_main_context_default();
    // Runs for the full duration even when the context is idle. A single slow callback can carry
    // it past the deadline, since time is only checked between iterations.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(ctx, FALSE))
            g_usleep(1000);
    }
}

void pump_pending() {
    GMainContext *ctx = g_main_context_default();
    // A source that is ready again each time it has run, such as an idle handler that stays
    // installed, keeps this loop from ending.
    while (g_main_context_pending(ctx))
        g_main_context_iteration(ctx, FALSE);
}

// A message goes to the default handler only if its domain has no fitting handler of its own, so
// the common library domains get one each besides the default. Captures that overlap must end in
// reverse order, or the default handler put back is not the one that was there first.
LogCapture::LogCapture() {
    old_default_ = g_log_set_default_handler(&LogCapture::handler, this);
    (void)old_default_data_;
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    // The null domain is that of messages logged without one. All the names are string literals,
    // so the pointers kept in handler_ids_ are still valid when the destructor uses them.
    for (const char *domain :
         {static_cast<const char *>(nullptr), "GLib", "GLib-GObject", "GLib-GIO", "Gtk", "Gdk", "GdkPixbuf", "glibmm"})
        handler_ids_.emplace_back(domain, g_log_set_handler(domain, levels, &LogCapture::handler, this));
}

LogCapture::~LogCapture() {
    for (const auto &[domain, id] : handler_ids_)
        g_log_remove_handler(domain, id);
    g_log_set_default_handler(old_default_, nullptr);
}

void LogCapture::handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self) {
    auto *capture = static_cast<LogCapture *>(self);
    // GLib calls the handler on whichever thread logged the message, so every access to lines_
    // takes this lock.
    std::lock_guard<std::mutex> lock(capture->mutex_);
    // The mask drops the fatal and recursion flags, leaving the plain level for count() to
    // compare. Null strings become empty ones, as std::string cannot be built from null.
    capture->lines_.push_back(
        {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), domain ? domain : "", message ? message : ""});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk through it while other threads go on logging.
    return lines_;
}

size_t LogCapture::count(const std::string &fragment, int level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // level is a bit mask, so several levels can be joined with |. A line that contains the
    // fragment twice still counts once.
    for (const auto &line : lines_)
        if ((level == 0 || (line.level & level)) && line.text.find(fragment) != std::string::npos)
            ++n;
    return n;
}

bool LogCapture::contains(const std::string &fragment, int level) const {
    // Takes no lock here: count() does, and locking the same std::mutex twice on one thread is not
    // allowed.
    return count(fragment, level) > 0;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

std::string LogCapture::dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // The level is printed as its GLib bit value; a warning, for example, shows as [16].
    for (const auto &line : lines_)
        out += "[" + std::to_string(line.level) + "] " + line.text + "\n";
    return out;
}

GdkPixbuf *make_pixbuf(int width, int height, guint32 rgb, bool alpha) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    // gdk_pixbuf_fill takes RGBA, so the colour moves up one byte and gets full opacity: 0x336699
    // becomes 0x336699ff. The pixels are thus opaque with an alpha channel too. The caller owns
    // the reference returned.
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xff);
    return pixbuf;
}

std::string make_image_file(const std::string &path, int width, int height, const std::string &format, guint32 rgb,
                            bool alpha) {
    GdkPixbuf *pixbuf = make_pixbuf(width, height, rgb, alpha);
    GError *err = nullptr;
    gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), format.c_str(), &err, nullptr);
    // Released before the result is looked at, so the failing path gives it back too.
    g_object_unref(pixbuf);
    if (!ok) {
        std::string msg = err ? err->message : "unknown error";
        g_clear_error(&err);
        throw std::runtime_error("cannot save " + path + ": " + msg);
    }
    return path;
}

namespace {

// The CRC-32 that PNG uses, one bit at a time with the reflected polynomial. 0u - (crc & 1u) is
// all ones when the low bit is set and zero otherwise, so the polynomial is mixed in only for a
// set bit.
uint32_t crc32_of(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 16 becomes 00 00 00 10.
std::string be32(uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

std::string png_chunk(const std::string &type, const std::string &data) {
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // chunk therefore has length 0 but still a checksum over its four letters, 12 bytes in all.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32_of(type + data));
}

} // namespace

std::string write_claiming_png(const std::string &path, uint32_t width, uint32_t height) {
    // The explicit length 5 is needed because the literal contains zero bytes, at which the string
    // would otherwise end. With the two sizes the header data is 13 bytes.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // A zlib stream of a few bytes: far too little for such an image.
    const std::string idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
    // Lengths and checksums are correct, so a decoder gets past the header and meets the claimed
    // size. The file has 8 + 25 + 22 + 12 = 67 bytes whatever width and height say.
    const std::string png =
        std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
    write_file(path, png);
    return path;
}

std::string write_claiming_jpeg(const std::string &path, uint16_t width, uint16_t height) {
    // Starts from a real JPEG, so that everything except the size in the frame header stays
    // consistent.
    make_image_file(path, 16, 16, "jpeg", 0x808080);
    std::string jpeg = read_file(path);
    // The baseline frame header: marker, length, precision, height, width.
    const size_t sof = jpeg.find("\xff\xc0");
    // sof + 8 is the last byte patched below, so at least nine bytes must follow from the marker
    // on.
    if (sof == std::string::npos || sof + 9 > jpeg.size())
        throw std::runtime_error("no frame header in " + path);
    // Height comes before width, each high byte first. A width of 40000 is 0x9C40 and is stored as
    // 9C 40.
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    write_file(path, jpeg);
    return path;
}

namespace {

// A forked child keeps the parent's thread-pool bookkeeping but none of its
// threads: GLib hands a new job to a thread that was idle in the parent, which does
// not exist in the child, so the job never runs and the child waits forever. So
// every idle pool thread ends before a fork, and from then on this process keeps
// none. An idle thread of a shared pool waits half a second for its own pool's
// next job before it joins the unused threads, which then end at once.
void settle_thread_pools() {
    g_thread_pool_set_max_unused_threads(0);
    g_usleep(600 * 1000);
    // Waits at most 3 seconds more and then goes on even if idle threads remain.
    for (int i = 0; i < 300 && g_thread_pool_get_num_unused_threads() > 0; ++i)
        g_usleep(10 * 1000);
}

// Only the exit status and the printed text come back: changes fn makes to captured variables, and
// test failures recorded in the child, stay in the child. If the pipe or the fork fails, the
// status stays -1 and the output empty.
ChildResult run_forked(const std::function<int()> &fn, bool drop_privileges) {
    // A child forked after GDK opened its display writes to the same X connection
    // as this process, whose requests and replies are then out of step: no later
    // test of this process could use the display. Such a test runs alone.
    if (gdk_display_get_default() != nullptr && testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        ADD_FAILURE() << "a child forked with the display open spoils it for the tests after this one: "
                         "begin the test with ORVTEST_RUN_ALONE()";
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    settle_thread_pools();
    // Text still buffered would be copied into the child and written a second time when the child
    // flushes.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        close(fds[0]);
        // Both streams share one pipe, so the output keeps the order in which they were flushed.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        if (drop_privileges) {
            // Groups go first and the user last, because giving up root also gives up the right to
            // change groups. All three ids are set so that the child cannot switch back. Status
            // 125 means this failed, as it does when the tests do not run as root.
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(125);
        }
        int status = 126;
        try {
            status = fn();
        } catch (...) {
            // An exception must not leave this block: it would unwind into the parent's test code,
            // now running in the child. It is reported as status 127 instead.
            status = 127;
        }
        fflush(stdout);
        fflush(stderr);
        // _exit skips exit handlers and static destructors, which belong to the parent, and does
        // not flush stdio, hence the two calls before it. Only the low eight bits reach the
        // parent, so a return value of 256 would read as 0.
        _exit(status);
    }
    // read() sees the end of the pipe only when every write end is closed, this process's own
    // included.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid. The other way round, a child that fills the pipe would
    // wait for a reader while the parent waited for the child.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signaled = true;
        // The shell's convention: a child ended by SIGKILL, signal 9, gives 137. The signaled flag
        // tells this from a child that returned 137 itself.
        result.status = 128 + WTERMSIG(wstatus);
    }
    return result;
}

} // namespace

ChildResult run_in_child(const std::function<int()> &fn) {
    return run_forked(fn, false);
}
ChildResult run_as_nobody(const std::function<int()> &fn) {
    return run_forked(fn, true);
}

ChildResult run_with_file_size_limit(size_t bytes, const std::function<int()> &fn) {
    return run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        // Lowering the hard limit too keeps an unprivileged fn from raising the soft one again.
        // The limit applies to regular files, so the output captured through the pipe is not cut.
        limit.rlim_cur = limit.rlim_max = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        const int status = fn();
        std::fflush(stdout);
        return status;
    });
}

bool run_alone() {
    const testing::UnitTest *unit = testing::UnitTest::GetInstance();
    // This also ends the recursion: the process started below has a filter for one test, so the
    // same call there returns false and the body runs.
    if (unit->test_to_run_count() <= 1)
        return false;
    const testing::TestInfo *test = unit->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const std::string filter = "--gtest_filter=" + name;
    // The link names the running program itself, whatever the current folder or the first argument
    // was.
    gchar *program = g_file_read_link("/proc/self/exe", nullptr);
    const gchar *argv[] = {program, filter.c_str(), nullptr};
    gchar *out = nullptr;
    gchar *err = nullptr;
    gint wait_status = 0;
    GError *error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      &out, &err, &wait_status, &error);
    g_free(program);
    const std::string output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    if (!spawned) {
        ADD_FAILURE() << name << ": unable to start a process of its own: " << (error ? error->message : "?");
        // A failed start, a death by signal and a nonzero exit all become a failure of the test in
        // this process, the last two with the child's output.
        g_clear_error(&error);
    } else if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
        ADD_FAILURE() << name << " failed in a process of its own (wait status " << wait_status << "):\n" << output;
    }
    return true;
}

// The text goes to the shell as it is, so callers do their own quoting. Standard error is appended
// after all of standard output, not mixed in by time as in run_forked. When the shell cannot be
// started, the status stays -1 and the output holds the reason.
ChildResult run_command(const std::string &command) {
    ChildResult result;
    gchar *out = nullptr;
    gchar *err = nullptr;
    gint wait_status = 0;
    GError *error = nullptr;
    const gchar *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                      &wait_status, &error)) {
        result.output = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return result;
    }
    result.output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signaled = true;
        result.status = 128 + WTERMSIG(wait_status);
    }
    return result;
}

namespace {

std::string pkg_variable(const std::string &name) {
    std::string text = run_command("pkg-config --variable=" + name + " gdk-pixbuf-2.0").output;
    // pkg-config ends its answer with a newline, which would split the command line built from it.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool has_pixbuf_format(const char *wanted) {
    // Asking for the formats makes gdk-pixbuf read its module list if it has not yet, so the
    // module file variable must be set before this call.
    GSList *formats = gdk_pixbuf_get_formats();
    bool found = false;
    for (GSList *item = formats; item != nullptr && !found; item = item->next) {
        gchar *name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat *>(item->data));
        found = g_strcmp0(name, wanted) == 0;
        g_free(name);
    }
    // Frees only the list; the formats in it belong to gdk-pixbuf.
    g_slist_free(formats);
    return found;
}

} // namespace

std::string make_loader_module_file(const std::vector<std::string> &modules) {
    const std::string path = make_temp_dir("loaders") + "/loaders.cache";
    if (modules.empty()) {
        write_file(path, "# no loader modules\n");
        return path;
    }
    const std::string module_dir = pkg_variable("gdk_pixbuf_moduledir");
    std::string command = pkg_variable("gdk_pixbuf_query_loaders");
    // The module "tiff" adds <module_dir>/libpixbufloader-tiff.so as an argument; the query
    // program then describes just the files it is given.
    for (const std::string &module : modules)
        command += " " + module_dir + "/libpixbufloader-" + module + ".so";
    // run_command appends standard error to the output, which is written below as the module file,
    // so warnings have to be dropped here.
    const ChildResult result = run_command(command + " 2>/dev/null");
    // Success of the program alone is not enough: the output must describe at least one loader.
    if (result.status != 0 || result.output.find("libpixbufloader-") == std::string::npos)
        return "";
    write_file(path, result.output);
    return path;
}

ChildResult run_with_loaders(const std::vector<std::string> &modules, const std::function<int()> &fn) {
    // Made before the fork, so a failure is reported with status -1 and a message rather than as a
    // result of fn.
    const std::string module_file = make_loader_module_file(modules);
    if (module_file.empty()) {
        ChildResult failed;
        failed.output = "the loader module file could not be made";
        return failed;
    }
    return run_in_child([&]() {
        // Set in the child only, so the parent and its later tests keep their own loaders.
        g_setenv("GDK_PIXBUF_MODULE_FILE", module_file.c_str(), TRUE);
        // The icon loader is never among a test's sets: seeing it means the
        // machine's whole list was read already.
        if (has_pixbuf_format("ico"))
            return LOADERS_READ_BEFORE;
        return fn();
    });
}

namespace {
std::string existing_dir(const std::string &dir) {
    return g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR) ? dir : std::string();
}
} // namespace

std::string fixtures_dir() {
    return existing_dir(ORVANTELLO_FIXTURES_DIR);
}

std::string hostile_fixtures_dir() {
    return existing_dir(ORVANTELLO_HOSTILE_FIXTURES_DIR);
}

ScopedLocale::ScopedLocale(const char *name, int category) : category_(category) {
    // A null name only asks for the current setting. The answer is copied at once because the next
    // setlocale call may overwrite it.
    const char *old = setlocale(category, nullptr);
    saved_ = old ? old : "C";
    // An unknown locale leaves the category as it was and ok() false, so a test can skip on
    // machines without that locale.
    ok_ = setlocale(category, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    setlocale(category_, saved_.c_str());
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = g_getenv(name);
    // Remembered apart from the value, so that a variable that was set but empty comes back empty
    // and one that was unset is removed.
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    // A null value removes the variable for the lifetime of the object.
    if (value)
        g_setenv(name, value, TRUE);
    else
        g_unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        g_setenv(name_.c_str(), old_.c_str(), TRUE);
    else
        g_unsetenv(name_.c_str());
}

void start_private_display() {
    static bool started_once = false;
    if (started_once)
        return;
    // Set before the attempt, so a start that failed is not tried again: later calls return
    // quietly.
    started_once = true;
    std::string file = make_temp_dir("xvfb") + "/display";
    // Xvfb picks a free display and writes its number to descriptor 5 once it is ready. Its other
    // output goes to /dev/null because run_command reads until its pipes close, and a server
    // holding them open would block it.
    ChildResult started = run_command("Xvfb -terminate -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>" + file +
                                      " >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(started.status, 0);
    std::string number;
    // The newline shows that the number is complete; without that test a read in mid-write could
    // take "12" for "1". The file "99\n" ends up as DISPLAY=":99".
    ASSERT_TRUE(pump_until([&] {
        number = read_file(file);
        return !number.empty() && number.back() == '\n';
    }));
    number.pop_back();
    g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
    // A server started with -terminate ends a moment after its last client goes, so a
    // probe such as xprop, run before a window manager has connected, would take the
    // display down with it. The test process holds one connection until it ends.
    ASSERT_TRUE(hold_display(":" + number)) << "cannot connect to the private display :" << number;
}

} // namespace orvtest
