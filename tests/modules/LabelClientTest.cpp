// The label client over the fake label helper: the request lines and ids on one
// process, the failure rules (which failures stop the helper, which delay its
// restart), cancellation, and the restarts that keep replies in step with their
// requests. The restart clock and the time-out come through the seams.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HelperProgram.h"
#include "LabelAnalysis.h"
#include "LabelClient.h"
#include "modules/ModuleTestSupport.h"
#include "modules/fakes/FakeVectors.h"
#include "support/HelperFakes.h"

using orvlabel::LabelClient;
using orvlabel::LabelResponse;

namespace {

// Runs a client against the fake helper with a clock that the tests move by hand. Members are
// built before SetUp runs, so the environment already points at the fake when the client is
// created.
class LabelClientTest : public testing::Test {
protected:
    void SetUp() override {
        // An empty list, so that a helper installed on the machine cannot stand in when a test
        // unsets the variable.
        orvplugin::set_helper_install_dirs(std::vector<std::string>{});
        // The lambda reads this fixture's clock, so TearDown must take it out before the fixture
        // is destroyed.
        orvplugin::set_helper_clock([this] { return now.load(); });
        images = orvtest::make_temp_dir("images");
        vectors_file = images + "/vectors.tsv";
        // One photo a line: path, tab, then the vector's numbers separated by commas. The two
        // vectors differ in length and values, so a reply given to the wrong photo shows at once.
        orvtest::write_file(vectors_file, images + "/a.jpg\t1,0.5,0.25\n" + images + "/b.jpg\t-2,4\n");
        module = Gio::File::create_for_path(orvtest::make_temp_dir("tree") + "/lib/plugins/label.so");
        client = LabelClient::create(module);
    }

    void TearDown() override {
        // The client is shut down before the folders, clock and time-out it ran with are reset.
        // Tests that replace the client shut down the one in use first, as only the current one is
        // reached here.
        client->shutdown();
        orvplugin::set_helper_install_dirs(std::nullopt);
        orvplugin::set_helper_clock({});
        orvplugin::set_helper_timeout_ms(std::nullopt);
    }

    std::optional<LabelResponse> image(const std::string &name, std::optional<std::string> &error) {
        return client->embed_image(images + "/" + name, nullptr, error);
    }

    // Moves the restart clock past the current delay.
    void wait_out_backoff() { now = client->get_restart_not_before(); }

    // Milliseconds. The start is well above zero because a restart time of 0 means that no delay
    // is set. Atomic, so that it may be read from another thread.
    std::atomic<int64_t> now{1000000};
    std::string images;
    std::string vectors_file;
    Glib::RefPtr<Gio::File> module;
    std::shared_ptr<LabelClient> client;
    orvtest::FakeHelperLog log;
    orvtest::ScopedEnv helper{"ORVANTELLO_LABELD", orvtest::fake_labeld_path().c_str()};
    // These three start unset, so values from the developer's own environment cannot change how
    // the fake behaves. Tests then set what they need.
    orvtest::ScopedEnv vectors{"FAKE_LABELD_VECTORS", nullptr};
    orvtest::ScopedEnv mode{"FAKE_LABELD_MODE", nullptr};
    orvtest::ScopedEnv no_id{"FAKE_LABELD_NO_ID", nullptr};
};

// Gives an empty vector when there is no response, so a failed request shows as a mismatch and not
// as a read of an empty optional.
std::vector<double> embedding_of(const std::optional<LabelResponse> &response) {
    return response ? response->embedding : std::vector<double>{};
}

} // namespace

