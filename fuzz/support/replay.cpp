// The main() that the test build links each fuzz target with: it runs the target
// once over the empty input, then over every input named on the command line (a
// file, or each file of a folder in name order), and fails when nothing was
// named, so that CI replays every corpus without a fuzzing engine. A crash or a
// sanitizer finding ends the run.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool collect(const std::string &path, std::vector<std::string> &inputs) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        GError *error = nullptr;
        GDir *dir = g_dir_open(path.c_str(), 0, &error);
        if (dir == nullptr) {
            std::fprintf(stderr, "replay: %s\n", error->message);
            g_error_free(error);
            return false;
        }
        std::vector<std::string> names;
        while (const gchar *name = g_dir_read_name(dir))
            names.emplace_back(name);
        g_dir_close(dir);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            const std::string file = path + "/" + name;
            if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR))
                inputs.push_back(file);
        }
        return true;
    }
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        inputs.push_back(path);
        return true;
    }
    std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (!collect(argv[i], inputs))
            return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    // libFuzzer runs the empty input before any other, so a target that fails on
    // it never fuzzes anything: the replay runs it first too, handed a pointer to
    // no bytes that is not null, as libFuzzer hands it.
    std::printf("replay: the empty input\n");
    std::fflush(stdout);
    {
        const std::unique_ptr<uint8_t[]> nothing(new uint8_t[0]);
        LLVMFuzzerTestOneInput(nothing.get(), 0);
    }
    for (const std::string &input : inputs) {
        gchar *contents = nullptr;
        gsize length = 0;
        GError *error = nullptr;
        if (!g_file_get_contents(input.c_str(), &contents, &length, &error)) {
            std::fprintf(stderr, "replay: %s\n", error->message);
            g_error_free(error);
            return 1;
        }
        std::printf("replay: %s (%zu bytes)\n", input.c_str(), static_cast<size_t>(length));
        std::fflush(stdout);
        // A copy of exactly the input's size, so that AddressSanitizer sees any
        // read past its end.
        std::vector<uint8_t> bytes(contents, contents + length);
        g_free(contents);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: the empty input and %zu inputs\n", inputs.size());
    return 0;
}
