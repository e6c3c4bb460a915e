// The unit start-up chain: orders, counters, repeated and lone calls, and a unit
// whose init fails. Every unit's own operations are replaced by recorders.
#include <glibmm/error.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnitChain.h"

namespace {

// The code 7 and the text are there to be recognised in the catch, which shows that the very error
// thrown by the unit arrives and not a replacement.
struct UnitError : Glib::Error {
    UnitError() : Glib::Error(g_quark_from_static_string("unit-test-error"), 7, "analysis refused") {}
};

// The chain's state belongs to the process and not to the fixture, so it is reset before and after
// each test. The recorders note the order in which units really start and stop.
class UnitChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit_chain::reset();
        // Relies on the unit ids running from 0 to UNIT_COUNT - 1 without a gap.
        for (int i = 0; i < unit_chain::UNIT_COUNT; ++i) {
            const auto unit = static_cast<UnitId>(i);
            const std::string name = unit_chain::get_name(unit);
            unit_chain::set_own_operations(
                unit,
                [this, name] {
                    // Noted before the throw, so a unit whose init fails still appears in the
                    // list.
                    inits_.push_back(name);
                    // failing_ is looked up when the init runs and not when it is registered, so a
                    // test can name the unit after SetUp.
                    if (name == failing_)
                        throw UnitError();
                },
                [this, name] { terminates_.push_back(name); });
        }
    }
    // The recorders point at this fixture, so the reset has to come before it goes away.
    void TearDown() override { unit_chain::reset(); }

    static std::vector<std::string> split(const std::string &text) {
        // Lets the expected orders be written as one line. "db util" gives "db" from 0 to 2, then
        // "util" from 3 to 7. Two spaces together would give an empty name.
        std::vector<std::string> names;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos)
                end = text.size();
            names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    static unsigned count(UnitId unit) { return unit_chain::get_init_count(unit); }

    std::vector<std::string> inits_;
    std::vector<std::string> terminates_;
    // The name of the unit whose init is to throw, as get_name gives it.
    std::string failing_;
};

TEST_F(UnitChainTest, LibraryChainStartsAndStopsInItsOrdersWithItsCounters) {
    unit_chain::library_app_init();
    EXPECT_EQ(inits_, split("unit util threads db plugins analysis sidebar content_search slideshow photos core "
                            "people events tags albums camera searches library"));
    // A counter counts the entries into a unit, while its own init runs once. Of the 18 units
    // started, 17 is one entry for each of the others.
    EXPECT_EQ(count(UnitId::UNIT), 17u);
    EXPECT_EQ(count(UnitId::SIDEBAR), 6u);
    for (UnitId unit : {UnitId::DB, UnitId::PLUGINS, UnitId::ANALYSIS})
        EXPECT_EQ(count(unit), 3u) << unit_chain::get_name(unit);
    for (UnitId unit : {UnitId::UTIL, UnitId::THREADS})
        EXPECT_EQ(count(unit), 2u) << unit_chain::get_name(unit);
    for (UnitId unit :
         {UnitId::CONTENT_SEARCH, UnitId::SLIDESHOW, UnitId::PHOTOS, UnitId::CORE, UnitId::PEOPLE, UnitId::EVENTS,
          UnitId::TAGS, UnitId::ALBUMS, UnitId::CAMERA, UnitId::SEARCHES, UnitId::LIBRARY})
        EXPECT_EQ(count(unit), 1u) << unit_chain::get_name(unit);
    EXPECT_EQ(count(UnitId::DIRECT), 0u);

    // The stop order is not the start order reversed: threads comes third in both. What holds is
    // that library stops first and unit last.
    unit_chain::library_app_terminate();
    EXPECT_EQ(terminates_, split("library content_search threads slideshow photos core people db analysis plugins "
                                 "util events tags albums camera sidebar searches unit"));
    // Goes through all units, including those this chain never started, so each counter must end
    // at 0.
    for (int i = 0; i < unit_chain::UNIT_COUNT; ++i)
        EXPECT_EQ(count(static_cast<UnitId>(i)), 0u) << unit_chain::get_name(static_cast<UnitId>(i));
}