TEST_F(LabelClientTest, RequestsCarryIdsInOrderOnOneProcess) {
    g_setenv("FAKE_LABELD_VECTORS", vectors_file.c_str(), TRUE);
    std::optional<std::string> error;
    const std::optional<LabelResponse> a = image("a.jpg", error);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(embedding_of(a), (std::vector<double>{1, 0.5, 0.25}));
    EXPECT_EQ(a->model_id, "fake-clip");

    const std::optional<LabelResponse> text = client->embed_text("  red  car ", {}, error);
    // The request log below shows the text going out with its blanks unchanged, yet the vector is
    // that of "red car". The client must not trim or fold the text itself.
    EXPECT_EQ(embedding_of(text), fakehelpers::text_vector("red car"));

    // A path that is not UTF-8 cannot be written as JSON: nothing is sent, and
    // the id it drew stays used.
    EXPECT_FALSE(client->embed_image(images + "/bad-\xff.jpg", nullptr, error));
    EXPECT_EQ(error.value_or(""), "unable to build helper request");
    EXPECT_EQ(embedding_of(image("b.jpg", error)), (std::vector<double>{-2, 4}));

    // A single start for three answered requests: the process is kept, and the refused path in
    // between does not cost it.
    EXPECT_EQ(log.starts(), (std::vector<std::string>{"--threads 1 serve"}));
    // Ids 1, 2 and 4: the path with the byte 0xff drew id 3 and was never sent. A gap does no
    // harm, since a reply is matched to its own request's id.
    EXPECT_EQ(log.requests(), (std::vector<std::string>{
                                  R"({"id":1,"op":"image","path":")" + images + R"(/a.jpg"})",
                                  R"({"id":2,"op":"text","q":"  red  car "})",
                                  R"({"id":4,"op":"image","path":")" + images + R"(/b.jpg"})",
                              }));
}

TEST_F(LabelClientTest, BlankTextsStartNothingAndNonUtf8TextsAreRefused) {
    // The descriptor has a client of its own, apart from the fixture's, so its ids start at 1.
    auto descriptor = orvlabel::LabelAnalysisDescriptor::create(module);
    EXPECT_EQ(descriptor->embed_text(" \t\n", {}), nullptr);
    EXPECT_EQ(descriptor->embed_text("", {}), nullptr);
    std::optional<std::string> error;
    // The lone byte 0xe9 is é in Latin-1 but is not valid UTF-8, so the text cannot go into a JSON
    // line.
    EXPECT_FALSE(descriptor->get_client()->embed_text("caf\xe9", {}, error));
    EXPECT_EQ(error.value_or(""), "unable to build helper request");
    // An empty log means more than no request: the helper was not even started for the blank or
    // refused texts.
    EXPECT_TRUE(log.lines().empty());

    std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding = descriptor->embed_text(" beach sunset", {});
    ASSERT_TRUE(embedding);
    EXPECT_EQ(embedding->get_embedding(), fakehelpers::text_vector("beach sunset"));
    EXPECT_EQ(embedding->get_model_id(), "fake-clip");
    // The refused text used up id 1.
    EXPECT_EQ(log.requests(), (std::vector<std::string>{R"({"id":2,"op":"text","q":" beach sunset"})"}));
    // TearDown shuts down the fixture's client only, so this descriptor's helper has to be stopped
    // here.
    descriptor->activation(false);
}

namespace {

// The state of the helper after the failing request: still running, started and then ended, or
// never started.
enum class Process { KEPT, KILLED, NONE };
enum class Backoff { CLEARED, UNCHANGED, MARKED };

// One way for a request to fail, with the text, the process state and the restart delay it must
// leave behind.
struct FailureRow {
    const char *name;
    // FAKE_LABELD_MODE, or the helper variable's value when it starts with "/"
    // or is "unset".
    std::string mode;
    // Compared as a prefix, since some messages go on with details. Empty means that any text will
    // do, as long as there is one.
    std::string error;
    Process process;
    Backoff backoff;
};

} // namespace

