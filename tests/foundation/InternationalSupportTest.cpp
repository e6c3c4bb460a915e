/*
 * Checks that InternationalSupport::init() makes a text domain current, in UTF-8, and binds it to
 * "locale-langpack" beside the program when that folder exists, else to the system's catalogue
 * folder. Each case lays out a program folder, then calls init() in a child process whose exit
 * status 2, 3 or 4 tells which check failed.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libintl.h>

#include <string>

#include "Application.h"
#include "support/TestSupport.h"

namespace {

// A program file in a folder of its own; with_langpack adds "locale-langpack"
// beside it.
std::string make_program(bool with_langpack) {
    std::string dir = orvtest::make_temp_dir("bin");
    std::string program = dir + "/orv-prog";
    orvtest::write_file(program, "#!/bin/sh\n");
    // A search through PATH only finds files that may be executed.
    g_chmod(program.c_str(), 0755);
    if (with_langpack)
        g_mkdir(std::string(dir + "/locale-langpack").c_str(), 0755);
    return program;
}

} // namespace

TEST(InternationalSupport, BindsTheTextDomainToTheCatalogueFolder) {
    struct Case {
        bool langpack;
        bool through_path;
        bool expect_langpack;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, true}}) {
        std::string program = make_program(c.langpack);
        std::string dir = program.substr(0, program.rfind('/'));
        std::string expected = c.expect_langpack ? dir + "/locale-langpack" : "/usr/share/locale";
        // The locale and the bound domain are per process: each case in a child.
        auto result = orvtest::run_in_child([&] {
            // PATH holds just this folder, so the bare name "orv-prog" can only be found there.
            orvtest::ScopedEnv path("PATH", dir.c_str());
            std::string arg0 = c.through_path ? "orv-prog" : program;
            InternationalSupport::init("orvantello-test", {arg0}, "");
            // A null folder or codeset asks for the current binding without changing it.
            const char *bound = bindtextdomain("orvantello-test", nullptr);
            const char *codeset = bind_textdomain_codeset("orvantello-test", nullptr);
            if (!bound || expected != bound)
                return 2;
            if (!codeset || std::string(codeset) != "UTF-8")
                return 3;
            if (std::string(textdomain(nullptr)) != "orvantello-test")
                return 4;
            return 0;
        });
        EXPECT_EQ(result.status, 0) << program << " langpack " << c.langpack << "\n" << result.output;
    }
    // A program that cannot be found, or an empty argument list, falls back to the system folder.
    EXPECT_EQ(InternationalSupport::get_langpack_dir_path({"no-such-program-anywhere"}), "/usr/share/locale");
    EXPECT_EQ(InternationalSupport::get_langpack_dir_path({}), "/usr/share/locale");
}
