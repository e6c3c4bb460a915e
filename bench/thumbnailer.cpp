// The library starts orvantello-video-thumbnailer once per video it shows, so
// the whole process counts: start-up, GStreamer's set-up, decoding and the PNG.
// The reference is gst-launch-1.0 writing the first frame of the same file to a
// PNG file through the same decoder and converter, timed in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Generates one 1080p clip in a temporary directory, then has each iteration run the reference
// pipeline and the thumbnailer on it, one after the other, as child processes. Both go through
// run(), which spawns a program and waits for its exit, so a timing spans the child's whole life.
// Only the thumbnailer's time is reported as the iteration's time; the reference enters through
// the `ratio` counter. A missing program or a failed child ends the benchmark with an error
// instead of a figure. The children inherit this process's environment through `environ`.
extern char **environ;

namespace {

// Runs argv with standard output into `out`; returns the exit status, or -1.
int run(const std::vector<std::string> &args, const std::string &out) {
    std::vector<char *> argv;
    for (const auto &arg : args) {
        // The pointers refer to the strings in `args`, which outlive the call; posix_spawn does
        // not write to them.
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child only. O_TRUNC makes each run start from an empty file; standard error is
    // left alone.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path; find_program supplies one for
    // gst-launch-1.0.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // A child killed by a signal has no exit status and counts as -1, so a crash is not taken for
    // success.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Works from the running executable's own location, so the result does not depend on the current
// directory.
std::string thumbnailer_path() {
    // build-*/bench/bench-thumbnailer -> build-*/thumbnailer/orvantello-video-thumbnailer
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    gchar *bench_dir = g_path_get_dirname(self);
    gchar *build_dir = g_path_get_dirname(bench_dir);
    std::string path = std::string(build_dir) + "/thumbnailer/orvantello-video-thumbnailer";
    g_free(build_dir);
    g_free(bench_dir);
    g_free(self);
    return path;
}

// Returns an empty string when the program is not in PATH, which the caller tests for.
std::string find_program(const char *name) {
    gchar *found = g_find_program_in_path(name);
    std::string path = found ? found : "";
    g_free(found);
    return path;
}

void BM_Thumbnailer1080p(benchmark::State &state) {
    const std::string thumbnailer = thumbnailer_path();
    const std::string launch = find_program("gst-launch-1.0");
    if (launch.empty() || !g_file_test(thumbnailer.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
        state.SkipWithError("gst-launch-1.0 or the thumbnailer is missing");
        return;
    }
    gchar *dir = g_dir_make_tmp("orvantello-bench-XXXXXX", nullptr);
    const std::string video = std::string(dir) + "/clip.avi";
    const std::string ours_png = std::string(dir) + "/ours.png";
    const std::string reference_png = std::string(dir) + "/reference.png";
    // The clip ends after 30 frames, which lets gst-launch exit by itself. No shell is involved,
    // so each "!" is passed as an ordinary argument.
    if (run({launch, "-q", "videotestsrc", "num-buffers=30", "!", "video/x-raw,width=1920,height=1080", "!", "jpegenc",
             "!", "avimux", "!", "filesink", "location=" + video},
            "/dev/null") != 0) {
        state.SkipWithError("cannot make the test video");
        return;
    }
    // With snapshot=true, pngenc ends the stream after the first frame, so the rest of the clip is
    // not encoded. The pipeline writes its PNG through filesink, whereas the thumbnailer's
    // standard output is captured into ours_png.
    const std::vector<std::string> reference = {launch,
                                                "-q",
                                                "filesrc",
                                                "location=" + video,
                                                "!",
                                                "decodebin",
                                                "!",
                                                "videoconvert",
                                                "!",
                                                "video/x-raw,format=RGBA",
                                                "!",
                                                "pngenc",
                                                "snapshot=true",
                                                "!",
                                                "filesink",
                                                "location=" + reference_png};
    const std::vector<std::string> ours = {thumbnailer, video};

    using clock = std::chrono::steady_clock;
    double ours_total = 0;
    double reference_total = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const int reference_status = run(reference, "/dev/null");
        const auto t1 = clock::now();
        const int ours_status = run(ours, ours_png);
        const auto t2 = clock::now();
        // Leaves before the totals are updated, so a failed run does not count in the ratio.
        if (reference_status != 0 || ours_status != 0) {
            state.SkipWithError("a run failed");
            break;
        }
        const double ours_seconds = std::chrono::duration<double>(t2 - t1).count();
        reference_total += std::chrono::duration<double>(t1 - t0).count();
        ours_total += ours_seconds;
        // Manual time keeps the reference run, which shares this iteration, out of the reported
        // figure.
        state.SetIterationTime(ours_seconds);
    }
    // Stays zero if the very first iteration failed; the check avoids dividing by it. Totals of
    // 0.9 s and 1.2 s would give a ratio of 0.75.
    if (reference_total > 0) {
        state.counters["ratio"] = ours_total / reference_total;
    }
    state.SetLabel("reference: gst-launch-1.0 decodebin ! videoconvert ! pngenc snapshot=true, same 1080p MJPEG AVI");
    // g_rmdir removes only an empty directory, so the files go first. This also runs after a
    // failed iteration.
    g_unlink(video.c_str());
    g_unlink(ours_png.c_str());
    g_unlink(reference_png.c_str());
    g_rmdir(dir);
    g_free(dir);
}

BENCHMARK(BM_Thumbnailer1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
