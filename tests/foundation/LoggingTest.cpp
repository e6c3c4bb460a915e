// Log routing and the crash report. debug_init() sets up the whole process, so
// every case runs in a child process of its own.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Debug.h"
#include "support/TestSupport.h"

// The lines logged here carry this text, and tags_in() and the patterns below search for it;
// change them together.
static constexpr const char LOG_PREFIX[] = "LoggingTest";

namespace {

const char *const LOG_VARIABLES[] = {"ORVANTELLO_LOG",      "ORVANTELLO_INFO",     "ORVANTELLO_DEBUG",
                                     "ORVANTELLO_MESSAGE",  "ORVANTELLO_WARNING",  "ORVANTELLO_CRITICAL",
                                     "ORVANTELLO_LOG_FILE", "ORVANTELLO_CRASH_LOG"};

using Env = std::map<std::string, std::string>;

// In the child: only the given logging variables are set.
void set_log_environment(const Env &env) {
    for (const char *name : LOG_VARIABLES)
        g_unsetenv(name);
    for (const auto &[name, value] : env)
        g_setenv(name.c_str(), value.c_str(), TRUE);
}

// The expected tag lists follow this order. The error level is left out because it ends the
// process.
void log_every_level() {
    LOG_INFO("info line");
    LOG_DEBUG("debug line");
    LOG_MESSAGE("message line");
    LOG_WARNING("warning line");
    LOG_CRITICAL("critical line");
}

// The tags of the lines in the text, in order.
std::vector<std::string> tags_in(const std::string &text) {
    std::vector<std::string> tags;
    // Requiring the prefix leaves out lines from other sources, such as the logger's own "[WRN]
    // Debug:" message.
    static const std::regex tag(R"(\[(INF|DBG|MSG|WRN|CRT|ERR)\] LoggingTest:)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it)
        tags.push_back((*it)[1]);
    return tags;
}

// The mask as the child sees it, through debug_is_enabled, in the exit status.
int mask_status() {
    // The GLib level bits run from 4 (error) to 128 (debug), 0xFC together. Shifted down by two
    // they give at most 63, which stays clear of the 128 and above that a signal shows as.
    int bits = 0;
    for (int level : {G_LOG_LEVEL_ERROR, G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_WARNING, G_LOG_LEVEL_MESSAGE,
                      G_LOG_LEVEL_INFO, G_LOG_LEVEL_DEBUG})
        if (debug_is_enabled(level))
            bits |= level;
    return bits >> 2;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(Logging, MasksAndDestinations) {
    const std::string log = orvtest::TempHome::current()->path() + "/orvantello.log";
    // The mask is a sum of GLib level bits: 0x04 error, 0x08 critical, 0x10 warning, 0x20 message,
    // 0x40 info, 0x80 debug. So 0x3C is error, critical, warning and message, and the error bit is
    // set in every row.
    struct Case {
        const char *mode;
        Env env;
        int mask;
        Strings written; // in the log file when one is in use, else on the console
        bool log_file;
    };
    // Mode "L" with a log file defaults to message, warning and critical. Naming a level replaces
    // that default: DEBUG alone gives 0x84. A variable counts by being set, whatever its text, so
    // "", "0" and "no" all switch it on. Mode "V" does not use the log file, and ":console:"
    // brings neither a file nor the default levels.
    const std::vector<Case> cases = {
        {"L", {{"ORVANTELLO_LOG_FILE", log}}, 0x3C, {"MSG", "WRN", "CRT"}, true},
        {"V", {{"ORVANTELLO_LOG_FILE", log}}, 0x04, {}, false},
        {"L", {{"ORVANTELLO_LOG_FILE", log}, {"ORVANTELLO_DEBUG", "1"}}, 0x84, {"DBG"}, true},
        {"L", {{"ORVANTELLO_LOG_FILE", log}, {"ORVANTELLO_LOG", ""}}, 0xFC, {"INF", "DBG", "MSG", "WRN", "CRT"}, true},
        {"L", {{"ORVANTELLO_LOG_FILE", ":console:"}}, 0x04, {}, false},
        {"L", {{"ORVANTELLO_LOG_FILE", ":console:"}, {"ORVANTELLO_WARNING", "0"}}, 0x14, {"WRN"}, false},
        {"V", {{"ORVANTELLO_INFO", ""}}, 0x44, {"INF"}, false},
        {"V", {{"ORVANTELLO_MESSAGE", ""}}, 0x24, {"MSG"}, false},
        {"V", {{"ORVANTELLO_CRITICAL", ""}}, 0x0C, {"CRT"}, false},
        {"V", {{"ORVANTELLO_DEBUG", ""}, {"ORVANTELLO_WARNING", ""}}, 0x94, {"DBG", "WRN"}, false},
        {"V", {{"ORVANTELLO_LOG", "no"}, {"ORVANTELLO_INFO", ""}}, 0xFC, {"INF", "DBG", "MSG", "WRN", "CRT"}, false},
    };
    for (const Case &c : cases) {
        std::string trace = c.mode;
        for (const auto &[name, value] : c.env)
            trace += " " + name + "=" + value;
        SCOPED_TRACE(trace);
        // The file of the previous case has to go, since its mere existence is checked below.
        g_unlink(log.c_str());
        orvtest::ChildResult result = orvtest::run_in_child([&] {
            set_log_environment(c.env);
            debug_init(c.mode);
            log_every_level();
            return mask_status();
        });
        EXPECT_EQ(result.status, c.mask >> 2) << result.output;
        const bool has_file = g_file_test(log.c_str(), G_FILE_TEST_EXISTS);
        EXPECT_EQ(has_file, c.log_file);
        if (c.log_file) {
            EXPECT_EQ(tags_in(orvtest::read_file(log)), c.written);
            // Lines go to one place only: with a log file in use the console stays empty.
            EXPECT_EQ(tags_in(result.output), Strings{});
        } else {
            EXPECT_EQ(tags_in(result.output), c.written) << result.output;
        }
    }
}

TEST(Logging, LineFormat) {
    const std::string log = orvtest::TempHome::current()->path() + "/orvantello.log";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({{"ORVANTELLO_LOG_FILE", log}});
        // With the zone set to UTC, timegm() can turn the printed stamp back into seconds. tzset()
        // makes the C library take up the new zone.
        g_setenv("TZ", "UTC", TRUE);
        tzset();
        debug_init("L");
        LOG_MESSAGE("from process %d at %lld", static_cast<int>(getpid()), static_cast<long long>(time(nullptr)));
        return 0;
    });
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string text = orvtest::read_file(log);
    std::smatch m;
    // The pattern covers the whole file, so exactly one line may have been written. Groups 1 and 8
    // are the process number from the prefix and from the message, 2 to 7 the date and time, and 9
    // the seconds from the message.
    const std::regex line(R"(^L (\d+) (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) \[MSG\] LoggingTest:\d+: )"
                          R"(from process (\d+) at (\d+)\n$)");
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(m[1], m[8]);
    // The time stamp is the local (here: UTC) time of the line.
    struct tm stamp = {};
    // struct tm counts years from 1900 and months from 0.
    stamp.tm_year = std::stoi(m[2]) - 1900;
    stamp.tm_mon = std::stoi(m[3]) - 1;
    stamp.tm_mday = std::stoi(m[4]);
    stamp.tm_hour = std::stoi(m[5]);
    stamp.tm_min = std::stoi(m[6]);
    stamp.tm_sec = std::stoi(m[7]);
    const long long logged_at = std::stoll(m[9]);
    // The message takes its time before the line is stamped, and the second may change in between,
    // so two seconds are allowed.
    EXPECT_LE(std::llabs(static_cast<long long>(timegm(&stamp)) - logged_at), 2) << text;
}

TEST(Logging, DirectModeSplitsStandardOutputAndError) {
    const std::string out = orvtest::TempHome::current()->path() + "/out.txt";
    const std::string err = orvtest::TempHome::current()->path() + "/err.txt";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        // Each stream gets a file of its own so the split can be seen. This comes before
        // debug_init(), so that whatever it sets up already meets the redirected streams.
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        set_log_environment({{"ORVANTELLO_LOG", "1"}});
        debug_init("V");
        log_every_level();
        // Messages of other domains keep GLib's own handling.
        g_log("Gtk", G_LOG_LEVEL_WARNING, "a library's warning");
        return 0;
    });
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(tags_in(orvtest::read_file(out)), (Strings{"INF", "DBG"}));
    const std::string errors = orvtest::read_file(err);
    EXPECT_EQ(tags_in(errors), (Strings{"MSG", "WRN", "CRT"}));
    EXPECT_NE(errors.find("Gtk-WARNING"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("[WRN] a library's warning"), std::string::npos) << errors;
    // Each line starts with the mode given to debug_init(), here "V", as it does with "L" in the
    // log file.
    EXPECT_NE(orvtest::read_file(out).find("V "), std::string::npos);
}

