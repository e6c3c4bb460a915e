// The analysis driver over fake analysers loaded by the real loader: which
// analysers a mask selects, the order and stamping of results, failures,
// cancellation, equal names, and text embedding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config.h"
#include "analysis/Analysis.h"
#include "analysis/AnalysisTestSupport.h"
#include "plugins/Plugins.h"

using analysistest::FakeAnalysers;
using analysistest::make_item;
using Caps = VespMediaAnalysisCapabilities;

namespace {

// One result group for a fake's control text. It ends in a newline, so a key line appended by the
// caller still belongs to this group.
std::string text_result(const std::string &group, const std::string &value) {
    return "[" + group + "]\nkind=0\nvalue=" + value + "\n";
}

// Flattens results to "value@provider", with "-" for an absent part, so that one comparison checks
// order, content and stamping together.
std::vector<std::string> values_and_providers(const VespMediaAnalysisResults &results) {
    std::vector<std::string> out;
    for (const auto &result : results)
        out.push_back(result->get_value().value_or("-") + "@" + result->get_provider_id().value_or("-"));
    return out;
}

} // namespace

// Runs three fakes with capabilities 1, 8 and 0 against several masks, then disables them one
// after another.
TEST(AnalysisDriver, MaskSelectsAnalysersByCapabilities) {
    FakeAnalysers fakes({"ocr", "faces", "none"});
    fakes.control("ocr", "[analyser]\nname=A OCR\ncapabilities=1\n");
    fakes.control("faces", "[analyser]\nname=B Faces\ncapabilities=8\n");
    fakes.control("none", "[analyser]\nname=C Nothing\ncapabilities=0\n");
    fakes.start();

    struct Row {
        Caps mask;
        std::vector<std::string> called;
    };
    // NONE means no filter and reaches even the analyser without capabilities. Any other mask
    // needs a shared bit, so ALL leaves that analyser out, and a mask that matches nobody calls
    // nobody.
    const std::vector<Row> rows = {
        {Caps::NONE, {"ocr", "faces", "none"}},
        {Caps::OCR, {"ocr"}},
        {Caps::FACES, {"faces"}},
        {Caps::OCR | Caps::FACES, {"ocr", "faces"}},
        {Caps::OBJECT_LABELS | Caps::SCENE_LABELS, {}},
        {Caps::ALL, {"ocr", "faces"}},
    };
    for (const Row &row : rows) {
        // The fakes' call records add up, so each row starts by emptying them.
        for (const char *stem : {"ocr", "faces", "none"})
            fakes.clear_calls(stem);
        analysis::analyze(make_item(7), row.mask, {});
        std::vector<std::string> called;
        // Collected in the order of the stems, so this checks who was called, not in which order.
        // A fake also records "supports" questions, which the prefix test leaves out; a second
        // analyze call would add the stem twice and fail the comparison.
        for (const char *stem : {"ocr", "faces", "none"}) {
            for (const std::string &call : fakes.calls(stem))
                if (call.rfind("analyze", 0) == 0)
                    called.push_back(stem);
        }
        EXPECT_EQ(called, row.called) << "mask " << static_cast<int>(row.mask);
    }
    EXPECT_EQ(analysis::get_capabilities(), Caps::OCR | Caps::FACES);

    Config::get_instance();
    plugins::set_pluggable_enabled(FakeAnalysers::id("ocr"), false);
    // A disabled analyser no longer contributes its bits: 1 | 8 shrinks to 8.
    EXPECT_EQ(analysis::get_capabilities(), Caps::FACES);
    plugins::set_pluggable_enabled(FakeAnalysers::id("faces"), false);
    plugins::set_pluggable_enabled(FakeAnalysers::id("none"), false);
    EXPECT_EQ(analysis::get_capabilities(), Caps::NONE);
    // Even the unfiltered mask does not bring back disabled analysers.
    EXPECT_TRUE(analysis::analyze(make_item(7), Caps::NONE, {}).empty());
    EXPECT_EQ(analysis::embed_text("photo", {}), nullptr);
}

// The provider id of a result comes from the driver: the fake "first" claims "forged", yet its
// result must carry the id it was loaded under. The null result it also returns must not appear in
// the list.
TEST(AnalysisDriver, ResultsComeByAnalyserInNameOrderStampedWithTheirProvider) {
    FakeAnalysers fakes({"first", "second"});
    // File names and display names in opposite orders: the display name decides.
    fakes.control("first", "[analyser]\nname=Zeta\ncapabilities=1\nresults=r0\nnull_result=true\n" +
                               text_result("r0", "z1") + "provider_id=forged\n");
    fakes.control("second", "[analyser]\nname=Alpha\ncapabilities=1\nresults=r0;r1\n" + text_result("r0", "a1") +
                                text_result("r1", "a2"));
    fakes.start();

    analysis::AnalyzeReport report;
    const auto results = analysis::analyze(make_item(3), Caps::OCR, {}, &report);
    const std::string first = FakeAnalysers::id("first");
    const std::string second = FakeAnalysers::id("second");
    // Alpha sorts before Zeta, so both results of "second" precede the one of "first", and r0
    // stays ahead of r1 within an analyser.
    EXPECT_EQ(values_and_providers(results), (std::vector<std::string>{"a1@" + second, "a2@" + second, "z1@" + first}));
    EXPECT_EQ(report.called, 2);
    EXPECT_EQ(report.failed, 0);
}