// Every row runs after one failure (backoff 1000 ms, waited out), so that a
// cleared, unchanged or marked delay shows as 0, 1000 or 2000.
TEST_F(LabelClientTest, FailureTable) {
    // The file is executable, so the lookup accepts it, but its interpreter does not exist and the
    // start itself fails. That is a different path from a helper that is not found.
    const std::string not_startable = orvtest::make_temp_dir("broken") + "/orvantello-labeld";
    orvtest::write_file(not_startable, "#!/nonexistent/interpreter\n");
    g_chmod(not_startable.c_str(), 0755);
    // Cuts the wait of the "hang" row to 300 ms. The setting holds for the other rows as well, so
    // their replies must arrive within it.
    orvplugin::set_helper_timeout_ms(300);

    // The dividing line is whether the reply could be read and paired. A JSON object with the
    // right id keeps the process and clears the delay, even if it carries an error or no usable
    // embedding. A line that cannot be paired, or none at all, ends the process and lengthens the
    // delay. A helper that never started lengthens it too.
    const std::vector<FailureRow> rows = {
        {"error reply", "error", "model failed to load", Process::KEPT, Backoff::CLEARED},
        {"empty embedding", "empty-embedding", "helper returned no embedding", Process::KEPT, Backoff::CLEARED},
        {"embedding of a string and null", "non-numeric-embedding", "helper returned no embedding", Process::KEPT,
         Backoff::CLEARED},
        {"no model id", "no-model", "helper returned no model_id", Process::KEPT, Backoff::CLEARED},
        {"exit on reading a request", "exit-on-request", "helper closed its output", Process::KILLED, Backoff::MARKED},
        {"not JSON", "non-json", "invalid helper response: ", Process::KILLED, Backoff::MARKED},
        {"array root", "array", "helper response was not an object", Process::KILLED, Backoff::MARKED},
        {"number root", "number", "helper response was not an object", Process::KILLED, Backoff::MARKED},
        {"wrong id", "wrong-id", "helper reply out of step", Process::KILLED, Backoff::MARKED},
        {"no reply in time", "hang", "helper timed out", Process::KILLED, Backoff::MARKED},
        {"helper not found", "unset", "orvantello-labeld not found", Process::NONE, Backoff::MARKED},
        {"start error", not_startable, "", Process::NONE, Backoff::MARKED},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A new client starts without a delay, so the rows do not depend on their order.
        client = LabelClient::create(module);
        std::optional<std::string> error;
        {
            // With the variable unset no helper is found, which is the cheapest way to the first
            // delay of 1000 ms: nothing has to be started or killed.
            orvtest::ScopedEnv missing("ORVANTELLO_LABELD", nullptr);
            EXPECT_FALSE(client->embed_text("first", {}, error));
        }
        ASSERT_EQ(client->get_backoff(), 1000);
        // Still backing off: no start is tried.
        EXPECT_FALSE(client->embed_text("early", {}, error));
        EXPECT_EQ(error.value_or(""), "helper restart is backing off");
        EXPECT_EQ(client->get_backoff(), 1000);
        wait_out_backoff();

        // A row either changes where the helper is found or how the fake behaves, never both. For
        // "unset" or a path the fake's mode is left unset.
        const bool variable = row.mode == "unset" || row.mode[0] == '/';
        orvtest::ScopedEnv helper_var("ORVANTELLO_LABELD", !variable             ? orvtest::fake_labeld_path().c_str()
                                                           : row.mode == "unset" ? nullptr
                                                                                 : row.mode.c_str());
        orvtest::ScopedEnv mode_var("FAKE_LABELD_MODE", variable ? nullptr : row.mode.c_str());
        // Counted afresh, because the log runs on through the whole table.
        const size_t starts_before = log.pids().size();
        EXPECT_FALSE(client->embed_text("red car", {}, error));
        ASSERT_TRUE(error);
        // Compares only as many characters as the row gives: "invalid helper response: " checks
        // the first 25 and leaves the parser's own message open. An empty text would match
        // anything, hence the extra check below.
        EXPECT_EQ(error->substr(0, row.error.size()), row.error) << *error;
        if (row.error.empty()) {
            EXPECT_FALSE(error->empty());
        }

        const std::optional<std::string> pid = client->get_process_id();
        EXPECT_EQ(pid.has_value(), row.process == Process::KEPT);
        if (row.process == Process::KILLED) {
            // Stops the test if no start was logged, since back() below would otherwise name an
            // earlier row's process or nothing at all.
            ASSERT_EQ(log.pids().size(), starts_before + 1);
            EXPECT_TRUE(orvtest::wait_process_gone(log.pids().back()));
        }
        if (row.process == Process::NONE) {
            // Neither a failed lookup nor a failed start may leave a process in the log.
            EXPECT_EQ(log.pids().size(), starts_before);
        }
        const int expected_backoff = row.backoff == Backoff::CLEARED     ? 0
                                     : row.backoff == Backoff::UNCHANGED ? 1000
                                                                         : 2000;
        EXPECT_EQ(client->get_backoff(), expected_backoff);
        // The clock has stood still since the first delay was waited out, so the sum is exact. The
        // fifth row, the first to mark a failure, runs at 1005000 and must not restart before
        // 1007000. A cleared delay also resets the time to 0.
        EXPECT_EQ(client->get_restart_not_before(), expected_backoff == 0 ? 0 : now + expected_backoff);
        // Ends the process that a KEPT row leaves running, before the next row replaces the
        // client.
        client->shutdown();
    }
}

