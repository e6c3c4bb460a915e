// The face analyser: its output parser as one table, the helper's exit
// statuses, the sizes it supports, and the end of a helper that hangs or whose
// run the host cancels. The fake face helper stands in for orvantello-faced.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "FaceAnalysis.h"
#include "HelperProgram.h"
#include "modules/ModuleTestSupport.h"
#include "support/HelperFakes.h"

using orvface::FaceAnalysisDescriptor;

namespace {

// A result as "x,y,w,h c L<landmarks> E<embedding> model".
std::string describe(const std::shared_ptr<VespMediaAnalysisResult> &r) {
    // %g drops trailing zeros, so 1.0 reads "1" and a missing confidence reads "0". A result
    // without a model id would show "-", which differs from the "unknown" that the parser fills
    // in. The sizes are cast because %d takes an int.
    gchar *text = g_strdup_printf("%g,%g,%g,%g %g L%d E%d %s", r->get_box_x(), r->get_box_y(), r->get_box_width(),
                                  r->get_box_height(), r->get_confidence(), static_cast<int>(r->get_landmarks().size()),
                                  static_cast<int>(r->get_embedding().size()), r->get_model_id().value_or("-").c_str());
    std::string described(text);
    g_free(text);
    return described;
}

// The model part goes in front of the faces member and has to bring its own comma:
// "model_id":"m2", gives {"model_id":"m2","faces":[...]}.
std::string faces(const std::string &entries, const std::string &model = "") {
    return "{" + model + "\"faces\":[" + entries + "]}";
}

// Three numbers, so a face that uses it is described with E3.
constexpr const char EMB[] = "\"embedding\":[0.1,0.2,0.3]";

} // namespace

