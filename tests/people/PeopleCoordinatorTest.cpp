// The clustering coordinator over a real catalogue and the real pool, with the
// main loop pumped by the test: a completion arrives only when the test pumps,
// so whatever the test does before pumping falls inside the run.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "PeopleTestSupport.h"
#include "analysis/FaceIndexer.h"
#include "people/People.h"
#include "people/PeopleCommands.h"
#include "support/TestSupport.h"

namespace {

class PeopleCoordinatorTest : public peopletest::PeopleCatalogueTest {
protected:
    void SetUp() override {
        PeopleCatalogueTest::SetUp();
        g_setenv("ORVANTELLO_DEBUG_PEOPLE", "1", TRUE);
        coordinator = PeopleClusteringCoordinator::get_instance();
    }
    void TearDown() override {
        // Every run ends inside its test: the coordinator lives on.
        EXPECT_TRUE(orvtest::pump_until([&] { return !coordinator->is_running(); }));
        g_unsetenv("ORVANTELLO_DEBUG_PEOPLE");
        PeopleCatalogueTest::TearDown();
    }
    void wait_idle() {
        ASSERT_TRUE(orvtest::pump_until([&] { return !coordinator->is_running(); }));
    }
    // Each completion writes the summary once.
    static size_t runs(const orvtest::LogCapture &log) { return log.count("People: ", G_LOG_LEVEL_DEBUG); }

    std::shared_ptr<PeopleClusteringCoordinator> coordinator;
};

TEST_F(PeopleCoordinatorTest, RequestsDuringARunCollapseIntoOneFollowUp) {
    orvtest::LogCapture log;
    coordinator->schedule();
    coordinator->schedule();
    coordinator->schedule();
    coordinator->schedule();
    EXPECT_TRUE(coordinator->is_pending());
    wait_idle();
    EXPECT_EQ(runs(log), 2u);
    // After the completion a request starts a run at once.
    coordinator->schedule();
    EXPECT_TRUE(coordinator->is_running());
    EXPECT_FALSE(coordinator->is_pending());
    wait_idle();
    EXPECT_EQ(runs(log), 3u);
}

TEST_F(PeopleCoordinatorTest, AppliedPlanAnnouncesTheIndexerFirst) {
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t candidate = add({1.0, 0.0});
    orvtest::SignalRecorder recorder;
    sigc::connection c1 = AnalysisFaceIndexer::get_instance()->signal_changed().connect(recorder.slot<>("indexer"));
    sigc::connection c2 = PeopleNotifier::get_instance()->signal_changed().connect(recorder.slot<>("people"));
    coordinator->schedule();
    wait_idle();
    c1.disconnect();
    c2.disconnect();
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"indexer", "people"}));
    EXPECT_EQ(person_of(candidate), ann);
    // Nothing left to do: an empty plan announces nothing.
    recorder.clear();
    coordinator->schedule();
    wait_idle();
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(PeopleCoordinatorTest, StartupCheckRunsOnlyWhenFacesWait) {
    for (bool waiting : {false, true}) {
        SCOPED_TRACE(waiting);
        if (waiting)
            add({1.0, 0.0});
        orvtest::LogCapture log;
        people::init();
        ASSERT_TRUE(orvtest::pump_until([&] { return runs(log) >= 1; }));
        wait_idle();
        people::terminate();
        // The start-up summary, and one more for the run.
        EXPECT_EQ(runs(log), waiting ? 2u : 1u);
    }
}

TEST_F(PeopleCoordinatorTest, FailedReadStoresNothing) {
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    std::vector<int64_t> candidates;
    for (int i = 0; i < 50; i++)
        candidates.push_back(add({1.0, 0.0}));
    const int full = peopletest::count_vm_steps([] { FaceDetectionTable::get_instance()->get_all(); });
    orvtest::LogCapture log;
    dbtest::interrupt_after(full / 2);
    coordinator->schedule();
    wait_idle();
    peopletest::clear_interrupt();
    EXPECT_TRUE(log.contains("People:", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_TRUE(log.contains("Unable to compute people clustering: ", G_LOG_LEVEL_WARNING));
    for (int64_t id : candidates)
        EXPECT_EQ(person_of(id), -1);
}

// A command issued while the run computes: its plan is dropped and a new run,
// from the changed catalogue, respects the user.
TEST_F(PeopleCoordinatorTest, CommandDuringTheRunIsRespected) {
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t named = add({1.0, 0.0});
    const int64_t other = add({1.0, 0.0});
    orvtest::LogCapture log;
    int changes = 0;
    sigc::connection connection = PeopleNotifier::get_instance()->signal_changed().connect([&] { changes++; });
    coordinator->schedule();
    auto command = PeopleFaceNamingCommand::create(named, "Bob");
    command->execute();
    EXPECT_EQ(changes, 1);
    wait_idle();
    connection.disconnect();
    EXPECT_EQ(runs(log), 2u);
    EXPECT_EQ(person_of(named), command->get_person_id());
    EXPECT_EQ(state_of(named), FaceState::CONFIRMED);
    EXPECT_EQ(person_of(other), ann);
    // Stored once, by the second run.
    EXPECT_EQ(changes, 2);
}

TEST_F(PeopleCoordinatorTest, LowestFaces) {
    auto row = [](int64_t id, std::vector<double> v) {
        auto r = FaceDetectionRow::create();
        r->id = id;
        r->embedding = std::move(v);
        return r;
    };
    const std::vector<double> centroid = {1.0, 0.0};
    auto ids = [](const FaceDetectionRows &rows) {
        std::vector<int64_t> out;
        for (const auto &r : rows)
            out.push_back(r->id);
        return out;
    };
    EXPECT_EQ(ids(people::lowest_faces({row(1, {1, 0}), row(2, {0, 3})}, centroid, 3)), (std::vector<int64_t>{2, 1}));
    // Equal values keep the earlier face first; a face of another length is
    // lowest of all; limit 0 gives none.
    EXPECT_EQ(ids(people::lowest_faces({row(1, {0, 1}), row(2, {0, 1}), row(3, {1}), row(4, {1, 0})}, centroid, 3)),
              (std::vector<int64_t>{3, 1, 2}));
    EXPECT_TRUE(people::lowest_faces({row(1, {1, 0})}, centroid, 0).empty());
}

TEST_F(PeopleCoordinatorTest, DebugSummary) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t empty = persons->create_person(std::nullopt);
    const int64_t f1 = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t f2 = add({0.6, 0.8}, ann);
    add({1.0, 0.0});
    const std::string expected = "People: 2 people, 3 faces (2 assigned, 1 unassigned)\n"
                                 "  person " +
                                 std::to_string(ann) + " (Ann, visible): 2 faces; lowest: face " + std::to_string(f2) +
                                 " 0.600 face " + std::to_string(f1) +
                                 " 1.000\n"
                                 "  person " +
                                 std::to_string(empty) + " ((unnamed)): 0 faces\n";
    struct Case {
        const char *value;
        bool logged;
    };
    for (const Case &c : {Case{"1", true}, Case{"yes", false}, Case{"1 ", false}}) {
        SCOPED_TRACE(c.value);
        g_setenv("ORVANTELLO_DEBUG_PEOPLE", c.value, TRUE);
        orvtest::LogCapture log;
        people::log_debug_summary();
        EXPECT_EQ(log.contains("People:", G_LOG_LEVEL_DEBUG), c.logged);
        if (c.logged) {
            EXPECT_TRUE(log.contains(expected)) << log.dump();
        }
    }
}

} // namespace