// The delay doubles from 1000 ms; after 16000 the next step would be 32000 and is cut to 30000,
// where it stays.
TEST_F(LabelClientTest, RestartDelaysGrowToThirtySeconds) {
    // The helper starts and then dies on its first request, so a delay that was reset by a mere
    // start would never grow past 1000.
    g_setenv("FAKE_LABELD_MODE", "exit-on-request", TRUE);
    std::optional<std::string> error;
    for (int expected : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        SCOPED_TRACE(expected);
        const size_t starts = log.pids().size();
        EXPECT_FALSE(client->embed_text("x", {}, error));
        EXPECT_EQ(error.value_or(""), "helper closed its output");
        EXPECT_EQ(log.pids().size(), starts + 1);
        EXPECT_EQ(client->get_backoff(), expected);
        EXPECT_EQ(client->get_restart_not_before(), now + expected);
        // One millisecond short of the time: with a delay of 1000 set at 1000000, a request at
        // 1000999 is refused and one at 1001000 starts a helper. The limit itself is already late
        // enough.
        now += expected - 1;
        EXPECT_FALSE(client->embed_text("x", {}, error));
        EXPECT_EQ(error.value_or(""), "helper restart is backing off");
        // The refused request neither starts a process nor lengthens the delay; the next round
        // expects just one doubling.
        EXPECT_EQ(log.pids().size(), starts + 1);
        now += 1;
    }
    // A good reply clears the delay; a start alone would not.
    g_setenv("FAKE_LABELD_MODE", "normal", TRUE);
    // The earlier helper is gone, so this request starts a new process, which picks up the changed
    // mode.
    EXPECT_TRUE(client->embed_text("x", {}, error));
    EXPECT_EQ(client->get_backoff(), 0);
    EXPECT_EQ(client->get_restart_not_before(), 0);
}

