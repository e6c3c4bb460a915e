// The nestable transaction controller, the batch operations of the media
// interfaces and the effective exposure time.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Config.h"
#include "MediaInterfaces.h"
#include "db/DatabaseTable.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

namespace {

using mediatest::TestMedia;

// Counts the impl calls; throws from begin_impl when told to.
class CountingController : public TransactionController {
public:
    static std::shared_ptr<CountingController> create() {
        return std::shared_ptr<CountingController>(new CountingController());
    }
    int begins = 0;
    int commits = 0;
    // Empty by default, which makes begin_impl succeed. It runs after the count goes up, so a
    // begin that fails is still counted.
    std::function<void()> begin_failure;

protected:
    void begin_impl() override {
        ++begins;
        if (begin_failure)
            begin_failure();
    }
    void commit_impl() override { ++commits; }
};

TEST(TransactionController, OnlyTheOutermostLevelRunsTheImpls) {
    auto controller = CountingController::create();
    controller->begin();
    // The level goes 1, 2, 1, 0 over the four calls: only the step from 0 to 1 runs begin_impl,
    // and only the step from 1 to 0 runs commit_impl.
    controller->begin();
    EXPECT_EQ(controller->begins, 1);
    controller->commit();
    EXPECT_EQ(controller->commits, 0);
    controller->commit();
    EXPECT_EQ(controller->begins, 1);
    EXPECT_EQ(controller->commits, 1);

    // Idle again: the next pair opens and closes the real transaction once more.
    controller->begin();
    controller->commit();
    EXPECT_EQ(controller->begins, 2);
    EXPECT_EQ(controller->commits, 2);
}

TEST(TransactionController, BatchOperationsOpenALevelOfTheirOwn) {
    auto controller = CountingController::create();
    // A null list stands for nothing to do and is no error. Each of the four calls still opens and
    // commits a level, which gives four of both.
    Flaggable::mark_many_flagged_unflagged(nullptr, nullptr, controller);
    Monitorable::mark_many_online_offline(nullptr, nullptr, controller);
    Monitorable::set_many_master_file({}, controller);
    Monitorable::set_many_master_timestamp({}, controller);
    EXPECT_EQ(controller->begins, 4);
    EXPECT_EQ(controller->commits, 4);

    // Inside an outer level they run no impl: the caller's transaction spans them.
    controller->begin();
    Flaggable::mark_many_flagged_unflagged(nullptr, nullptr, controller);
    Monitorable::mark_many_online_offline(nullptr, nullptr, controller);
    // Four begins from the calls above and one from the outer level; the two batches inside add
    // none. The fifth commit comes only when the outer level closes.
    EXPECT_EQ(controller->begins, 5);
    EXPECT_EQ(controller->commits, 4);
    controller->commit();
    EXPECT_EQ(controller->commits, 5);
}

TEST(TransactionController, BatchOperationsVisitEveryMemberInOrder) {
    std::string dir = orvtest::make_temp_dir();
    auto a = TestMedia::create(1, dir + "/a.video");
    auto b = TestMedia::create(2, dir + "/b.video");
    auto c = TestMedia::create(3, dir + "/c.video");
    // The starting states are opposite to what the batches below ask for, so that unflagging b and
    // bringing c back online are visible changes.
    b->mark_flagged();
    c->mark_offline();
    auto controller = CountingController::create();

    std::vector<std::shared_ptr<Flaggable>> flag{a, c};
    std::vector<std::shared_ptr<Flaggable>> unflag{b};
    Flaggable::mark_many_flagged_unflagged(&flag, &unflag, controller);
    EXPECT_TRUE(a->is_flagged());
    EXPECT_FALSE(b->is_flagged());
    EXPECT_TRUE(c->is_flagged());

    std::vector<std::shared_ptr<Monitorable>> online{c};
    std::vector<std::shared_ptr<Monitorable>> offline{a, b};
    Monitorable::mark_many_online_offline(&online, &offline, controller);
    EXPECT_TRUE(a->is_offline());
    EXPECT_TRUE(b->is_offline());
    EXPECT_FALSE(c->is_offline());

    Monitorable::FileMap moves{{a, Gio::File::create_for_path(dir + "/moved.video")}};
    Monitorable::set_many_master_file(moves, controller);
    EXPECT_EQ(a->get_master_file()->get_path(), dir + "/moved.video");

    // The wrapper takes over the reference that g_file_info_new returns, so nothing has to be
    // released by hand.
    auto info = Glib::wrap(g_file_info_new());
    // Given a number, this call builds the time from Unix seconds and does not read the clock,
    // which is why the exact value can be expected back.
    info->set_modification_date_time(Glib::DateTime::create_now_utc(1700000000));
    Monitorable::set_many_master_timestamp(Monitorable::FileInfoMap{{b, info}}, controller);
    EXPECT_EQ(b->get_timestamp(), 1700000000);
    EXPECT_EQ(controller->begins, 4);
    EXPECT_EQ(controller->commits, 4);
}

TEST(TransactionController, AMissingControllerIsRefused) {
    orvtest::LogCapture log;
    Flaggable::mark_many_flagged_unflagged(nullptr, nullptr, nullptr);
    Monitorable::mark_many_online_offline(nullptr, nullptr, nullptr);
    // One critical message per call. Unlike a null list, a null controller makes the operation
    // return early, before anything is called through it.
    EXPECT_EQ(log.count("controller != nullptr", G_LOG_LEVEL_CRITICAL), 2u);
}

// Each statement runs in a child process, so ending the program there leaves the test runner
// alive, and the pattern is matched against the child's error output. The exception never reaches
// the test: begin itself handles what begin_impl throws. GoogleTest runs suites whose name ends in
// DeathTest ahead of the others.
TEST(TransactionControllerDeathTest, FailuresEndTheProgram) {
    // Any error but a catalogue error goes to the panic dialog with its message.
    EXPECT_EXIT(
        {
            auto controller = CountingController::create();
            controller->begin_failure = [] { throw std::runtime_error("the disk went away"); };
            controller->begin();
        },
        testing::ExitedWithCode(1), "the disk went away");
    // A catalogue error goes to the fatal catalogue-error dialog.
    EXPECT_EXIT(
        {
            auto controller = CountingController::create();
            controller->begin_failure = [] { throw DatabaseError(DatabaseError::ERROR, "no such table"); };
            controller->begin();
        },
        testing::ExitedWithCode(1), "A fatal error occurred when accessing Orvantello's library.*no such table");
    // A commit without its begin is a broken invariant.
    EXPECT_DEATH(CountingController::create()->commit(), "count > 0");
}

TEST(EffectiveExposureTime, DatedUndatedAndTheFileDateSetting) {
    struct Case {
        const char *name;
        int64_t exposure_time;
        int64_t timestamp;
        bool use_file_date;
        int64_t expected;
    };
    // An exposure time of 0 means undated. A dated medium keeps its own time whatever the setting;
    // an undated one takes the file time only with the setting on, and a file time of -5 is raised
    // to 0 so that the result is not negative.
    const Case cases[] = {
        {"dated, setting off", 1600000000, 1700000000, false, 1600000000},
        {"dated, setting on", 1600000000, 1700000000, true, 1600000000},
        {"undated, setting off", 0, 1700000000, false, 0},
        {"undated, setting on", 0, 1700000000, true, 1700000000},
        {"undated, setting on, file time before the epoch", 0, -5, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config::get_instance()->set_use_file_date_for_undated(c.use_file_date);
        auto media = TestMedia::create(1, "/nowhere/a.video");
        media->set_exposure_time(c.exposure_time);
        // The file time is put straight on the object, since no file is read from this path.
        media->timestamp = c.timestamp;
        EXPECT_EQ(get_effective_exposure_time(media), c.expected);
    }
    // The configuration is shared by the whole process, so the setting must not leak into later
    // tests. The loop uses only EXPECT checks, which do not leave the function, so a failed case
    // still gets here.
    Config::get_instance()->set_use_file_date_for_undated(false);
}

} // namespace
