// The module tests' helpers: the built modules opened directly, a per-run host
// double, text rendered into image files, and a fake tesseract first on PATH.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"
#include "support/TestSupport.h"
#include "support/TextImage.h"

namespace moduletest {

// The module as built in the build folder's plugins/ ("orvantello-ocr").
std::string built_module(const std::string &name);

// A built module opened with dlopen and its entry point. The library stays open
// for the process: the modules' objects may outlive a test's locals.
struct OpenedModule {
    VespEntryPoint entry = nullptr;
    std::string path;
};
OpenedModule open_module(const std::string &name);
// The same for a module file at that path.
OpenedModule open_module_at(const std::string &path);
// Calls the entry point with this host range; the module or null, and the
// version the module wrote.
std::unique_ptr<VespModule> call_entry(const OpenedModule &module, int lowest, int highest, int &module_version);

// A per-run host: settings in a map, progress recorded, and cancellation that
// begins at the n-th is_cancelled question (counted from 1), or never.
class TestHost : public VespMediaAnalysisHostInterface {
public:
    bool is_cancelled() override;
    void report_progress(const std::optional<std::string> &message, double fraction) override;
    bool get_config_bool(const std::string &key, bool def) override;
    void set_config_bool(const std::string &key, bool value) override;
    std::optional<std::string> get_config_string(const std::string &key,
                                                 const std::optional<std::string> &def) override;
    void set_config_string(const std::string &key, const std::string &value) override;
    void unset_config_key(const std::string &key) override;

    std::optional<int> cancel_at;
    int questions = 0;
    std::vector<std::string> progress;
    std::map<std::string, std::string> settings;

private:
    std::mutex mutex_;
};

// A fake tesseract in a folder of its own placed first on PATH while it lives. It
// appends its argument vector (one run per line, arguments joined by "|") to
// runs.log, the mode of the image file (as stat -c %a) to modes.log, and answers
// with the text of psm-<mode>.tsv when there is one; it exits with the status in
// exit (0 when absent).
class FakeTesseract {
public:
    FakeTesseract();
    void answer(const std::string &psm, const std::string &tsv) const;
    void exit_with(int status) const;
    std::vector<std::string> runs() const;
    std::vector<std::string> modes() const;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string old_path_;
    std::unique_ptr<orvtest::ScopedEnv> env_;
};

// A TSV word row of tesseract's output (level 5).
std::string word_row(const std::string &line_key, int left, int top, int width, int height, double conf,
                     const std::string &word);

// The names of OCR image files left in the folder.
std::vector<std::string> ocr_files_in(const std::string &dir);

// A photo item over the file.
std::shared_ptr<VespMediaAnalysisMediaItem> photo_item(const std::string &path, int orientation = 1,
                                                       bool thorough = false);

} // namespace moduletest
