/*
 * Opens module libraries and calls their entry points, plays the host of an analysis run, and puts
 * a scripted tesseract on PATH. An OpenedModule carries the entry point and the path from the
 * opening functions to call_entry, which negotiates a version and hands over the module. TestHost
 * keeps its state in public members that a test sets before a run and reads after it.
 * FakeTesseract talks to its script through files in one folder: answers and exit status must be
 * written before the run that should see them, and the logs are read back afterwards.
 */
#include "modules/ModuleTestSupport.h"
#include "support/TestPaths.h"

#include <dlfcn.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "support/FileLines.h"

namespace moduletest {

std::string built_module(const std::string &name) {
    return std::string(ORVANTELLO_BUILD_DIR) + "/plugins/" + name + ".so";
}

OpenedModule open_module(const std::string &name) {
    return open_module_at(built_module(name));
}

OpenedModule open_module_at(const std::string &path) {
    OpenedModule opened;
    opened.path = path;
    // RTLD_NOW resolves all functions at once, so an unresolved symbol fails here with dlerror's
    // text and not in the middle of a test. RTLD_LOCAL keeps each module's symbols, including the
    // shared entry point name, out of the others' lookups.
    void *handle = dlopen(opened.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    // After a failed dlopen the entry stays null, and so it does when the symbol is absent;
    // callers have to check it before call_entry, which calls it unconditionally.
    if (handle)
        opened.entry = reinterpret_cast<VespEntryPoint>(dlsym(handle, VESP_ENTRY_POINT_NAME));
    return opened;
}

std::unique_ptr<VespModule> call_entry(const OpenedModule &module, int lowest, int highest, int &module_version) {
    VespEntryPointParams params;
    params.host_min_version = lowest;
    params.host_max_version = highest;
    params.module_file = Gio::File::create_for_path(module.path);
    // The unique_ptr takes ownership of the raw pointer, and the version is read only after the
    // call because the module writes it into params.
    std::unique_ptr<VespModule> made(module.entry(&params));
    module_version = params.module_version;
    return made;
}

bool TestHost::is_cancelled() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counting comes before the comparison: with cancel_at 3, questions 1 and 2 get false, and
    // question 3 and all later ones get true.
    ++questions;
    return cancel_at && questions >= *cancel_at;
}

void TestHost::report_progress(const std::optional<std::string> &message, double fraction) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Two decimals make the entries comparable as text, as in "Recognizing text 0.20"; a missing
    // message leaves just a space before the number.
    gchar *text = g_strdup_printf("%s %.2f", message.value_or("").c_str(), fraction);
    progress.push_back(text);
    g_free(text);
}

bool TestHost::get_config_bool(const std::string &key, bool def) {
    auto it = settings.find(key);
    // Only the exact text "true" reads as true; any other stored text is false, and the default
    // applies only when the key is absent.
    return it == settings.end() ? def : it->second == "true";
}

void TestHost::set_config_bool(const std::string &key, bool value) {
    settings[key] = value ? "true" : "false";
}

std::optional<std::string> TestHost::get_config_string(const std::string &key, const std::optional<std::string> &def) {
    auto it = settings.find(key);
    return it == settings.end() ? def : std::optional<std::string>(it->second);
}

void TestHost::set_config_string(const std::string &key, const std::string &value) {
    settings[key] = value;
}

void TestHost::unset_config_key(const std::string &key) {
    settings.erase(key);
}

FakeTesseract::FakeTesseract() : dir_(orvtest::make_temp_dir("fake-tesseract")) {
    // The script finds the mode in its eighth argument, so it depends on the order image, stdout,
    // -l, language, --oem, 1, --psm, mode. If stat cannot read the image, it logs "missing"
    // instead of the permissions.
    const std::string script = "#!/bin/sh\n"
                               "d='" +
                               dir_ +
                               "'\n"
                               "line=\"$0\"\n"
                               "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                               "echo \"$line\" >> \"$d/runs.log\"\n"
                               "stat -c %a \"$1\" >> \"$d/modes.log\" 2>/dev/null || echo missing >> \"$d/modes.log\"\n"
                               "psm=\"$8\"\n"
                               "[ -f \"$d/psm-$psm.tsv\" ] && cat \"$d/psm-$psm.tsv\"\n"
                               "[ -f \"$d/exit\" ] && exit \"$(cat \"$d/exit\")\"\n"
                               "exit 0\n";
    const std::string program = dir_ + "/tesseract";
    orvtest::write_file(program, script);
    g_chmod(program.c_str(), 0755);
    const char *path = g_getenv("PATH");
    // The old PATH is kept behind the new folder because the script itself needs stat and cat from
    // it.
    const std::string new_path = dir_ + ":" + (path ? path : "/usr/bin:/bin");
    env_ = std::make_unique<orvtest::ScopedEnv>("PATH", new_path.c_str());
}

void FakeTesseract::answer(const std::string &psm, const std::string &tsv) const {
    // A mode without such a file prints nothing and still exits with 0, which makes it an empty
    // run.
    orvtest::write_file(dir_ + "/psm-" + psm + ".tsv", tsv);
}

void FakeTesseract::exit_with(int status) const {
    // Holds for every later run; the script prints its answer first and exits with this status
    // afterwards.
    orvtest::write_file(dir_ + "/exit", std::to_string(status));
}

std::vector<std::string> FakeTesseract::runs() const {
    return orvtest::read_lines(dir_ + "/runs.log");
}

std::vector<std::string> FakeTesseract::modes() const {
    return orvtest::read_lines(dir_ + "/modes.log");
}

std::string word_row(const std::string &line_key, int left, int top, int width, int height, double conf,
                     const std::string &word) {
    // The line key has to fill four tab-separated columns (page, block, paragraph, line); the word
    // number is fixed at 1.
    gchar *row = g_strdup_printf("5\t%s\t1\t%d\t%d\t%d\t%d\t%g\t%s\n", line_key.c_str(), left, top, width, height, conf,
                                 word.c_str());
    std::string text(row);
    g_free(row);
    return text;
}

std::vector<std::string> ocr_files_in(const std::string &dir) {
    std::vector<std::string> found;
    for (const std::string &name : orvtest::names_in(dir))
        if (name.rfind("orvantello-ocr-", 0) == 0)
            found.push_back(name);
    return found;
}

std::shared_ptr<VespMediaAnalysisMediaItem> photo_item(const std::string &path, int orientation, bool thorough) {
    return VespMediaAnalysisMediaItem::create(Gio::File::create_for_path(path), 1, false, 0, 0, std::nullopt,
                                              orientation, thorough);
}

} // namespace moduletest
