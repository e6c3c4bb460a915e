/*
 * Finds text in photos by running the tesseract program on a prepared copy. analyze turns the
 * photo upright, scales it, makes it grey with stretched contrast, writes it to a temporary PNG
 * and runs tesseract on that file, in thorough mode with several page modes, of which the best run
 * is kept. The lines of that run become results placed as fractions of the prepared picture. The
 * descriptor itself keeps only the folder for temporary files; the language is looked up anew for
 * each photo, so a change made in the settings widget takes effect without a restart.
 */
#include "TesseractOcr.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AppDirs.h"
#include "Debug.h"
#include "PluginCommon.h"

namespace orvocr {

namespace {

constexpr const char LOG_PREFIX[] = "orvantello-ocr";

using orvplugin::strip;

// The prepared image's file: made exclusively in the private folder, without
// following links, mode 0600; deleted (only the file made here) when it goes.
class OcrImageFile {
public:
    // A copy would close the same descriptor and delete the same file twice.
    OcrImageFile(const OcrImageFile &) = delete;
    OcrImageFile &operator=(const OcrImageFile &) = delete;

    // Throws OcrError when no file can be made in the folder.
    explicit OcrImageFile(const std::string &dir) {
        // Only a name already taken is worth another try; any other error would meet the next name
        // as well and is thrown at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Keeps the low 32 bits of the microseconds, which repeat after about 71 minutes. That
            // is harmless, as O_EXCL and not the name guarantees a new file.
            const uint32_t now = static_cast<uint32_t>(g_get_real_time());
            gchar *name = g_strdup_printf("orvantello-ocr-%u-%u.png", now, g_random_int());
            std::string path = dir + "/" + name;
            g_free(name);
            // O_CLOEXEC keeps the descriptor out of the tesseract process, which opens the file by
            // its path.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fd_ = fd;
                path_ = std::move(path);
                return;
            }
            if (errno != EEXIST)
                throw OcrError(OcrError::FAILED,
                               Glib::ustring::compose("Unable to create %1: %2", path, g_strerror(errno)));
        }
        throw OcrError(OcrError::FAILED, "Unable to create a temporary OCR image file");
    }

    ~OcrImageFile() {
        // The path still names the file made here unless something replaced it.
        struct stat made {
        }, there{};
        // The same device and inode mean the same file. lstat looks at a link itself and not at
        // its target, and the descriptor is still open, so the inode number cannot have been given
        // to another file meanwhile.
        if (fstat(fd_, &made) == 0 && lstat(path_.c_str(), &there) == 0 && made.st_dev == there.st_dev &&
            made.st_ino == there.st_ino)
            g_unlink(path_.c_str());
        ::close(fd_);
    }

    const std::string &path() const { return path_; }

    // The image as PNG at compression level 9 through the descriptor.
    void write_png(const Glib::RefPtr<Gdk::Pixbuf> &image) {
        GError *error = nullptr;
        const char *keys[] = {"compression", nullptr};
        const char *values[] = {"9", nullptr};
        const gboolean saved = gdk_pixbuf_save_to_callbackv(
            image->gobj(),
            [](const gchar *buf, gsize count, GError **err, gpointer data) -> gboolean {
                const int fd = *static_cast<int *>(data);
                // write may take fewer bytes than offered: if it takes 5000 of 8192, the next turn
                // goes on at byte 5000 with 3192 left. A call interrupted by a signal is simply
                // repeated.
                while (count > 0) {
                    const ssize_t written = ::write(fd, buf, count);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0) {
                        g_set_error(err, G_FILE_ERROR, g_file_error_from_errno(errno), "%s", g_strerror(errno));
                        return FALSE;
                    }
                    buf += written;
                    count -= static_cast<gsize>(written);
                }
                return TRUE;
            },
            &fd_, "png", const_cast<char **>(keys), const_cast<char **>(values), &error);
        // Takes over the error and throws it as a C++ exception; the file is then deleted as the
        // object in analyze is unwound.
        if (!saved)
            Glib::Error::throw_exception(error);
    }