TEST(Logging, LogFolderIsCreated) {
    // Two folder levels are missing, so creating only the last one would not be enough.
    const std::string log = orvtest::TempHome::current()->path() + "/logs/deeper/orvantello.log";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({{"ORVANTELLO_LOG_FILE", log}});
        debug_init("L");
        LOG_WARNING("written");
        // debug_init() also publishes the log's path in ORVANTELLO_CRASH_LOG; status 2 means that
        // it did not.
        return g_strcmp0(g_getenv("ORVANTELLO_CRASH_LOG"), log.c_str()) == 0 ? 0 : 2;
    });
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(tags_in(orvtest::read_file(log)), Strings{"WRN"});
}

TEST(Logging, UnopenableLogFileIsReportedOnTheConsole) {
    // A plain file where the log folder must be.
    const std::string blocker = orvtest::TempHome::current()->path() + "/blocker";
    orvtest::write_file(blocker, "x");
    // No folder can be made below a plain file, so opening the log fails whatever the user's
    // rights are.
    const std::string log = blocker + "/orvantello.log";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({{"ORVANTELLO_LOG_FILE", log}});
        debug_init("L");
        LOG_MESSAGE("still shown");
        // The crash log names the configured file even though it did not open.
        return g_strcmp0(g_getenv("ORVANTELLO_CRASH_LOG"), log.c_str()) == 0 ? 0 : 2;
    });
    EXPECT_EQ(result.status, 0) << result.output;
    // The failure itself is logged as a warning, and later messages go to the console instead of
    // being lost.
    EXPECT_NE(result.output.find("[WRN] Debug:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(": Unable to open or create log file " + log + "\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("[MSG] LoggingTest:"), std::string::npos) << result.output;
}

