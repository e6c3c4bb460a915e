// Helpers of the export suites: a library of photos over files the test makes
// (names and folders chosen by the test), an export run with recorded callbacks,
// fake outside programs first on PATH that record their argument vectors, and the
// pixels of an image file.
#pragma once

#include <gdkmm/pixbuf.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopIntegration.h"
#include "Exporter.h"
#include "Photo.h"
#include "commands/CommandTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestSupport.h"

namespace exporttest {

// What an export reported through its callbacks.
struct Recorded {
    int completions = 0;
    bool completed_before_return = false;
    std::vector<std::string> exported;               // paths, in order
    std::vector<std::string> questions;              // base names asked about
    std::vector<std::pair<std::string, int>> errors; // failed path and items remaining
    std::vector<std::pair<uint64_t, uint64_t>> progress;
};

inline mode_t mode_of(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The mean colour of an image file as 0xRRGGBB, rounded to a multiple of 16 per
// channel, so that JPEG noise does not count.
inline unsigned colour_of(const std::string &path) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create_from_file(path);
    uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < pixbuf->get_height(); y++) {
        const guint8 *row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        for (int x = 0; x < pixbuf->get_width(); x++)
            for (int c = 0; c < 3; c++)
                sum[c] += row[x * pixbuf->get_n_channels() + c];
    }
    const uint64_t n = static_cast<uint64_t>(pixbuf->get_width()) * pixbuf->get_height();
    unsigned colour = 0;
    for (int c = 0; c < 3; c++)
        colour = (colour << 8) | static_cast<unsigned>(((sum[c] / n + 8) / 16) * 16 & 0xff);
    return colour;
}

// A program first on PATH that appends its arguments (one line, separated by
// "|") to a log, and prints `output`.
class FakePrograms {
public:
    // With system_path false, PATH holds the fakes' folder alone (and /bin for
    // their shell): a system without the real programs.
    explicit FakePrograms(bool system_path = true)
        : dir_(orvtest::make_temp_dir("fake-bin")), path_env_("PATH", search_path(dir_, system_path).c_str()) {}
    ~FakePrograms() = default;

    void add(const std::string &name, const std::string &output = "") {
        const std::string script = dir_ + "/" + name;
        orvtest::write_file(dir_ + "/" + name + ".out", output);
        orvtest::write_file(script, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                    "line=\"$0\"\n"
                                    "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                    "echo \"$line\" >> '" +
                                        log() +
                                        "'\n"
                                        "cat '" +
                                        script + ".out'\n");
        chmod(script.c_str(), 0755);
    }
    std::string log() const { return dir_ + "/calls.log"; }
    // Each call's program base name and arguments, "name|arg|arg".
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        if (!g_file_test(log().c_str(), G_FILE_TEST_EXISTS))
            return lines;
        std::string text = orvtest::read_file(log());
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            // The program's own path is its base name here.
            const size_t bar = line.find('|');
            const std::string program = line.substr(0, bar);
            line = program.substr(program.rfind('/') + 1) + (bar == std::string::npos ? "" : line.substr(bar));
            lines.push_back(line);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    bool wait_calls(size_t n) const {
        return orvtest::pump_until([&] { return calls().size() >= n; });
    }

private:
    static std::string search_path(const std::string &dir, bool system_path) {
        const char *old = g_getenv("PATH");
        return dir + ":" + (system_path && old ? std::string(old) : std::string("/nonexistent"));
    }

    std::string dir_;
    orvtest::ScopedEnv path_env_;
};

// The visible dialog of type T, or null.
template <class T> T *visible() {
    T *found = nullptr;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
        if (auto *dialog = dynamic_cast<T *>(base); dialog && dialog->get_visible())
            found = dialog;
    }
    g_list_free(toplevels);
    return found;
}

// Answers every message dialog that shows, each once, with the response, until
// it goes out of scope; keeps what the first one showed and counts them.
class DialogAnswerer {
public:
    explicit DialogAnswerer(int response) : response_(response) {
        source_ = g_timeout_add(10, &DialogAnswerer::tick, this);
    }
    ~DialogAnswerer() { g_source_remove(source_); }
    DialogAnswerer(const DialogAnswerer &) = delete;
    DialogAnswerer &operator=(const DialogAnswerer &) = delete;