private:
    // Never -1 when the destructor runs: a constructor that throws is not followed by its
    // destructor.
    int fd_ = -1;
    std::string path_;
};

} // namespace

// ---- image preparation ----

Glib::RefPtr<Gdk::Pixbuf> apply_orientation(const Glib::RefPtr<Gdk::Pixbuf> &source, int orientation) {
    // Returns the source itself for a null image, for 1 and for unknown values, and also when a
    // turn or flip yields no image, so a picture that came in is never lost here.
    if (!source)
        return source;
    Glib::RefPtr<Gdk::Pixbuf> result;
    switch (orientation) {
    case 2:
        result = source->flip(true);
        break;
    case 3:
        result = source->rotate_simple(Gdk::PIXBUF_ROTATE_UPSIDEDOWN);
        break;
    case 4:
        result = source->flip(false);
        break;
    // A clockwise turn followed by a left-right flip swaps the axes: the pixel at (x, y) lands at
    // (y, x).
    case 5:
        if (Glib::RefPtr<Gdk::Pixbuf> turned = source->rotate_simple(Gdk::PIXBUF_ROTATE_CLOCKWISE))
            result = turned->flip(true);
        break;
    case 6:
        result = source->rotate_simple(Gdk::PIXBUF_ROTATE_CLOCKWISE);
        break;
    // The mirror along the other diagonal: in a picture of w by h, (x, y) lands at (h-1-y, w-1-x).
    case 7:
        if (Glib::RefPtr<Gdk::Pixbuf> turned = source->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE))
            result = turned->flip(true);
        break;
    case 8:
        result = source->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE);
        break;
    default:
        return source;
    }
    return result ? result : source;
}

// The longer side alone picks the factor, so the proportions stay. 8000x6000 becomes 4000x3000,
// 500x300 becomes 1500x900, 1000x700 becomes 2000x1400, and a longer side from 1200 to 4000 is
// left as it is.
void ocr_scaled_size(int width, int height, int &new_width, int &new_height) {
    const int longer = std::max(width, height);
    if (longer > 4000) {
        // For 20000x3 the factor is 0.2 and the short side would come to 0.6, which truncates to 0
        // and is raised to 1.
        const double s = 4000.0 / longer;
        // A side far shorter than the other would truncate to 0, of which no
        // image can be made: every side keeps at least one pixel.
        new_width = std::max(1, static_cast<int>(width * s));
        new_height = std::max(1, static_cast<int>(height * s));
    } else if (longer <= 599) {
        new_width = width * 3;
        new_height = height * 3;
    } else if (longer <= 1199) {
        new_width = width * 2;
        new_height = height * 2;
    } else {
        new_width = width;
        new_height = height;
    }
}

// May return the source itself and not a copy, which is fine as long as the next step writes into
// a new image.
Glib::RefPtr<Gdk::Pixbuf> scale_for_ocr(const Glib::RefPtr<Gdk::Pixbuf> &source) {
    int new_width = 0, new_height = 0;
    ocr_scaled_size(source->get_width(), source->get_height(), new_width, new_height);
    if (new_width == source->get_width() && new_height == source->get_height())
        return source;
    return source->scale_simple(new_width, new_height, Gdk::INTERP_BILINEAR);
}

