// The main() of every test executable: GLib and gtkmm set up once, a fresh
// temporary home around every test, death tests in the thread-safe style (GLib's
// pools start threads), and only the camera drivers the tests use.
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <giomm/init.h>
#include <glibmm/init.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cstdlib>
#include <memory>

#include "Debug.h"

namespace {

class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { home_ = std::make_unique<orvtest::TempHome>(); }
    void OnTestEnd(const testing::TestInfo &) override { home_.reset(); }
    std::unique_ptr<orvtest::TempHome> home_;
};

} // namespace

int main(int argc, char **argv) {
    // Read by libgphoto2 whenever it lists drivers; inherited by the programs a
    // test starts. A case may still point them elsewhere.
    setenv("CAMLIBS", ORVANTELLO_TEST_CAMLIBS_DIR, 0);
    setenv("IOLIBS", ORVANTELLO_TEST_IOLIBS_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Glib::init();
    Gio::init();
    Gtk::Main::init_gtkmm_internals();
    orv::install_exception_handler();
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
    return RUN_ALL_TESTS();
}
