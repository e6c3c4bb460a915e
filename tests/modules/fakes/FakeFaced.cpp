// A stand-in for orvantello-faced: "--models DIR IMAGE", one JSON object on
// standard output, diagnostics on standard error, an exit status. What it writes
// comes from the environment: FAKE_FACED_OUTPUT (a file copied to standard
// output; one face when unset), FAKE_FACED_STDERR, FAKE_FACED_STATUS,
// FAKE_FACED_HANG (never ends), FAKE_FACED_ENDLESS (endless output on "stdout"
// or "stderr") and FAKE_FACED_DELAY_MS. Every start is appended
// to FAKE_HELPER_LOG with the process id and the arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string env(const char *name, const char *fallback = "") {
    const char *value = getenv(name);
    return value ? value : fallback;
}

constexpr const char ONE_FACE[] = "{\"model_id\":\"fake-faces\",\"faces\":[{\"x\":0.1,\"y\":0.2,\"w\":0.3,\"h\":0.4,"
                                  "\"confidence\":0.9,\"landmarks\":[1,2,3,4],\"embedding\":[0.5,0.25,0.125]}]}";

} // namespace

int main(int argc, char **argv) {
    std::string start = "start " + std::to_string(getpid());
    for (int i = 1; i < argc; ++i)
        start += std::string(" ") + argv[i];
    if (const std::string log = env("FAKE_HELPER_LOG"); !log.empty()) {
        if (FILE *out = fopen(log.c_str(), "a")) {
            fprintf(out, "%s\n", start.c_str());
            fclose(out);
        }
    }
    if (argc != 4 || std::string(argv[1]) != "--models")
        return 2;
    if (!env("FAKE_FACED_HANG").empty()) {
        for (;;)
            pause();
    }
    if (const std::string endless = env("FAKE_FACED_ENDLESS"); !endless.empty()) {
        // Output that never ends on the named stream ("stdout" or "stderr").
        FILE *out = endless == "stderr" ? stderr : stdout;
        fputs("{\"faces\":[", out);
        for (;;)
            fputs("{\"x\":0.1},", out);
    }
    if (const std::string delay = env("FAKE_FACED_DELAY_MS"); !delay.empty())
        usleep(static_cast<useconds_t>(std::atoi(delay.c_str())) * 1000);

    std::string output = ONE_FACE;
    if (const std::string file = env("FAKE_FACED_OUTPUT"); !file.empty()) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        output = contents.str();
    }
    fwrite(output.data(), 1, output.size(), stdout);
    fflush(stdout);
    const std::string diagnostics = env("FAKE_FACED_STDERR");
    fwrite(diagnostics.data(), 1, diagnostics.size(), stderr);
    return std::atoi(env("FAKE_FACED_STATUS", "0").c_str());
}
