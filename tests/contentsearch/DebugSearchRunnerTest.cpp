// The debug search runner in a child process with ORVANTELLO_DEBUG_SEARCH set:
// what it prints for the service's real answers.
#include <gtest/gtest.h>

#include <sstream>

#include "ContentSearchTestSupport.h"
#include "contentsearch/DebugSearchRunner.h"

namespace {

// Runs the debug search runner in a child process and compares the lines it prints with expected
// ones. The fixture's tests store photos and embedding rows first, then call run(), which hands
// back nothing but the child's captured output and its exit status. expect_lines() compares the
// filtered lines one by one, while output_ keeps the whole text for what the filter drops. The
// last test needs neither child nor catalogue: it calls the function that splits the variable's
// value into queries.
class DebugSearchRunner : public contentsearchtest::ServiceTest {
protected:
    // Starts the runner as the unit start does, in a child, and returns the lines
    // it printed (the empty lines left out) once it answered `queries` requests.
    std::vector<std::string> run(const char *value, size_t queries) {
        // The callback's return value is the child's status: 0 once every expected request was
        // answered, 3 if the pump gave up first. The counter lives in the child, so the parent
        // learns of it only through that status.
        const orvtest::ChildResult child = orvtest::run_in_child([&] {
            g_setenv("ORVANTELLO_DEBUG_SEARCH", value, TRUE);
            // Drops the instance held so far, so that the get_instance() below does not hand that
            // one to the runner.
            ContentSearchSearchService::set_instance(nullptr);
            size_t answered = 0;
            ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
            content_search::debug_search_runner_start_if_requested();
            // Connected after the runner: its handler has printed when this one runs.
            service->signal_results_ready().connect([&](const auto &) { ++answered; });
            // A failed search counts as an answer too; otherwise one failure would keep the pump
            // waiting until it gives up.
            service->signal_search_failed().connect([&](uint32_t, const auto &, const auto &) { ++answered; });
            return orvtest::pump_until([&] { return answered == queries; }) ? 0 : 3;
        });
        // An EXPECT and not an ASSERT, because this method returns a value; the lines are still
        // collected and compared after a bad status.
        EXPECT_EQ(child.status, 0) << child.output;
        output_ = child.output;
        std::vector<std::string> lines;
        std::istringstream in(child.output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("CONTENT SEARCH DEBUG", 0) == 0 || line.rfind("  ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    std::string output_;
};

// The lines as expected; "model" stands for the model line, whose timings vary
// and which is compared up to them.
void expect_lines(const std::vector<std::string> &lines, const std::vector<std::string> &expected,
                  const std::string &output) {
    // The loop indexes `expected` by the positions of `lines`, so the sizes must agree before it
    // starts. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(lines.size(), expected.size()) << output;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (expected[i] == "model") {
            EXPECT_EQ(lines[i].rfind("  model=m sensitivity=balanced text=", 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(" ms scoring="), std::string::npos) << lines[i];
        } else {
            EXPECT_EQ(lines[i], expected[i]) << i;
        }
    }
}

// The scores are the first components of the rows at unit length: {3, 4, 0, 0} has length 5, which
// gives 3 / 5 = 0.6. With three results, the top and bottom lists name the same photos.
TEST_F(DebugSearchRunner, RunsEachQueryAndPrintsWhatWasFound) {
    make_photos(3);
    store(1, "m", {1, 0, 0, 0});
    store(2, "m", {3, 4, 0, 0});
    store(3, "m", {0.5, 0, 0.8660254037844386, 0});
    LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");

    // The blank pieces between the commas are no queries, so two answers are awaited, not five.
    const std::vector<std::string> lines = run(" cat, ,dog ,,", 2);
    const std::vector<std::string> answer = {
        "  matches: strict=3 balanced=3 broad=3 rejected=0",
        "  returned=3",
        "  top 1 1.0000 photo-0.jpg",
        "  top 2 0.6000 photo-1.jpg",
        "  top 3 0.5000 photo-2.jpg",
        "  bottom 1 1.0000 photo-0.jpg",
        "  bottom 2 0.6000 photo-1.jpg",
        "  bottom 3 0.5000 photo-2.jpg",
        "  highest rejected by margin: none",
    };
    std::vector<std::string> expected = {"CONTENT SEARCH DEBUG: query 1/2 \"cat\"", "model"};
    expected.insert(expected.end(), answer.begin(), answer.end());
    expected.push_back("CONTENT SEARCH DEBUG: query 2/2 \"dog\"");
    expected.push_back("model");
    expected.insert(expected.end(), answer.begin(), answer.end());
    expected.push_back("CONTENT SEARCH DEBUG: finished 2 queries");
    expect_lines(lines, expected, output_);
    // An empty line goes before each query's line.
    for (const char *line : {"CONTENT SEARCH DEBUG: query 1/2", "CONTENT SEARCH DEBUG: query 2/2"}) {
        const size_t at = output_.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_GE(at, 1u) << line;
        EXPECT_EQ(output_[at - 1], '\n') << line;
        // The newline at `at - 1` ends the line before; a second one at `at - 2`, or the start of
        // the output, proves that line empty.
        EXPECT_TRUE(at == 1 || output_[at - 2] == '\n') << line;
    }
}

// All twelve rows score 1.0, the last because {2, 0, 0, 0} is scaled to unit length. Five are
// printed from each end, so ranks 6 and 7 (photo-5 and photo-6) appear in neither list. Row 999
// has no photo made for it and is printed by its id.
TEST_F(DebugSearchRunner, TwelveResultsAndAPhotoWithoutARow) {
    make_photos(11);
    for (int64_t id = 1; id <= 11; ++id)
        store(id, "m", {1, 0, 0, 0});
    store(999, "m", {2, 0, 0, 0});
    LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");

    const std::vector<std::string> lines = run("sunset", 1);
    const std::vector<std::string> expected = {
        "CONTENT SEARCH DEBUG: query 1/1 \"sunset\"",
        "model",
        "  matches: strict=12 balanced=12 broad=12 rejected=0",
        "  returned=12",
        "  top 1 1.0000 photo-0.jpg",
        "  top 2 1.0000 photo-1.jpg",
        "  top 3 1.0000 photo-2.jpg",
        "  top 4 1.0000 photo-3.jpg",
        "  top 5 1.0000 photo-4.jpg",
        "  bottom 1 1.0000 photo-7.jpg",
        "  bottom 2 1.0000 photo-8.jpg",
        "  bottom 3 1.0000 photo-9.jpg",
        "  bottom 4 1.0000 photo-10.jpg",
        "  bottom 5 1.0000 999",
        "  highest rejected by margin: none",
        "CONTENT SEARCH DEBUG: finished 1 queries",
    };
    expect_lines(lines, expected, output_);
}

// Null and blank values give an empty list. Only the ends of a query are stripped: the double
// space inside "Red  Car" stays, and so does its case.
TEST(DebugSearchQueries, SplitAtCommasStrippedEmptiesLeftOut) {
    struct Case {
        const char *value;
        std::vector<std::string> queries;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {" \t ", {}},
        {" , ,, ", {}},
        {" cat, ,dog ,,", {"cat", "dog"}},
        {"Red  Car", {"Red  Car"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(content_search::debug_search_queries(c.value), c.queries) << (c.value ? c.value : "null");
}

} // namespace