// Works in two passes: the first stores the grey values and counts them in a histogram, the second
// maps the range between a low and a high mark onto 0 to 255. The source is not changed, and the
// result has three equal channels without alpha.
Glib::RefPtr<Gdk::Pixbuf> grayscale_with_contrast(const Glib::RefPtr<Gdk::Pixbuf> &source) {
    const int width = source->get_width();
    const int height = source->get_height();
    const int channels = source->get_n_channels();
    const int stride = source->get_rowstride();
    const bool alpha = source->get_has_alpha() && channels >= 4;
    const guint8 *pixels = source->get_pixels();

    std::vector<guint8> grey(static_cast<size_t>(width) * height);
    int histogram[256] = {};
    int smallest = 255, largest = 0;
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so each one is found by the stride and not by width times channels.
        const guint8 *row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8 *p = row + static_cast<size_t>(x) * channels;
            // The weights add up to 1000, so white stays 255. The colour (200, 100, 50) gives
            // 124200 / 1000 = 124.
            int g = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
            // Lays the pixel over white, so a transparent background does not turn into black: a
            // black pixel with alpha 128 becomes 255 * 127 / 255 = 127, a fully transparent one
            // 255.
            if (alpha)
                g = (g * p[3] + 255 * (255 - p[3])) / 255;
            g = std::clamp(g, 0, 255);
            grey[static_cast<size_t>(y) * width + x] = static_cast<guint8>(g);
            ++histogram[g];
            smallest = std::min(smallest, g);
            largest = std::max(largest, g);
        }
    }

    // Half a percent of the pixels at either end, so that a few stray dots do not set the range:
    // 4000 pixels for 1000x800. Below 200 pixels this is 0, both loops stop at their first bin,
    // and the marks stay at 0 and 255.
    const int clip = (width * height) / 200;
    int low = 0;
    for (int bin = 0, sum = 0; bin < 256; ++bin) {
        sum += histogram[bin];
        if (sum >= clip) {
            low = bin;
            break;
        }
    }
    int high = 255;
    for (int bin = 255, sum = 0; bin >= 0; --bin) {
        sum += histogram[bin];
        if (sum >= clip) {
            high = bin;
            break;
        }
    }
    // Happens when nearly all pixels share one shade. With black letters on 0.3 percent of a white
    // page both marks land on 255, and the true extremes 0 and 255 bring the letters back into the
    // range.
    if (high - low <= 15) {
        low = smallest;
        high = largest;
    }
    int range = high - low;
    // An almost even picture would only have its noise blown up, so the mapping becomes g * 255 /
    // 255 and the greys stay as they are. It also rules out a division by zero for a single shade.
    if (range <= 7) {
        low = 0;
        range = 255;
    }

    Glib::RefPtr<Gdk::Pixbuf> result = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    guint8 *out = result->get_pixels();
    const int out_stride = result->get_rowstride();
    for (int y = 0; y < height; ++y) {
        guint8 *row = out + static_cast<size_t>(y) * out_stride;
        for (int x = 0; x < width; ++x) {
            const int g = grey[static_cast<size_t>(y) * width + x];
            // With low 50 and range 150, grey 125 becomes 75 * 255 / 150 = 127. Greys outside the
            // marks fall below 0 or above 255 and are clamped.
            const guint8 v = static_cast<guint8>(std::clamp((g - low) * 255 / range, 0, 255));
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
    }
    return result;
}

// ---- settings and results ----

std::string get_language(const std::shared_ptr<VespHostInterface> &host) {
    // The host's setting comes before the environment variable, and "eng" is last. A value of
    // blanks counts as not set, so the result is never empty. A null host skips the first step.
    if (host) {
        const std::optional<std::string> setting = host->get_config_string(LANGUAGE_KEY, std::nullopt);
        if (setting) {
            const std::string stripped = strip(*setting);
            if (!stripped.empty())
                return stripped;
        }
    }
    if (const char *env = g_getenv(LANGUAGE_ENV)) {
        const std::string stripped = strip(env);
        if (!stripped.empty())
            return stripped;
    }
    return "eng";
}

// The text is all non-empty lines joined by newlines. The confidence is the plain mean over lines,
// whatever their length, and is always written, as 0 when no line counts.
std::string join_lines(const OcrLines &lines, double &confidence) {
    std::string text;
    double sum = 0.0;
    int counted = 0;
    bool first = true;
    for (const std::shared_ptr<OcrLine> &line : lines) {
        if (!line || line->text.empty())
            continue;
        if (!first)
            text += "\n";
        text += line->text;
        first = false;
        // Lines of zero or negative confidence keep their text but stay out of the mean: 90, 0 and
        // 70 give 80.
        if (line->confidence > 0) {
            sum += line->confidence;
            ++counted;
        }
    }
    confidence = counted > 0 ? sum / counted : 0.0;
    return strip(text);
}