TEST_F(LabelClientTest, CancellationEndsAReadLongBeforeTheTimeout) {
    // The helper takes the request and never answers, so only the cancellation or the time-out can
    // end the read. The time-out is not shortened in this test.
    g_setenv("FAKE_LABELD_MODE", "hang", TRUE);
    g_setenv("FAKE_LABELD_VECTORS", vectors_file.c_str(), TRUE);
    std::optional<std::string> error;

    // The host cancels at its third question, a tick or two into the read.
    auto host = std::make_shared<moduletest::TestHost>();
    host->cancel_at = 3;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->embed_image(images + "/a.jpg", host, error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(error.value_or(""), "cancelled");
    // The process has to go: its reply is still owed, and if it came later it would be read as the
    // answer to the next request.
    EXPECT_FALSE(client->get_process_id());
    EXPECT_TRUE(orvtest::wait_process_gone(log.pids().back()));
    // A cancellation is the caller's choice and not a fault of the helper, so no delay is set. The
    // second half relies on this: it sends a request without moving the clock.
    EXPECT_EQ(client->get_backoff(), 0);

    // The caller's cancellable, from another thread.
    Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
    // Once the helper has the request, so that the read is what gets cut short.
    std::thread canceller([this, cancellable] {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The first request is already in the log, so a count of two means that the second has
        // reached the helper. The time bound lets the thread end, and the join below return, even
        // if that never happens.
        while (log.requests().size() < 2 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancellable->cancel();
    });
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->embed_text("waits", cancellable, error));
    // Joined before the assertion that can leave the test, because destroying a thread that is
    // still joinable ends the program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(error.value_or(""), "cancelled");
    // Two starts: the first cancellation ended its process, and the second request needed a new
    // one.
    ASSERT_EQ(log.pids().size(), 2u);
    EXPECT_TRUE(orvtest::wait_process_gone(log.pids().back()));
    EXPECT_EQ(client->get_backoff(), 0);
}

TEST_F(LabelClientTest, DisablingStopsTheHelperAndTheNextRequestStartsOne) {
    g_setenv("FAKE_LABELD_VECTORS", vectors_file.c_str(), TRUE);
    auto descriptor = orvlabel::LabelAnalysisDescriptor::create(module);
    auto host = std::make_shared<moduletest::TestHost>();
    VespMediaAnalysisResults results = descriptor->analyze(moduletest::photo_item(images + "/a.jpg"), host);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->get_kind(), VespMediaAnalysisResultKind::EMBEDDING);
    EXPECT_EQ(results[0]->get_embedding(), (std::vector<double>{1, 0.5, 0.25}));
    EXPECT_EQ(results[0]->get_model_id().value_or(""), "fake-clip");
    // An embedding is not a guess with a likelihood, so confidence stays 0 and there is no box.
    EXPECT_EQ(results[0]->get_confidence(), 0);
    EXPECT_FALSE(results[0]->has_box());
    EXPECT_EQ(host->progress, (std::vector<std::string>{"Encoding image 0.05", "Image encoded 1.00"}));
    // Stops the test here if the count is wrong, as the lines below index the first process id.
    ASSERT_EQ(log.pids().size(), 1u);

    // Enabling while a helper runs must leave that process alone.
    descriptor->activation(true);
    EXPECT_TRUE(orvtest::process_running(log.pids()[0]));
    descriptor->activation(false);
    EXPECT_TRUE(orvtest::wait_process_gone(log.pids()[0]));
    descriptor->activation(true);
    // Enabling starts nothing by itself; the process count rises only with the analyze call that
    // follows.
    EXPECT_EQ(log.pids().size(), 1u);
    EXPECT_EQ(descriptor->analyze(moduletest::photo_item(images + "/b.jpg"), host).size(), 1u);
    EXPECT_EQ(log.pids().size(), 2u);
    descriptor->activation(false);
}

TEST_F(LabelClientTest, SupportedOnlyForImagesWhileTheHelperIsFound) {
    auto descriptor = orvlabel::LabelAnalysisDescriptor::create(module);
    // The third argument marks the item as a video. The helper can be found at this point, so the
    // refusal is due to the kind of item alone.
    auto video = VespMediaAnalysisMediaItem::create(Gio::File::create_for_path(images + "/clip.avi"), 1, true, 640, 480,
                                                    std::nullopt, 1, false);
    EXPECT_FALSE(descriptor->supports(video));
    EXPECT_TRUE(descriptor->supports(moduletest::photo_item(images + "/a.jpg")));
    // The variable and the search path both have to be taken away, or a helper installed on the
    // machine could still be found. The same descriptor answered true just before, so supports
    // must look again and not keep its first answer.
    orvtest::ScopedEnv missing("ORVANTELLO_LABELD", nullptr);
    orvtest::ScopedEnv path("PATH", "/nonexistent");
    orvtest::LogCapture capture;
    EXPECT_FALSE(descriptor->supports(moduletest::photo_item(images + "/a.jpg")));
    EXPECT_TRUE(capture.contains("Label analysis unavailable: orvantello-labeld not found")) << capture.dump();
    // Nothing to answer: the item gets no vector, and analyze says why at debug level.
    capture.clear();
    EXPECT_TRUE(descriptor->analyze(moduletest::photo_item(images + "/a.jpg"), std::make_shared<moduletest::TestHost>())
                    .empty());
    EXPECT_TRUE(capture.contains("Label analysis unavailable for " + images + "/a.jpg: orvantello-labeld not found"))
        << capture.dump();
}

namespace {

// One way for replies to fall out of step with requests, and the request at which the client must
// notice it.
struct StepRow {
    const char *name;
    const char *mode;
    // False makes the fake leave ids out of its replies, so the client cannot rely on them to spot
    // a stray line.
    bool echo_id;
    // Which of the two requests fails, and how.
    int failing_request;
    std::string error;
};

} // namespace

