// The three reads of the clustering job, which run on a worker thread over the
// shared catalogue connection while the main thread writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CatalogueTestSupport.h"
#include "PeopleTestSupport.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "support/TestSupport.h"

using dbtest::CatalogueTest;
using peopletest::detection;

namespace {

class PeopleWorkerReadsTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        persons = PersonTable::get_instance();
        detections = FaceDetectionTable::get_instance();
        constraints = FaceConstraintTable::get_instance();
        DatabaseTable::begin_transaction();
        for (int photo = 0; photo < 100; photo++) {
            detections->replace_auto_for_photo(PhotoID(photo), {detection({1, 0, 0}), detection({0, 1, 0})});
            persons->create_person("Person " + std::to_string(photo));
        }
        for (int64_t a = 1; a < 150; a++)
            constraints->add(a, a + 1, FaceConstraintKind::NOT_SAME_PERSON);
        DatabaseTable::commit_transaction();
    }
    void TearDown() override {
        peopletest::clear_interrupt();
        CatalogueTest::TearDown();
    }

    PersonTable *persons = nullptr;
    FaceDetectionTable *detections = nullptr;
    FaceConstraintTable *constraints = nullptr;
};

struct WorkerRead {
    const char *name;
    // The operation text of the raised error.
    const char *op;
    // Runs the read and returns how many rows it gave.
    size_t (*run)();
};

const WorkerRead worker_reads[] = {
    {"detections", "(FaceDetectionTable.get_all) [9]",
     [] { return FaceDetectionTable::get_instance()->get_all().size(); }},
    {"constraints", "(FaceConstraintTable.get_all) [9]",
     [] { return FaceConstraintTable::get_instance()->get_all().size(); }},
    {"people", "(PersonTable.get_people) [9]", [] { return PersonTable::get_instance()->get_people(true).size(); }},
};

// A read interrupted in the middle of its list raises on the worker, instead of
// handing the job a shortened list.
TEST_F(PeopleWorkerReadsTest, InterruptedMidListRaises) {
    for (const WorkerRead &read : worker_reads) {
        SCOPED_TRACE(read.name);
        size_t full = 0;
        const int steps = peopletest::count_vm_steps([&] { full = read.run(); });
        ASSERT_GT(full, 50u);

        dbtest::interrupt_after(steps / 2);
        std::string message;
        int code = -1;
        size_t rows = 0;
        std::thread worker([&] {
            try {
                rows = read.run();
            } catch (const DatabaseError &err) {
                message = err.what();
                code = err.code();
            }
        });
        worker.join();
        peopletest::clear_interrupt();

        EXPECT_EQ(code, DatabaseError::ABORT) << "rows: " << rows;
        EXPECT_EQ(message.substr(0, std::string(read.op).size()), read.op) << message;
        // Nothing is left behind: the same read runs again in full.
        EXPECT_EQ(read.run(), full);
    }
}

// The other list queries end the list with a warning instead.
TEST_F(PeopleWorkerReadsTest, MainThreadQueriesWarnOnAFailedStep) {
    const int steps = peopletest::count_vm_steps([&] { detections->get_unassigned_auto(); });
    dbtest::interrupt_after(steps / 2);
    orvtest::LogCapture log;
    const size_t rows = detections->get_unassigned_auto().size();
    peopletest::clear_interrupt();
    EXPECT_LT(rows, 200u);
    EXPECT_TRUE(log.contains("FaceDetectionTable.get_unassigned_auto: [9]", G_LOG_LEVEL_WARNING)) << log.dump();
}

// The worker runs the three reads over and over while the main thread writes,
// commits and rolls back on the same connection. Every read either gives a
// whole, ordered list or raises; none crashes or reads freed memory.
TEST_F(PeopleWorkerReadsTest, ReadsOnAWorkerWhileTheMainThreadWrites) {
    std::atomic<bool> stop{false};
    std::atomic<int> lists{0};
    std::atomic<int> errors{0};
    std::atomic<bool> disordered{false};
    std::thread worker([&] {
        while (!stop.load()) {
            try {
                const auto rows = FaceDetectionTable::get_instance()->get_all();
                for (size_t i = 1; i < rows.size(); i++)
                    disordered = disordered || rows[i - 1]->id >= rows[i]->id;
                FaceConstraintTable::get_instance()->get_all();
                PersonTable::get_instance()->get_people(true);
                lists++;
            } catch (const DatabaseError &) {
                errors++;
            }
        }
    });

    // Write until the worker has read a few times while writes were going on.
    int committed = 0;
    for (int round = 0; round < 60 || (lists.load() + errors.load() < 5 && round < 5000); round++) {
        DatabaseTable::begin_transaction();
        detections->replace_auto_for_photo(PhotoID(1000 + round), {detection({1, 1, 0})});
        const int64_t person = persons->create_person("Round " + std::to_string(round));
        constraints->add(round + 1, round + 100000, FaceConstraintKind::SAME_PERSON);
        detections->set_person(round + 1, person, FaceState::CONFIRMED);
        if (round % 3 == 2) {
            DatabaseTable::rollback_transaction();
        } else {
            DatabaseTable::commit_transaction();
            committed++;
        }
    }
    stop = true;
    worker.join();

    EXPECT_FALSE(disordered.load());
    EXPECT_GE(lists.load() + errors.load(), 5);
    // Only the committed rounds stay.
    EXPECT_EQ(detections->count(), 200 + committed);
    EXPECT_EQ(persons->get_people(true).size(), 100u + committed);
    EXPECT_EQ(constraints->get_all().size(), 149u + committed);
}

} // namespace