TEST(Logging, ErrorHandlerAlsoTellsStandardError) {
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({});
        debug_init("V");
        // The handler is called directly because GLib does not pass it real error-level messages,
        // as ErrorLevelMessageEndsTheProcess shows. The text must appear twice: as an ordinary log
        // line and as a fatal error line.
        debug_error_handler(nullptr, G_LOG_LEVEL_ERROR, "LoggingTest:1: boom", nullptr);
        return 0;
    });
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[ERR] LoggingTest:1: boom\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Orvantello fatal error: LoggingTest:1: boom\n"), std::string::npos) << result.output;
}

TEST(Logging, CrashReportGoesToTheLogFile) {
    const std::string log = orvtest::TempHome::current()->path() + "/orvantello.log";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({{"ORVANTELLO_LOG_FILE", log}});
        debug_init("L");
        LOG_MESSAGE("before the crash");
        raise(SIGSEGV);
        return 0;
    });
    // The crash handler ends the process with an exit status of 128 + 11 = 139, so the child
    // counts as having exited and not as killed by the signal.
    EXPECT_FALSE(result.signaled);
    EXPECT_EQ(result.status, 139) << result.output;
    const std::string text = orvtest::read_file(log);
    const size_t report = text.find("\n\nOrvantello crashed with signal 11\n");
    ASSERT_NE(report, std::string::npos) << text;
    EXPECT_NE(text.find("[MSG] LoggingTest:"), std::string::npos);
    // At least one frame of the backtrace, then a blank line.
    const std::string backtrace = text.substr(report + std::string("\n\nOrvantello crashed with signal 11\n").size());
    // Two bytes would be just the closing blank line, with no frame before it.
    EXPECT_GT(backtrace.size(), 2u) << text;
    EXPECT_EQ(backtrace.substr(backtrace.size() - 2), "\n\n") << text;
    EXPECT_EQ(result.output.find("crashed"), std::string::npos) << result.output;
}