TEST_F(UnitChainTest, DirectChainStartsAndStopsInItsOrdersWithItsCounters) {
    unit_chain::direct_app_init();
    EXPECT_EQ(inits_, split("unit db util photos plugins slideshow core direct"));
    // Again one entry for each of the other units: eight started, so 7.
    EXPECT_EQ(count(UnitId::UNIT), 7u);
    EXPECT_EQ(count(UnitId::UTIL), 2u);
    for (UnitId unit : {UnitId::DIRECT, UnitId::DB, UnitId::PHOTOS, UnitId::SLIDESHOW, UnitId::PLUGINS, UnitId::CORE})
        EXPECT_EQ(count(unit), 1u) << unit_chain::get_name(unit);
    // Units of the library chain that a direct start must leave untouched.
    for (UnitId unit : {UnitId::ANALYSIS, UnitId::LIBRARY, UnitId::SIDEBAR, UnitId::THREADS})
        EXPECT_EQ(count(unit), 0u) << unit_chain::get_name(unit);

    unit_chain::direct_app_terminate();
    EXPECT_EQ(terminates_, split("direct db photos slideshow plugins util core unit"));
    EXPECT_EQ(count(UnitId::UNIT), 0u);
}

TEST_F(UnitChainTest, SecondStartOnlyCountsAndOneStopOfTwoStopsNothing) {
    unit_chain::library_app_init();
    const std::vector<std::string> first = inits_;
    unit_chain::library_app_init();
    EXPECT_EQ(inits_, first) << "every own init runs once";
    EXPECT_EQ(count(UnitId::LIBRARY), 2u);
    // Still 17: the second start raises the library's counter from 1 to 2 and goes no deeper.
    EXPECT_EQ(count(UnitId::UNIT), 17u);

    // From 2 to 1: another start still holds the chain, so nothing stops. The second stop, from 1
    // to 0, ends every unit that was started.
    unit_chain::library_app_terminate();
    EXPECT_TRUE(terminates_.empty());
    EXPECT_EQ(count(UnitId::LIBRARY), 1u);
    unit_chain::library_app_terminate();
    EXPECT_EQ(terminates_.size(), first.size());
    EXPECT_EQ(terminates_.front(), "library");
    EXPECT_EQ(terminates_.back(), "unit");
}

TEST_F(UnitChainTest, StopOfAUnitThatNeverStartedDoesNothing) {
    unit_chain::library_app_terminate();
    // A lone stop of an inner unit, outside any chain, is ignored in the same way.
    unit_chain::terminate_entry(UnitId::DB);
    EXPECT_TRUE(terminates_.empty());
    // The counters are unsigned, so a stop that counted below 0 would show here as a huge number.
    EXPECT_EQ(count(UnitId::LIBRARY), 0u);
    EXPECT_EQ(count(UnitId::DB), 0u);
}

TEST_F(UnitChainTest, AnAnalysisErrorLeavesLaterUnitsUnstartedAndUncounted) {
    failing_ = "analysis";
    try {
        unit_chain::library_app_init();
        // Reached only when the start returns without throwing.
        FAIL() << "the error must reach the caller";
    } catch (const Glib::Error &err) {
        EXPECT_EQ(err.code(), 7);
        EXPECT_EQ(err.what(), "analysis refused");
    }
    // analysis is the last name: it was noted before it threw, and nothing was tried after it.
    EXPECT_EQ(inits_, split("unit util threads db plugins analysis"));
    // A unit is counted before its own init runs, so the failed one stands at 1. The counters are
    // not rolled back when the error passes through.
    EXPECT_EQ(count(UnitId::ANALYSIS), 1u);
    EXPECT_EQ(count(UnitId::PLUGINS), 2u);
    EXPECT_EQ(count(UnitId::DB), 1u);
    EXPECT_EQ(count(UnitId::UTIL), 2u);
    // Six entries so far, against 17 in a full start: util, threads, db, plugins, analysis and the
    // library itself.
    EXPECT_EQ(count(UnitId::UNIT), 6u);
    EXPECT_EQ(count(UnitId::LIBRARY), 1u) << "the failing chain's own entry was counted first";
    for (UnitId unit : {UnitId::CONTENT_SEARCH, UnitId::SIDEBAR, UnitId::SLIDESHOW, UnitId::PHOTOS, UnitId::CORE,
                        UnitId::PEOPLE, UnitId::EVENTS, UnitId::TAGS, UnitId::ALBUMS, UnitId::CAMERA, UnitId::SEARCHES})
        EXPECT_EQ(count(unit), 0u) << unit_chain::get_name(unit);
}

} // namespace