// Any text beats none. Beyond that, more than 4 points of confidence win outright, and within 4
// points either way the candidate must be clearly longer. Otherwise the earlier run stays.
bool is_better_result(const std::string &candidate_text, double candidate_confidence, const std::string &best_text,
                      double best_confidence) {
    if (candidate_text.empty())
        return false;
    if (best_text.empty())
        return true;
    if (candidate_confidence > best_confidence + 4)
        return true;
    // Against a best of 60 with 10 bytes, a candidate at 57 needs at least 16 bytes, as it must
    // exceed 30 / 2 = 15. At 55 it loses whatever its length. Sizes are bytes, not characters.
    if (candidate_confidence + 4 >= best_confidence)
        return candidate_text.size() > (3 * best_text.size()) / 2;
    return false;
}

// Blocks until tesseract exits. A missing program, a failed start and a bad exit all return a run
// that is not marked as succeeded and carries no parsed lines.
TesseractRun run_tesseract(const std::string &image_path, const std::string &language, const std::string &psm) {
    TesseractRun run;
    const std::optional<std::string> program = orvplugin::find_program("tesseract");
    if (!program) {
        LOG_DEBUG("Unable to run tesseract: %s", "tesseract not found in the search path");
        return run;
    }
    std::vector<std::string> args = {*program, image_path, "stdout", "-l",    language, "--oem",
                                     "1",      "--psm",    psm,      "--dpi", "300",    "tsv"};
    // These pointers lead into the strings of args, which must not be changed or resized before
    // the spawn. No shell is involved, so blanks in the path or the language need no quoting.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    gchar *out = nullptr;
    gchar *err = nullptr;
    gint status = 0;
    GError *error = nullptr;
    // Standard error is captured only to be thrown away. The status is a wait status and has to be
    // taken apart with the macros below; a true return says only that the program was started and
    // collected.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
        LOG_DEBUG("Unable to run tesseract: %s", error->message);
        g_error_free(error);
        return run;
    }
    const std::string output = out ? out : "";
    g_free(out);
    g_free(err);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LOG_DEBUG("Tesseract exited with status %d for %s", status, image_path.c_str());
        return run;
    }
    // Set apart from lines, because analyze has to tell a run that went through from one that
    // failed, whatever the parser returns.
    run.succeeded = true;
    run.lines = parse_tsv(output);
    return run;
}

// An empty field removes the key rather than storing an empty text, so get_language falls back to
// the environment variable or "eng".
void save_language(const std::shared_ptr<VespHostInterface> &host, Gtk::Entry &entry) {
    const std::string text = strip(entry.get_text());
    if (text.empty())
        host->unset_config_key(LANGUAGE_KEY);
    else
        host->set_config_string(LANGUAGE_KEY, text);
}

// ---- the descriptor ----

std::shared_ptr<TesseractOcrDescriptor> TesseractOcrDescriptor::create() {
    return create_in(AppDirs::get_temp_dir()->get_path());
}

// Lets the caller choose the folder for the temporary images; create passes the application's own.
std::shared_ptr<TesseractOcrDescriptor> TesseractOcrDescriptor::create_in(const std::string &temp_dir) {
    return std::shared_ptr<TesseractOcrDescriptor>(new TesseractOcrDescriptor(temp_dir));
}

TesseractOcrDescriptor::TesseractOcrDescriptor(std::string temp_dir)
    : ModulePluggable(PLUGGABLE_ID, "Tesseract OCR", "Recognize text in photos with the local Tesseract executable."),
      temp_dir_(std::move(temp_dir)) {}

VespMediaAnalysisCapabilities TesseractOcrDescriptor::get_capabilities() {
    return VespMediaAnalysisCapabilities::OCR;
}