TEST(Logging, ErrorLevelMessageEndsTheProcess) {
    const std::string log = orvtest::TempHome::current()->path() + "/orvantello.log";
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        set_log_environment({{"ORVANTELLO_LOG_FILE", log}});
        debug_init("L");
        LOG_ERROR("cannot go on");
        return 0;
    });
    // GLib keeps error-level messages of every domain to itself (they carry the
    // fatal flag, which the level handlers are not registered for): it writes
    // them to standard error and stops the process with a breakpoint trap.
    EXPECT_EQ(result.status, 128 + SIGTRAP) << result.output;
    // "ERROR **" is GLib's own wording, which shows that the text did not come through the "[ERR]"
    // handler.
    EXPECT_NE(result.output.find("ERROR **"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LoggingTest:"), std::string::npos) << result.output;
}

TEST(Logging, WithoutALogFileCrashReportsGoToStandardError) {
    // A crash log inherited from a library-mode parent is not followed.
    const std::string inherited = orvtest::TempHome::current()->path() + "/parent.log";
    for (const char *mode : {"V", "L"}) {
        SCOPED_TRACE(mode);
        orvtest::ChildResult result = orvtest::run_in_child([&] {
            // The inherited path is set on purpose: debug_init() has to remove it when no log file
            // is in use, or the report would land in the parent's log.
            set_log_environment({{"ORVANTELLO_CRASH_LOG", inherited}, {"ORVANTELLO_LOG_FILE", ":console:"}});
            debug_init(mode);
            if (g_getenv("ORVANTELLO_CRASH_LOG") != nullptr)
                return 2;
            raise(SIGBUS);
            return 0;
        });
        // The number of SIGBUS differs between systems, so both the status and the text are built
        // from the constant.
        EXPECT_EQ(result.status, 128 + SIGBUS) << result.output;
        EXPECT_NE(result.output.find("\nOrvantello crashed with signal " + std::to_string(SIGBUS) + "\n"),
                  std::string::npos)
            << result.output;
        // The report must not have gone to the parent's log as well.
        EXPECT_FALSE(g_file_test(inherited.c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST(Logging, UnopenableCrashLogEndsWithoutAReport) {
    const std::string blocker = orvtest::TempHome::current()->path() + "/blocker";
    orvtest::write_file(blocker, "x");
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        // The path lies below a plain file, so the crash log cannot be opened either. Ordinary
        // lines fall back to the console in this case, but a crash report does not; only the exit
        // status still tells of the signal.
        set_log_environment({{"ORVANTELLO_LOG_FILE", blocker + "/orvantello.log"}});
        debug_init("L");
        raise(SIGFPE);
        return 0;
    });
    EXPECT_EQ(result.status, 128 + SIGFPE) << result.output;
    EXPECT_EQ(result.output.find("crashed"), std::string::npos) << result.output;
}