// Bad entries are dropped one by one while the rest of the output counts. Only a root that is no
// object, or text that is not one JSON value, makes the whole result fail.
TEST(FaceOutputParser, EntriesKeptAndSkipped) {
    // An empty list and none are different expectations: the first is an answer without faces, the
    // second a failure.
    struct Row {
        const char *name;
        std::string json;
        // None: not a JSON object.
        std::optional<std::vector<std::string>> faces;
    };
    // A std::string rather than the array, so that raw literals can be joined to it with +.
    const std::string e = EMB;
    // A box needs x and y from 0 up to but not including 1, and a width and height above 0 and at
    // most 1. So 0,0,1,1 is kept, while x = 1 or h = 1.01 is not. The sum is not limited: x = 0.8
    // with w = 0.5 reaches 1.3 and stays. The first row is used again by its index below, so it
    // has to remain first.
    const std::vector<Row> rows = {
        {"the full entry without a model id",
         faces(R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"confidence":0.9,"landmarks":[1,2,3,4,5,6,7,8,9,10],)" + e + "}"),
         std::vector<std::string>{"0.1,0.2,0.3,0.4 0.9 L10 E3 unknown"}},
        {"model id, integers as numbers, no landmarks",
         faces(R"({"x":0,"y":0,"w":1,"h":1,"embedding":[1,2]})", R"("model_id":"m2",)"),
         std::vector<std::string>{"0,0,1,1 0 L0 E2 m2"}},
        {"no x, zero width, empty embedding, no embedding: skipped",
         faces(R"({"y":0.2,"w":0.3,"h":0.4,)" + e + R"(},{"x":0.1,"y":0.2,"w":0,"h":0.4,)" + e +
               R"(},{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"embedding":[]},{"x":0.1,"y":0.2,"w":0.3,"h":0.4})"),
         std::vector<std::string>{}},
        {"elements that are no objects are skipped, the order kept",
         faces(R"(5,"face",{"x":0.5,"y":0.5,"w":0.1,"h":0.1,)" + e + R"(},null,[],{"x":0.2,"y":0.2,"w":0.1,"h":0.1,)" +
               e + "}"),
         std::vector<std::string>{"0.5,0.5,0.1,0.1 0 L0 E3 unknown", "0.2,0.2,0.1,0.1 0 L0 E3 unknown"}},
        {"no faces member", R"({"model_id":"m"})", std::vector<std::string>{}},
        {"faces that is no array", R"({"faces":{"x":1}})", std::vector<std::string>{}},
        {"array root", "[1,2]", std::nullopt},
        {"number root", "42", std::nullopt},
        // Members of another type count as absent.
        {"x as a text", faces(R"({"x":"0.1","y":0.2,"w":0.3,"h":0.4,)" + e + "}"), std::vector<std::string>{}},
        {"confidence as a text", faces(R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"confidence":"high",)" + e + "}"),
         std::vector<std::string>{"0.1,0.2,0.3,0.4 0 L0 E3 unknown"}},
        {"model id as a number", faces(R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,)" + e + "}", R"("model_id":3,)"),
         std::vector<std::string>{"0.1,0.2,0.3,0.4 0 L0 E3 unknown"}},
        {"landmarks with a text become none",
         faces(R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"landmarks":[1,"2"],)" + e + "}"),
         std::vector<std::string>{"0.1,0.2,0.3,0.4 0 L0 E3 unknown"}},
        {"embeddings with a text, null, object or boolean",
         faces(
             R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"embedding":[1,"2"]},{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"embedding":[null]},)"
             R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"embedding":[{}]},{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"embedding":[true]})"),
         std::vector<std::string>{}},
        // Boxes the viewer and the person crop can hold.
        {"huge, unit and oversized boxes are skipped",
         faces(R"({"x":1e300,"y":0.2,"w":0.3,"h":0.4,)" + e + R"(},{"x":1,"y":0.2,"w":0.3,"h":0.4,)" + e +
               R"(},{"x":0.1,"y":1,"w":0.3,"h":0.4,)" + e + R"(},{"x":0.1,"y":0.2,"w":1.5,"h":0.4,)" + e +
               R"(},{"x":0.1,"y":0.2,"w":0.3,"h":1.01,)" + e + R"(},{"x":-0.1,"y":0.2,"w":0.3,"h":0.4,)" + e + "}"),
         std::vector<std::string>{}},
        {"a box reaching past the edge is kept", faces(R"({"x":0.8,"y":0.9,"w":0.5,"h":1,)" + e + "}"),
         std::vector<std::string>{"0.8,0.9,0.5,1 0 L0 E3 unknown"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        orvtest::LogCapture capture;
        const std::optional<VespMediaAnalysisResults> results = orvface::parse_results(row.json, "/photos/p.jpg");
        // Fatal, because the expected list is read below whenever there are results.
        ASSERT_EQ(results.has_value(), row.faces.has_value());
        if (results) {
            std::vector<std::string> described;
            for (const auto &result : *results) {
                EXPECT_EQ(result->get_kind(), VespMediaAnalysisResultKind::FACE);
                described.push_back(describe(result));
            }
            // Compares the whole list, so a wrong order fails as well as a missing or an extra
            // face.
            EXPECT_EQ(described, *row.faces);
        }
        // Skipped entries and roots of another type pass without a log line; only text that fails
        // to parse is reported, as checked further down.
        EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    }

    // The full entry's numbers pass through unchanged.
    const auto full = orvface::parse_results(rows[0].json, "/p.jpg");
    ASSERT_TRUE(full && full->size() == 1);
    // Exact comparison works here, since the same decimal text gives the same double on both
    // sides.
    EXPECT_EQ((*full)[0]->get_landmarks(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ((*full)[0]->get_embedding(), (std::vector<double>{0.1, 0.2, 0.3}));

    // Not JSON, and outputs of several values (of which the JSON library would
    // take one).
    for (const std::string &output :
         {std::string("faces: none"), "4" + rows[0].json, rows[0].json + rows[0].json, rows[0].json + " ,"}) {
        SCOPED_TRACE(output);
        orvtest::LogCapture capture;
        // Three of the four outputs contain a complete object that would be accepted alone. The
        // text before or after it has to spoil the whole output, so that no part of it passes for
        // an answer.
        EXPECT_FALSE(orvface::parse_results(output, "/photos/p.jpg"));
        EXPECT_TRUE(capture.contains("Unable to parse face analysis output for /photos/p.jpg: ", G_LOG_LEVEL_WARNING))
            << capture.dump();
    }
}

// The diagnostics end up inside log lines, so surrounding blanks are cut off, and a text of
// nothing but blanks counts the same as no text.
TEST(FaceOutputParser, Diagnostics) {
    EXPECT_EQ(orvface::safe_stderr(std::nullopt), "no diagnostics");
    EXPECT_EQ(orvface::safe_stderr(std::string(" \n\t")), "no diagnostics");
    EXPECT_EQ(orvface::safe_stderr(std::string("  no models here\n")), "no models here");
}

namespace {

// Runs the real analyser against a fake helper program that is steered by environment variables.
// The fixture's variables are in place before SetUp, and a test changes them for a narrower scope
// of its own.
class FaceAnalysisTest : public testing::Test {
protected:
    void SetUp() override {
        // With no install folder to search, a helper installed on the machine cannot be picked up
        // in place of the fake one.
        orvplugin::set_helper_install_dirs(std::vector<std::string>{});
        dir = orvtest::make_temp_dir("faces");
        // At 64 by 48 both sides lie above the smallest size supported, so the size is never why a
        // test fails.
        photo = orvtest::make_image_file(dir + "/photo.jpg", 64, 48, "jpeg");
        // The descriptor only gets the path of a plugin file; the tests never create that file.
        descriptor = FaceAnalysisDescriptor::create(Gio::File::create_for_path(dir + "/lib/plugins/faces.so"));
        host = std::make_shared<moduletest::TestHost>();
    }

    // Both settings apply to the whole process. They are reset here rather than at the end of a
    // test, because a fatal assertion leaves the test body early.
    void TearDown() override {
        orvplugin::set_helper_install_dirs(std::nullopt);
        orvplugin::set_helper_timeout_ms(std::nullopt);
    }

    // Uses the host that is current at the call, so a test can put in a fresh one between two
    // runs.
    VespMediaAnalysisResults analyze() { return descriptor->analyze(moduletest::photo_item(photo), host); }

    // A new file for every call, output-1.json, then output-2.json, so one row's text never
    // overwrites another's.
    std::string output_file(const std::string &contents) {
        const std::string path = dir + "/output-" + std::to_string(++outputs) + ".json";
        orvtest::write_file(path, contents);
        return path;
    }

    std::string dir, photo;
    int outputs = 0;
    std::shared_ptr<FaceAnalysisDescriptor> descriptor;
    std::shared_ptr<moduletest::TestHost> host;
    orvtest::FakeHelperLog log;
    // Points the analyser at the fake program. The variables set to null below are cleared, so
    // that values from the tester's own environment cannot steer it.
    orvtest::ScopedEnv helper{"ORVANTELLO_FACED", orvtest::fake_faced_path().c_str()};
    orvtest::ScopedEnv models{"ORVANTELLO_FACE_MODELS", "/models/here"};
    orvtest::ScopedEnv output{"FAKE_FACED_OUTPUT", nullptr};
    orvtest::ScopedEnv status{"FAKE_FACED_STATUS", nullptr};
    orvtest::ScopedEnv diagnostics{"FAKE_FACED_STDERR", nullptr};
    // Declared here even though one test sets the variable directly: the fixture's member puts it
    // back when that test ends.
    orvtest::ScopedEnv hang{"FAKE_FACED_HANG", nullptr};
};

} // namespace

TEST_F(FaceAnalysisTest, OneRunPerPhotoWithTheModelsFolder) {
    orvtest::LogCapture capture;
    const VespMediaAnalysisResults results = analyze();
    ASSERT_EQ(results.size(), 1u);
    // With no output file set, the fake gives this one face with four landmarks and three
    // embedding numbers.
    EXPECT_EQ(describe(results[0]), "0.1,0.2,0.3,0.4 0.9 L4 E3 fake-faces");
    // The complete list of starts: one run, with the models folder taken from the environment and
    // the photo as the last argument.
    EXPECT_EQ(log.starts(), (std::vector<std::string>{"--models /models/here " + photo}));
    EXPECT_EQ(host->progress, (std::vector<std::string>{"Detecting faces 0.05", "Faces analyzed 1.00"}));
    // The time taken follows the comma, so only the fixed part of the line is compared.
    EXPECT_TRUE(capture.contains("Face analysis: " + photo + ": 1 face(s), ")) << capture.dump();
    EXPECT_TRUE(capture.contains("  face 0.900 at 0.100,0.200 0.300x0.400 (model fake-faces)")) << capture.dump();
}

// A helper that finds no faces and one that fails must not look alike: the first gives an empty
// list, the second throws.
TEST_F(FaceAnalysisTest, ExitStatusesAndOutputs) {
    struct Row {
        const char *name;
        // The text is written to a file whose path goes to the fake. None leaves the variable
        // unset, which is not the same as an empty output.
        std::optional<std::string> output;
        std::string status;
        std::optional<std::string> diagnostics;
        // None: analyze fails.
        std::optional<size_t> faces;
        // Empty when the row makes no claim about the log; the level is then not looked at either.
        std::string log_line;
        int log_level;
    };
    // Status 0 with blank output means no faces. Status 3 says that the helper cannot work here
    // and is logged for debugging only, while another failing status, such as 1, is a warning. An
    // array is valid JSON but no usable answer, so it fails too.
    const std::vector<Row> rows = {
        {"status 0 without output", "", "0", std::nullopt, 0u, "", 0},
        {"status 0 with only blanks", " \n", "0", std::nullopt, 0u, "", 0},
        {"status 0 without faces", R"({"model_id":"m","faces":[]})", "0", std::nullopt, 0u, "0 face(s)",
         G_LOG_LEVEL_DEBUG},
        {"status 3 with diagnostics", "", "3", std::string(" models missing \n"), std::nullopt,
         "Face analysis unavailable for " + photo + ": models missing", G_LOG_LEVEL_DEBUG},
        {"status 3 without diagnostics", "", "3", std::nullopt, std::nullopt,
         "Face analysis unavailable for " + photo + ": no diagnostics", G_LOG_LEVEL_DEBUG},
        {"status 1", std::nullopt, "1", std::string("crashed"), std::nullopt,
         "Face analysis helper exited with status 1 for " + photo + ": crashed", G_LOG_LEVEL_WARNING},
        {"output that is not JSON", "not json", "0", std::nullopt, std::nullopt,
         "Unable to parse face analysis output for " + photo, G_LOG_LEVEL_WARNING},
        {"output that is an array", "[]", "0", std::nullopt, std::nullopt, "", 0},
        {"output that is not UTF-8", "{\"model_id\":\"\xff\"}", "0", std::nullopt, std::nullopt,
         "Face analysis failed for " + photo, G_LOG_LEVEL_WARNING},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // These three cover the fixture's variables for one row only and are undone at the end of
        // the loop body, so no row sees the settings of another.
        orvtest::ScopedEnv output_var("FAKE_FACED_OUTPUT", row.output ? output_file(*row.output).c_str() : nullptr);
        orvtest::ScopedEnv status_var("FAKE_FACED_STATUS", row.status.c_str());
        orvtest::ScopedEnv stderr_var("FAKE_FACED_STDERR", row.diagnostics ? row.diagnostics->c_str() : nullptr);
        orvtest::LogCapture capture;
        if (row.faces) {
            EXPECT_EQ(analyze().size(), *row.faces);
        } else {
            EXPECT_THROW(analyze(), orvface::FaceAnalysisError);
        }
        if (!row.log_line.empty()) {
            EXPECT_TRUE(capture.contains(row.log_line, row.log_level)) << capture.dump();
        }
    }
}

// Output without end on either stream stops the helper once it passes what any
// photo's faces could fill, instead of growing until the time-out.
TEST_F(FaceAnalysisTest, EndlessOutputStopsTheHelper) {
    // Each stream is tried alone, since a limit on only one of them would leave the other free to
    // fill the memory.
    for (const char *stream : {"stdout", "stderr"}) {
        SCOPED_TRACE(stream);
        orvtest::ScopedEnv endless("FAKE_FACED_ENDLESS", stream);
        // The helper log runs on through the loop, so the count before the run is needed to see
        // that exactly one more was started.
        const size_t starts = log.pids().size();
        orvtest::LogCapture capture;
        EXPECT_THROW(analyze(), orvface::FaceAnalysisError);
        EXPECT_TRUE(
            capture.contains("Face analysis output for " + photo + " passed 16777216 bytes; the helper was stopped",
                             G_LOG_LEVEL_WARNING))
            << capture.dump();
        ASSERT_EQ(log.pids().size(), starts + 1);
        // Waits rather than checks once, because a stopped process may take a moment to disappear.
        EXPECT_TRUE(orvtest::wait_process_gone(log.pids().back()));
    }
}

TEST_F(FaceAnalysisTest, NoHelperOrOneThatCannotStartFails) {
    {
        // The variable and the search path are both taken away, and SetUp has already emptied the
        // install folders, so no way to a helper is left.
        orvtest::ScopedEnv missing("ORVANTELLO_FACED", nullptr);
        orvtest::ScopedEnv path("PATH", "/nonexistent");
        orvtest::LogCapture capture;
        EXPECT_THROW(analyze(), orvface::FaceAnalysisError);
        EXPECT_TRUE(capture.contains("Face analysis unavailable: orvantello-faced not found", G_LOG_LEVEL_DEBUG))
            << capture.dump();
        // Not supported either, whatever the size.
        capture.clear();
        // The size, 64 by 48 and no video, would be accepted otherwise, so the refusal can only
        // come from the missing helper.
        EXPECT_FALSE(descriptor->supports(VespMediaAnalysisMediaItem::create(Gio::File::create_for_path(photo), 1,
                                                                             false, 64, 48, std::nullopt, 1, false)));
        EXPECT_TRUE(capture.contains("Face analysis unavailable: orvantello-faced not found")) << capture.dump();
    }
    // This file is found and may be executed, but the interpreter it names does not exist. The
    // search succeeds and only the start fails, which is why this case is a warning and the one
    // above just a debug line.
    const std::string broken = dir + "/broken-faced";
    orvtest::write_file(broken, "#!/nonexistent/interpreter\n");
    // Without the execute permission the file would not be a program at all, and the test would
    // not get as far as the missing interpreter.
    g_chmod(broken.c_str(), 0755);
    orvtest::ScopedEnv broken_var("ORVANTELLO_FACED", broken.c_str());
    orvtest::LogCapture capture;
    EXPECT_THROW(analyze(), orvface::FaceAnalysisError);
    EXPECT_TRUE(capture.contains("Face analysis failed for " + photo + ": ", G_LOG_LEVEL_WARNING)) << capture.dump();

    // A host that cancelled before the run: nothing is started.
    host->cancel_at = 1;
    // The broken helper is still configured, so an attempt to start it would throw. An empty
    // result shows that the cancel was noticed first, and that cancelling is not treated as an
    // error.
    EXPECT_TRUE(analyze().empty());
}

// Both sides need at least 40 pixels: 39 by 1000 is refused and 40 by 40 accepted. A video is
// refused even at a size that a photo may have.
TEST_F(FaceAnalysisTest, SupportedSizes) {
    auto item = [&](int width, int height, bool video = false) {
        return VespMediaAnalysisMediaItem::create(Gio::File::create_for_path(photo), 1, video, width, height,
                                                  std::nullopt, 1, false);
    };
    EXPECT_FALSE(descriptor->supports(item(39, 1000)));
    EXPECT_FALSE(descriptor->supports(item(1000, 39)));
    EXPECT_TRUE(descriptor->supports(item(40, 40)));
    EXPECT_FALSE(descriptor->supports(item(640, 480, true)));
    // The question is answered from the item's data without starting the helper, so it stays cheap
    // to ask for every photo.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FaceAnalysisTest, HungAndCancelledHelpersAreStopped) {
    // Set for the rest of the test, so the helper hangs in both halves: first the time-out has to
    // end it, then the cancel.
    g_setenv("FAKE_FACED_HANG", "1", TRUE);
    orvplugin::set_helper_timeout_ms(300);
    {
        orvtest::LogCapture capture;
        EXPECT_THROW(analyze(), orvface::FaceAnalysisError);
        EXPECT_TRUE(capture.contains("Face analysis timed out after ", G_LOG_LEVEL_WARNING)) << capture.dump();
        ASSERT_EQ(log.pids().size(), 1u);
        // Throwing is not enough; the hanging process itself has to be gone, or each time-out
        // would leave one behind.
        EXPECT_TRUE(orvtest::wait_process_gone(log.pids()[0]));
    }

    // Back to the usual time-out, so that the short one cannot end the second run before the
    // cancel does.
    orvplugin::set_helper_timeout_ms(std::nullopt);
    host = std::make_shared<moduletest::TestHost>();
    // Late enough for the helper to have started, which the second process id below confirms; with
    // 1, as in the test above, the run would end before that.
    host->cancel_at = 4;
    orvtest::LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(analyze().empty());
    // The helper would hang on by itself, so an early return shows that the cancel is noticed
    // while waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The empty text matches any line, so this counts all warnings: a cancel is the user's wish
    // and is not reported as a failure.
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 0u) << capture.dump();
    ASSERT_EQ(log.pids().size(), 2u);
    EXPECT_TRUE(orvtest::wait_process_gone(log.pids()[1]));
}