// After a line the client cannot pair with its request, the helper is started
// afresh and the next photo gets its own vector, never its neighbour's.
TEST_F(LabelClientTest, RepliesOutOfStepRestartTheHelper) {
    g_setenv("FAKE_LABELD_VECTORS", vectors_file.c_str(), TRUE);
    // With an extra line the first photo is answered correctly and the surplus shows only at the
    // second request, which must fail and not take it as its answer. The other modes spoil the
    // first reply itself.
    const std::vector<StepRow> rows = {
        {"extra line with ids", "extra-line", true, 2, "helper reply out of step"},
        {"extra line without ids", "extra-line", false, 2, "helper reply out of step"},
        {"wrong id", "wrong-id", true, 1, "helper reply out of step"},
        {"line that is not JSON", "non-json", true, 1, "invalid helper response: "},
        // Read to its end, it would grow until the time-out.
        {"line that never ends", "endless-line", true, 1, "helper reply too long"},
    };
    for (const StepRow &row : rows) {
        SCOPED_TRACE(row.name);
        client = LabelClient::create(module);
        // Set outside the inner block, so the restarted helper also leaves out its ids. Its
        // replies must still be accepted.
        orvtest::ScopedEnv no_ids("FAKE_LABELD_NO_ID", row.echo_id ? nullptr : "1");
        const size_t starts = log.pids().size();
        std::optional<std::string> error;
        {
            // The fault lasts only for this block; the helper started after it runs in the normal
            // mode.
            orvtest::ScopedEnv mode_var("FAKE_LABELD_MODE", row.mode);
            std::optional<LabelResponse> first = image("a.jpg", error);
            if (row.failing_request == 1) {
                EXPECT_FALSE(first);
                EXPECT_EQ(error.value_or("").substr(0, row.error.size()), row.error);
            } else {
                EXPECT_EQ(embedding_of(first), (std::vector<double>{1, 0.5, 0.25}));
                EXPECT_FALSE(image("b.jpg", error));
                EXPECT_EQ(error.value_or(""), row.error);
            }
            // The first step of the delay in both cases: where the first photo succeeded, its good
            // reply had left no delay to double.
            EXPECT_EQ(client->get_backoff(), 1000);
            ASSERT_EQ(log.pids().size(), starts + 1);
            EXPECT_TRUE(orvtest::wait_process_gone(log.pids().back()));
        }
        wait_out_backoff();
        // The photos are asked for in the reverse order. A reply left over from before, or one
        // shifted by a place, would bring the wrong vector.
        EXPECT_EQ(embedding_of(image("b.jpg", error)), (std::vector<double>{-2, 4}));
        EXPECT_EQ(embedding_of(image("a.jpg", error)), (std::vector<double>{1, 0.5, 0.25}));
        // One new start serves both photos, so the restart has put the replies back in step.
        EXPECT_EQ(log.pids().size(), starts + 2);
        client->shutdown();
    }
}

// Writing to a helper that has exited raises SIGPIPE, whose default action ends
// the process: the write fails instead, and after the delay a new helper answers.
TEST_F(LabelClientTest, AGoneHelperFailsTheNextRequestAndTheProgramLivesOn) {
    g_setenv("FAKE_LABELD_VECTORS", vectors_file.c_str(), TRUE);
    struct sigaction default_action {
    }, old_action{};
    // A test runner may pass SIGPIPE on as ignored, which would hide the problem. With the default
    // action in place, a signal that gets through ends the whole test program.
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &default_action, &old_action), 0);

    std::optional<std::string> error;
    {
        // The helper answers one request correctly and then exits, so the client still holds a
        // process that worked when last used.
        orvtest::ScopedEnv mode_var("FAKE_LABELD_MODE", "exit-after-reply");
        EXPECT_EQ(embedding_of(image("a.jpg", error)), (std::vector<double>{1, 0.5, 0.25}));
        ASSERT_EQ(log.pids().size(), 1u);
        // Gone (a zombie at least): its ends of both pipes are closed.
        ASSERT_TRUE(orvtest::wait_process_gone(log.pids()[0]));
        // The reply to the first photo was good, so the client learns that the helper is gone only
        // from this request.
        EXPECT_FALSE(image("b.jpg", error));
        ASSERT_TRUE(error);
        // The wording may depend on whether the write or the read fails first, so it is left open.
        // It must not claim a stray reply, because none was sent.
        EXPECT_NE(*error, "helper reply out of step");
        EXPECT_EQ(client->get_backoff(), 1000);
    }
    sigset_t pending;
    sigpending(&pending);
    // Blocking the signal during the write is not enough: one left pending would strike as soon as
    // it was unblocked.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    wait_out_backoff();
    EXPECT_EQ(embedding_of(image("b.jpg", error)), (std::vector<double>{-2, 4}));
    EXPECT_EQ(log.pids().size(), 2u);
    // Put back last, so that the default action also covers the request to the new helper.
    sigaction(SIGPIPE, &old_action, nullptr);
}

