#include "sections/SectionsTestSupport.h"
#include "support/TestPaths.h"

#include <giomm/volumemonitor.h>
#include <glib/gstdio.h>

#include "Config.h"
#include "support/FileLines.h"

namespace sectiontest {

namespace {

std::string fixture_module() {
    return std::string(ORVANTELLO_BUILD_DIR) + "/tests/view-fixtures/fakeview.so";
}

std::string user_plugins_dir() {
    const std::string dir = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}

// A view with a name and nothing else.
class NamedView : public VespViewsDescriptor {
public:
    explicit NamedView(std::string name) : name_(std::move(name)) {}
    std::string get_id() const override { return "test." + name_; }
    std::string get_view_name() override { return name_; }

private:
    std::string name_;
};

} // namespace

FakeViews::FakeViews(const std::vector<std::string> &stems)
    : dir_(orvtest::make_temp_dir("fake-views")), env_("FAKE_VIEW_DIR", dir_.c_str()) {
    const std::string plugins_dir = user_plugins_dir();
    const std::string module = orvtest::read_file(fixture_module());
    for (const std::string &stem : stems) {
        orvtest::write_file(plugins_dir + "/" + stem + ".so", module);
        Config::get_instance()->set_plugin_enabled(id(stem), true);
    }
}

FakeViews::~FakeViews() = default;

std::string FakeViews::id(const std::string &stem) {
    return "org.orvantello.fakeview." + stem + ".view";
}

void FakeViews::control(const std::string &stem, const std::string &ini) const {
    orvtest::write_file(dir_ + "/" + stem + ".ini", ini);
}

std::vector<std::string> FakeViews::calls(const std::string &stem) const {
    return orvtest::read_lines(dir_ + "/" + stem + ".log");
}

void SectionsTest::SetUp() {
    // Installed before the program's units start, which load them.
    analysers_ = std::make_unique<analysistest::FakeAnalysers>(std::vector<std::string>{"faces", "labels"});
    views_ = std::make_unique<FakeViews>(std::vector<std::string>{"gallery", "facesview", "ocrview"});
    analysers_->control("faces", "[analyser]\nname=Faces\ncapabilities=8\n");
    analysers_->control("labels", "[analyser]\nname=Labels\ncapabilities=2\n");
    views_->control("gallery", "[view]\nname=Gallery\nicon=folder\nsearch=9\n");
    views_->control("facesview", "[view]\nname=Faces View\nrequired=8\n");
    // Faces and recognised text: no analyser gives text.
    views_->control("ocrview", "[view]\nname=Text View\nrequired=9\n");
    NavigationTest::SetUp();
    // Loading the analysers starts GLib's worker thread in this process; the
    // window's child, which has no such thread, would wait for it forever when it
    // first asks for the volume monitor: it is made here.
    volume_monitor_ = Gio::VolumeMonitor::get();
}

SidebarBranchPtr make_test_branch(const std::string &name) {
    return SidebarRootOnlyBranch::create(PluginViewEntry::create(std::make_shared<NamedView>(name)));
}

Page *root_page(const SidebarBranchPtr &branch) {
    auto entry = std::dynamic_pointer_cast<SidebarPageRepresentative>(branch->get_root());
    return entry ? entry->get_page() : nullptr;
}

std::vector<std::string> section_keys(LibraryWindow &window) {
    std::vector<std::string> keys;
    for (const SidebarSectionInfo &section : window.get_sidebar_sections())
        keys.push_back(section.key);
    return keys;
}

} // namespace sectiontest