bool TesseractOcrDescriptor::supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) {
    CHECK_OR_RETURN_VAL(item, false);
    if (item->get_is_video())
        return false;
    // Searched on every call, so installing or removing the program is noticed without a restart.
    return orvplugin::find_program("tesseract").has_value();
}

Glib::RefPtr<Gdk::Pixbuf>
TesseractOcrDescriptor::prepare_image(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) {
    const std::string path = item->get_file()->get_path();
    Glib::RefPtr<Gdk::Pixbuf> image;
    // The file error has to be caught first, since it is also a Glib::Error. It is thrown on to
    // the caller, while a file that can be read but not decoded returns an empty image, which
    // analyze reports as "No image data".
    try {
        image = Gdk::Pixbuf::create_from_file(path);
    } catch (const Glib::FileError &err) {
        // A file that cannot be read at all is a failure, not an image without text.
        LOG_WARNING("Unable to decode %s for OCR: %s", path.c_str(), err.what().c_str());
        throw;
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to decode %s for OCR: %s", path.c_str(), err.what().c_str());
        return {};
    }
    if (!image)
        return {};
    // Turned before anything else, as tesseract should see upright letters and the places of its
    // lines are later measured on this picture.
    image = apply_orientation(image, item->get_orientation());
    image = scale_for_ocr(image);
    return grayscale_with_contrast(image);
}

// Returns an empty list when cancelled, when there is no image data and when no text is found;
// throws when the photo cannot be read, the temporary image cannot be written or every run fails.
VespMediaAnalysisResults TesseractOcrDescriptor::analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                                         const std::shared_ptr<VespMediaAnalysisHostInterface> &host) {
    CHECK_OR_RETURN_VAL(item, VespMediaAnalysisResults());
    CHECK_OR_RETURN_VAL(host, VespMediaAnalysisResults());
    if (host->is_cancelled())
        return {};
    std::string language = get_language(host);
    if (language.empty())
        language = "eng";
    host->report_progress("Preparing image", 0.05);

    Glib::RefPtr<Gdk::Pixbuf> image = prepare_image(item);
    if (!image) {
        host->report_progress("No image data", 1.0);
        return {};
    }

    // Deleted on every way out from here.
    OcrImageFile file(temp_dir_);
    file.write_png(image);
    if (host->is_cancelled())
        return {};

    std::optional<OcrLines> best_lines;
    std::string best_text;
    double best_confidence = 0.0;
    bool any_run_succeeded = false;
    // A cancel is noticed only between runs, as run_tesseract cannot be interrupted. The progress
    // goes 0.2, 0.4, 0.6 and so on.
    for (size_t i = 0; i < PSM_MODES.size(); ++i) {
        if (host->is_cancelled())
            return {};
        host->report_progress("Recognizing text", 0.2 + 0.2 * static_cast<double>(i));
        TesseractRun run = run_tesseract(file.path(), language, PSM_MODES[i]);
        any_run_succeeded = any_run_succeeded || run.succeeded;
        // A run without lines does not end a thorough search: another page mode may still work.
        if (!run.lines) {
            if (item->get_thorough())
                continue;
            break;
        }
        double confidence = 0.0;
        const std::string text = join_lines(*run.lines, confidence);
        LOG_DEBUG("Tesseract PSM %s: %.1f%% confidence, %d lines", PSM_MODES[i].c_str(), confidence,
                  static_cast<int>(run.lines->size()));
        if (is_better_result(text, confidence, best_text, best_confidence)) {
            // Moved out, so run.lines must not be used below this point.
            best_lines = std::move(run.lines);
            best_text = text;
            best_confidence = confidence;
        }
        // Without the thorough flag the first mode is the only one tried. With it the search goes
        // on until a text reaches GOOD_ENOUGH_CONFIDENCE or the modes run out.
        if (!item->get_thorough())
            break;
        if (!best_text.empty() && best_confidence >= GOOD_ENOUGH_CONFIDENCE)
            break;
    }
    // Comes before the failure check, so a cancelled analysis ends quietly and not with an
    // exception.
    if (host->is_cancelled())
        return {};
    // A recognition that never ran to its end is a failure: an empty answer would
    // replace the photo's stored lines with none.
    if (!any_run_succeeded)
        throw OcrError(OcrError::FAILED, Glib::ustring::compose("tesseract failed on %1", file.path()));
    if (!best_lines || best_text.empty()) {
        host->report_progress("No text found", 1.0);
        return {};
    }

    // Sizes of the prepared picture, the one tesseract saw. A line at x 300 in a width of 1200
    // gives 0.25, a fraction that holds for the upright photo at any scale.
    const double w = image->get_width();
    const double h = image->get_height();
    VespMediaAnalysisResults results;
    for (const std::shared_ptr<OcrLine> &line : *best_lines) {
        if (line->text.empty())
            continue;
        // Confidence goes from percent to a fraction, 87 to 0.87. The language is the one asked
        // for, not one detected in the text.
        std::shared_ptr<VespMediaAnalysisResult> result = VespMediaAnalysisResult::text_block(
            line->text.c_str(), language, line->confidence / 100.0, w < 1 ? 0 : line->x / w, h < 1 ? 0 : line->y / h,
            w < 1 ? 0 : line->width / w, h < 1 ? 0 : line->height / h);
        if (result)
            results.push_back(result);
    }
    host->report_progress("Text recognized", 1.0);
    return results;
}

