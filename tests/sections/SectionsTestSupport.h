// What the section suites share: the fake views plug-in (fixtures/FakeView.cpp),
// copies of one module under several names loaded by the real loader from the
// plug-in folder of the test's home, each told by its control file what view it
// offers; the fake analysers giving faces ("faces", capability 8) and object
// labels ("labels", capability 2); the library window in a forked child.
#pragma once

#include <giomm/volumemonitor.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "library/PluginView.h"
#include "navigation/NavigationTestSupport.h"
#include "support/TestSupport.h"

namespace sectiontest {

class FakeViews {
public:
    // Installs one copy per stem ("gallery" gives gallery.so) and enables each.
    explicit FakeViews(const std::vector<std::string> &stems);
    ~FakeViews();
    FakeViews(const FakeViews &) = delete;
    FakeViews &operator=(const FakeViews &) = delete;

    // The pluggable id of the copy, and its section key.
    static std::string id(const std::string &stem);
    static std::string key(const std::string &stem) { return "plugin:" + id(stem); }
    // Replaces the copy's control file with the key-file text.
    void control(const std::string &stem, const std::string &ini) const;
    // What the copy recorded, in order.
    std::vector<std::string> calls(const std::string &stem) const;

private:
    std::string dir_;
    orvtest::ScopedEnv env_;
};

class SectionsTest : public navtest::NavigationTest {
protected:
    void SetUp() override;

    std::unique_ptr<analysistest::FakeAnalysers> analysers_;
    std::unique_ptr<FakeViews> views_;
    Glib::RefPtr<Gio::VolumeMonitor> volume_monitor_;
};

// A one-entry branch whose page is a plug-in view page over a descriptor of the
// given name: the stand-in of the people and categories branches.
SidebarBranchPtr make_test_branch(const std::string &name);
// The page of a branch's root entry (made on first use).
Page *root_page(const SidebarBranchPtr &branch);
// The keys of the sections listed for the preferences, in order.
std::vector<std::string> section_keys(LibraryWindow &window);

} // namespace sectiontest