TEST(LabelReplyParser, RepliesAndTheirTexts) {
    // No embedding means that the line must be refused, and the last field then holds the error
    // text. Otherwise it holds the model id.
    struct Row {
        std::string line;
        std::optional<std::vector<double>> embedding;
        std::string model_or_error;
    };
    // The order of the checks shows here: a text under "error" wins over a valid embedding, while
    // the number 5 there is ignored. Next come the embedding and then the model id. One bad
    // element spoils the whole vector, and 1e999 counts as bad because it is too large for a
    // double. An empty line is reported as not being an object, not as invalid JSON.
    const std::vector<Row> rows = {
        {R"({"embedding":[0.5,-1],"model_id":"clip-b"})", std::vector<double>{0.5, -1}, "clip-b"},
        {R"({"id":"x","embedding":[1,2,3e2],"model_id":"m","extra":null})", std::vector<double>{1, 2, 300}, "m"},
        {R"({"embedding":[0.5,0.25]})", std::nullopt, "helper returned no model_id"},
        {R"({"embedding":[0.5],"model_id":""})", std::nullopt, "helper returned no model_id"},
        {R"({"embedding":[0.5],"model_id":7})", std::nullopt, "helper returned no model_id"},
        {R"({"error":"busy","embedding":[1],"model_id":"m"})", std::nullopt, "busy"},
        {R"({"error":5,"embedding":[1],"model_id":"m"})", std::vector<double>{1}, "m"},
        {R"({"embedding":[],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":"1,2","model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":[1,"2"],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":[1,null],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":[1,{}],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":[1,true],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {R"({"embedding":[1,1e999],"model_id":"m"})", std::nullopt, "helper returned no embedding"},
        {"[1,2]", std::nullopt, "helper response was not an object"},
        {"null", std::nullopt, "helper response was not an object"},
        {"", std::nullopt, "helper response was not an object"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        orvtest::LogCapture capture;
        std::optional<std::string> error;
        const std::optional<LabelResponse> response = LabelClient::parse_response(row.line, error);
        EXPECT_EQ(response.has_value(), row.embedding.has_value());
        if (response) {
            EXPECT_EQ(response->embedding, *row.embedding);
            EXPECT_EQ(response->model_id, row.model_or_error);
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(error.value_or("(none)"), row.model_or_error);
        }
        // No reading of a member of another type, which json-glib would answer
        // with a critical.
        EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    }
    // Not JSON, and lines of several values, which the JSON library would take
    // as their first (dropping the rest) or their scalar.
    for (const char *line : {"{oops", R"({"embedding":[1],"model_id":"m"}{"embedding":[2],"model_id":"n"})",
                             R"(41{"id":7,"embedding":[],"model_id":"fake-clip"})", R"("x" {"a":1})", "4 5",
                             R"({"embedding":[1],"model_id":"m"} x)"}) {
        SCOPED_TRACE(line);
        std::optional<std::string> error;
        EXPECT_FALSE(LabelClient::parse_response(line, error));
        // rfind with position 0 tests whether the text begins with the prefix. The next line asks
        // for more than the prefix, so the cause has to follow it.
        EXPECT_EQ(error.value_or("").rfind("invalid helper response: ", 0), 0u) << error.value_or("");
        EXPECT_GT(error.value_or("").size(), std::string("invalid helper response: ").size());
    }
}