// The box is not managed, so it is the caller's to place or delete; its children are managed and
// go with it. There is no save button: every change is written by the handlers at the end.
Gtk::Widget *TesseractOcrDescriptor::create_settings_widget(const std::shared_ptr<VespHostInterface> &host) {
    CHECK_OR_RETURN_VAL(host, nullptr);
    Gtk::VBox *box = new Gtk::VBox(false, 6);
    box->set_border_width(12);

    Gtk::Label *label = Gtk::manage(new Gtk::Label("Tesseract language:"));
    label->set_alignment(0, 0.5);
    box->pack_start(*label, false, false, 0);

    Gtk::Entry *entry = Gtk::manage(new Gtk::Entry());
    const std::optional<std::string> setting = host->get_config_string(LANGUAGE_KEY, std::nullopt);
    const std::string shown = setting ? strip(*setting) : std::string();
    // Shows "eng" when nothing is set. The environment variable is not shown, though get_language
    // would use it.
    entry->set_text(shown.empty() ? "eng" : shown);
    entry->set_tooltip_text("Language code, for example eng, deu, or eng+deu.");
    box->pack_start(*entry, false, false, 0);

    Gtk::Label *note = Gtk::manage(new Gtk::Label("Changes apply to the next OCR run."));
    note->set_alignment(0, 0.5);
    box->pack_start(*note, false, false, 0);

    Gtk::CheckButton *auto_import =
        Gtk::manage(new Gtk::CheckButton("Automatically recognize text when photos are imported", true));
    // Set before the handler is connected, so building the widget does not write the setting.
    auto_import->set_active(host->get_config_bool(AUTO_IMPORT_KEY, false));
    box->pack_start(*auto_import, false, false, 6);

    Gtk::Label *hint =
        Gtk::manage(new Gtk::Label("Automatic OCR runs once per photo in the background at low priority."));
    hint->set_alignment(0, 0.5);
    hint->set_line_wrap(true);
    box->pack_start(*hint, false, false, 0);

    // The handlers hold the host by shared pointer, which keeps it alive as long as the widgets.
    // The widget pointers stay valid because each handler is tied to a signal of that same widget.
    auto_import->signal_toggled().connect(
        [host, auto_import]() { host->set_config_bool(AUTO_IMPORT_KEY, auto_import->get_active()); });
    entry->signal_activate().connect([host, entry]() { save_language(host, *entry); });
    // Catches a text that was typed without pressing Enter. Returning false lets the event go on
    // to other handlers.
    entry->signal_focus_out_event().connect([host, entry](GdkEventFocus *) {
        save_language(host, *entry);
        return false;
    });

    box->show_all();
    return box;
}

} // namespace orvocr