    int count() const { return static_cast<int>(seen_.size()); }
    const orvtest::SeenDialog &first() const { return seen_.front(); }
    // Every dialog answered, in the order they were answered.
    const std::vector<orvtest::SeenDialog> &seen() const { return seen_; }

private:
    static gboolean tick(gpointer data) {
        auto *self = static_cast<DialogAnswerer *>(data);
        GtkWidget *dialog = orvtest::find_visible_message_dialog();
        if (dialog != nullptr && g_object_get_data(G_OBJECT(dialog), "orvtest-answered") == nullptr) {
            g_object_set_data(G_OBJECT(dialog), "orvtest-answered", self);
            self->seen_.push_back(orvtest::read_dialog(dialog));
            gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
        }
        return TRUE;
    }

    int response_;
    unsigned source_ = 0;
    std::vector<orvtest::SeenDialog> seen_;
};

class ExportTest : public commandtest::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        DesktopIntegration::init();
    }
    void TearDown() override {
        DesktopIntegration::terminate();
        CommandTest::TearDown();
    }

    // A folder of the test (made when missing).
    std::string folder(const std::string &name) {
        const std::string dir = path(name);
        g_mkdir_with_parents(dir.c_str(), 0755);
        return dir;
    }

    // Library photos over new JPEG files at the paths (relative to the test's
    // folder), each of its own colour.
    std::vector<std::shared_ptr<LibraryPhoto>> library(const std::vector<std::string> &names,
                                                       const std::vector<guint32> &colours = {}) {
        std::vector<PhotoRow> rows;
        for (size_t i = 0; i < names.size(); i++) {
            const std::string file = path(names[i]);
            gchar *dir = g_path_get_dirname(file.c_str());
            g_mkdir_with_parents(dir, 0755);
            g_free(dir);
            const guint32 colour = i < colours.size() ? colours[i] : 0x204080 + 0x101010 * static_cast<guint32>(i);
            orvtest::make_image_file(file, 32, 24, "jpeg", colour);
            rows.push_back(add_row(file));
        }
        start();
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const PhotoRow &row : rows)
            photos.push_back(photo_of(row));
        return photos;
    }

    static MediaSourceList media_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
        return MediaSourceList(photos.begin(), photos.end());
    }

    // Runs the export with recorded callbacks until its completion. The overwrite
    // answers are taken in order (NO once they run out); the error callback goes on
    // while `go_on` says so; the monitor stops at the call number `stop_at` (from 1).
    Recorded run(const std::shared_ptr<Exporter> &exporter, std::vector<ExporterOverwrite> answers = {},
                 bool go_on = true, int stop_at = 0) {
        auto recorded = std::make_shared<Recorded>();
        auto answers_left = std::make_shared<std::vector<ExporterOverwrite>>(std::move(answers));
        bool returned = false;
        exporter->export_files(
            [recorded, &returned](Exporter &done) {
                recorded->completions++;
                recorded->completed_before_return = !returned;
                for (const auto &file : done.get_exported_files())
                    recorded->exported.push_back(file->get_path());
            },
            [recorded, go_on](Exporter &, const Glib::RefPtr<Gio::File> &dest, int remaining, const Glib::Error &) {
                recorded->errors.emplace_back(dest->get_path(), remaining);
                return go_on;
            },
            [recorded, answers_left](Exporter &, const Glib::RefPtr<Gio::File> &dest) {
                recorded->questions.push_back(dest->get_basename());
                if (answers_left->empty())
                    return ExporterOverwrite::NO;
                ExporterOverwrite answer = answers_left->front();
                answers_left->erase(answers_left->begin());
                return answer;
            },
            {},
            [recorded, stop_at](uint64_t current, uint64_t total) {
                recorded->progress.emplace_back(current, total);
                return stop_at == 0 || static_cast<int>(recorded->progress.size()) < stop_at;
            });
        returned = true;
        EXPECT_TRUE(orvtest::pump_until([&] { return recorded->completions > 0; }));
        // Nothing may report a second completion later.
        orvtest::pump_for(std::chrono::milliseconds(50));
        return *recorded;
    }
};

} // namespace exporttest