// Covers an analyser that fails, one that answers and one that declines the item, in that name
// order, so the failure comes before the success.
TEST(AnalysisDriver, FailingAnalyserIsLoggedAndTheNextStillRuns) {
    FakeAnalysers fakes({"broken", "good", "unwilling"});
    fakes.control("broken",
                  "[analyser]\nname=A\ncapabilities=1\nerror=model missing\nresults=r0\n" + text_result("r0", "lost"));
    fakes.control("good", "[analyser]\nname=B\ncapabilities=1\nresults=r0\n" + text_result("r0", "kept"));
    fakes.control("unwilling", "[analyser]\nname=C\ncapabilities=1\nsupports=false\n");
    fakes.start();

    // Created before the analysis so that the warning is captured.
    orvtest::LogCapture log;
    const auto item = make_item(11);
    analysis::AnalyzeReport report;
    const auto results = analysis::analyze(item, Caps::OCR, {}, &report);
    // The failing analyser also has a result configured; its value "lost" must not get through.
    EXPECT_EQ(values_and_providers(results), (std::vector<std::string>{"kept@" + FakeAnalysers::id("good")}));
    EXPECT_TRUE(log.contains("Media analysis provider " + FakeAnalysers::id("broken") + " failed on " +
                                 item->get_file()->get_path() + ": model missing",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    // The unwilling one was asked, never called.
    EXPECT_EQ(fakes.calls("unwilling"), (std::vector<std::string>{"supports 11"}));
    // The counts cover analysers that were called: the failing and the good one make 2, and the
    // one that declined is not included.
    EXPECT_EQ(report.called, 2);
    EXPECT_EQ(report.failed, 1);
    EXPECT_TRUE(report.answered());

    // Only failures, or nobody willing: the report tells it from "nothing found".
    fakes.control("good", "[analyser]\nname=B\ncapabilities=1\nsupports=false\n");
    // The same report is passed again and must hold this run's counts alone: 1 call, not 3.
    analysis::analyze(item, Caps::OCR, {}, &report);
    EXPECT_EQ(report.called, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_FALSE(report.answered());
    fakes.control("broken", "[analyser]\nname=A\ncapabilities=1\nsupports=false\n");
    // With every analyser declining, 0 calls and 0 failures still count as unanswered.
    analysis::analyze(item, Caps::OCR, {}, &report);
    EXPECT_EQ(report.called, 0);
    EXPECT_FALSE(report.answered());
}

// The cancellable is triggered before either entry point runs. The call record must stay empty, so
// not even the "supports" question may be asked.
TEST(AnalysisDriver, CancelledBeforeTheCallAsksNoAnalyser) {
    FakeAnalysers fakes({"one"});
    fakes.control("one", "[analyser]\nname=One\ncapabilities=1\nresults=r0\n" + text_result("r0", "x"));
    fakes.start();
    auto cancellable = Gio::Cancellable::create();
    cancellable->cancel();
    EXPECT_TRUE(analysis::analyze(make_item(1), Caps::NONE, cancellable).empty());
    EXPECT_TRUE(fakes.calls("one").empty());
    EXPECT_EQ(analysis::embed_text("photo", cancellable), nullptr);
    EXPECT_TRUE(fakes.calls("one").empty());
}

// The test does not fix which of the two equally named analysers is kept, so it adds up the calls
// of both.
TEST(AnalysisDriver, EqualDisplayNamesCountAsOneAnalyser) {
    FakeAnalysers fakes({"left", "right"});
    fakes.control("left", "[analyser]\nname=Same\ncapabilities=1\n");
    fakes.control("right", "[analyser]\nname=Same\ncapabilities=1\n");
    fakes.start();
    EXPECT_EQ(analysis::get_analyzers(Caps::NONE).size(), 1u);
    analysis::analyze(make_item(5), Caps::NONE, {});
    EXPECT_EQ(fakes.calls("left").size() + fakes.calls("right").size(), 2u); // supports + analyze of one
}

// The three fakes stand for the three outcomes in name order: A raises an error, B names a model
// but has no vector, and C delivers. The search must pass over the first two.
TEST(AnalysisDriver, EmbedTextAsksProvidersInOrderUntilOneGivesAVector) {
    FakeAnalysers fakes({"a", "b", "c"});
    fakes.control("a", "[analyser]\nname=A\ncapabilities=2\nembed_error=offline\n");
    fakes.control("b", "[analyser]\nname=B\ncapabilities=2\nembed_model=empty\n");
    fakes.control("c", "[analyser]\nname=C\ncapabilities=2\nembed_model=clip\nembed_vector=0.5;0.25\n");
    fakes.start();

    orvtest::LogCapture log;
    const auto embedding = analysis::embed_text("  red car ", {});
    ASSERT_NE(embedding, nullptr);
    EXPECT_EQ(embedding->get_model_id(), "clip");
    // Both numbers are exact in binary, so comparing the doubles for equality is reliable.
    EXPECT_EQ(embedding->get_embedding(), (std::vector<double>{0.5, 0.25}));
    EXPECT_TRUE(log.contains("Text embedding provider failed: offline", G_LOG_LEVEL_WARNING)) << log.dump();
    // The query reaches every provider exactly as given.
    for (const char *stem : {"a", "b", "c"})
        EXPECT_EQ(fakes.calls(stem), (std::vector<std::string>{"embed   red car "})) << stem;

    for (const char *stem : {"a", "b", "c"})
        fakes.clear_calls(stem);
    // Blank text gives null before a provider is asked, which the empty call records below
    // confirm.
    EXPECT_EQ(analysis::embed_text(" \t ", {}), nullptr);
    EXPECT_EQ(analysis::embed_text("", {}), nullptr);
    for (const char *stem : {"a", "b", "c"})
        EXPECT_TRUE(fakes.calls(stem).empty()) << stem;

    // Without a model and vector for C, no provider is left that can deliver, and the result is
    // null instead of an error.
    fakes.control("c", "[analyser]\nname=C\ncapabilities=2\n");
    EXPECT_EQ(analysis::embed_text("car", {}), nullptr);
}

// Exercises the host object handed to an analyser: cancellation, settings, module file and
// progress messages.
TEST(AnalysisDriver, HostReportsCancellationAndSettingsOfItsPluggable) {
    FakeAnalysers fakes({"one"});
    fakes.start();
    auto pluggable = plugins::get_pluggable(FakeAnalysers::id("one"));
    ASSERT_NE(pluggable, nullptr);
    auto cancellable = Gio::Cancellable::create();
    auto host = AnalysisAnalysisHost::create(pluggable, cancellable);
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->is_cancelled());
    // The host was created before the cancellation, so it must follow the cancellable's current
    // state and not a copy taken at creation.
    cancellable->cancel();
    EXPECT_TRUE(host->is_cancelled());
    // A host without a cancellable reports that it is not cancelled.
    EXPECT_FALSE(AnalysisAnalysisHost::create(pluggable, {})->is_cancelled());

    host->set_config_int("passes", 3);
    // Read back through Config under the domain "analysis" and the pluggable's id. The fallback is
    // 0, so a 3 can only come from the stored value.
    EXPECT_EQ(Config::get_instance()->get_plugin_int("analysis", FakeAnalysers::id("one"), "passes", 0), 3);
    ASSERT_TRUE(host->get_module_file());
    EXPECT_EQ(host->get_module_file()->get_basename(), "one.so");

    orvtest::LogCapture log;
    // A null pluggable yields a null host and a critical log message, not an exception.
    EXPECT_EQ(AnalysisAnalysisHost::create(nullptr, {}), nullptr);
    EXPECT_TRUE(log.contains("VESP_IS_PLUGGABLE (pluggable)", G_LOG_LEVEL_CRITICAL));
    // The fraction is logged as a percentage, 0.5 as 50%, followed by the text if there is one.
    host->report_progress(std::string("page 2"), 0.5);
    host->report_progress(std::nullopt, 1.0);
    EXPECT_TRUE(log.contains("Analysis progress 50%: page 2", G_LOG_LEVEL_DEBUG)) << log.dump();
    EXPECT_TRUE(log.contains("Analysis progress 100%", G_LOG_LEVEL_DEBUG));
}

// Starts the loader with no fakes, so the extension point is examined with only what the program
// itself registers.
TEST(AnalysisDriver, ExtensionPointMakesTheOcrAnalyserCore) {
    FakeAnalysers fakes({});
    fakes.start();
    // The extension point is looked up by the descriptor type, not by its display name.
    auto point = plugins::get_extension_point(PluggableType::of<VespMediaAnalysisDescriptor>());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->get_name(), "Media Analysis");
    EXPECT_EQ(point->get_icon_name(), "system-search");
    // Compares the whole list, so an additional core analyser would also fail here.
    EXPECT_EQ(point->get_core_ids(), (std::vector<std::string>{"org.mivo.orvantello.ocr.tesseract"}));
    EXPECT_EQ(point->get_config_domain(), "analysis");
    EXPECT_EQ(point->get_description().value_or(""),
              "Optional OCR, labels, faces, captions and other local or remote image analysis");
}
