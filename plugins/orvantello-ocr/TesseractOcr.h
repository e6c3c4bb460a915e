// The OCR analyser: a grey, contrast-stretched, upright copy of the photo in a
// private PNG file, tesseract run on it in one to three page-segmentation modes,
// and one text block for each line of the better run.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginCommon.h"
#include "TesseractTsv.h"
#include "plugins/AnalysisInterfaces.h"
#include "util/Error.h"

namespace Gtk {
class Entry;
}

namespace orvocr {

ORV_ERROR_DOMAIN(OcrError, "orvantello-ocr-error-quark", FAILED);

inline constexpr const char PLUGGABLE_ID[] = "org.mivo.orvantello.ocr.tesseract";
inline constexpr const char LANGUAGE_KEY[] = "language";
inline constexpr const char AUTO_IMPORT_KEY[] = "auto_import";
inline constexpr const char LANGUAGE_ENV[] = "ORVANTELLO_OCR_LANG";

// The page-segmentation modes, in the order they are tried.
inline const std::vector<std::string> PSM_MODES = {"3", "6", "11"};
// A thorough analysis stops at the first run this confident.
inline constexpr double GOOD_ENOUGH_CONFIDENCE = 65.0;

// The outcome of one tesseract run.
struct TesseractRun {
    // The program ended normally with status 0.
    bool succeeded = false;
    std::optional<OcrLines> lines;
};

// The image preparation, each step on its own.
Glib::RefPtr<Gdk::Pixbuf> apply_orientation(const Glib::RefPtr<Gdk::Pixbuf> &source, int orientation);
// The size scale_for_ocr gives an image of this size.
void ocr_scaled_size(int width, int height, int &new_width, int &new_height);
Glib::RefPtr<Gdk::Pixbuf> scale_for_ocr(const Glib::RefPtr<Gdk::Pixbuf> &source);
Glib::RefPtr<Gdk::Pixbuf> grayscale_with_contrast(const Glib::RefPtr<Gdk::Pixbuf> &source);

// The language code: the setting, then ORVANTELLO_OCR_LANG, then "eng".
std::string get_language(const std::shared_ptr<VespHostInterface> &host);
// The texts of the non-empty lines joined by "\n", and the mean of their
// positive confidences.
std::string join_lines(const OcrLines &lines, double &confidence);
bool is_better_result(const std::string &candidate_text, double candidate_confidence, const std::string &best_text,
                      double best_confidence);
// Runs tesseract (found by its absolute path) on the image with one mode.
TesseractRun run_tesseract(const std::string &image_path, const std::string &language, const std::string &psm);
// The entry's text stripped is stored as "language"; an empty one removes it.
void save_language(const std::shared_ptr<VespHostInterface> &host, Gtk::Entry &entry);

class TesseractOcrDescriptor : public VespMediaAnalysisDescriptor,
                               public VespConfigurable,
                               public orvplugin::ModulePluggable {
public:
    // The private temporary folder is taken now, on the main thread, since
    // taking it can end the program.
    static std::shared_ptr<TesseractOcrDescriptor> create();
    // With an explicit folder for the image files (tests).
    static std::shared_ptr<TesseractOcrDescriptor> create_in(const std::string &temp_dir);

    VespMediaAnalysisCapabilities get_capabilities() override;
    bool supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) override;
    VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                     const std::shared_ptr<VespMediaAnalysisHostInterface> &host) override;

    Gtk::Widget *create_settings_widget(const std::shared_ptr<VespHostInterface> &host) override;

    // Decoded, turned, scaled and grey; null when the loader cannot decode it. A
    // file that cannot be read at all raises its file error.
    Glib::RefPtr<Gdk::Pixbuf> prepare_image(const std::shared_ptr<VespMediaAnalysisMediaItem> &item);
    const std::string &get_temp_dir() const { return temp_dir_; }

private:
    explicit TesseractOcrDescriptor(std::string temp_dir);

    std::string temp_dir_;
};

} // namespace orvocr
