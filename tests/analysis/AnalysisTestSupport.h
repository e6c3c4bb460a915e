// The fake analysers of the analysis tests (fixtures/FakeAnalyser.cpp): copies of
// one module under several names, loaded by the real loader from the plug-in
// folder of the test's home, each told what to answer by its control file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"
#include "support/TestSupport.h"

namespace analysistest {

class FakeAnalysers {
public:
    // Installs one copy per stem ("alpha" gives alpha.so) and enables each.
    explicit FakeAnalysers(const std::vector<std::string> &stems);
    ~FakeAnalysers();
    FakeAnalysers(const FakeAnalysers &) = delete;
    FakeAnalysers &operator=(const FakeAnalysers &) = delete;

    // The pluggable id of the copy.
    static std::string id(const std::string &stem);
    // Loads the modules and registers the "analysis" extension point.
    void start();
    // Replaces the copy's control file with the key-file text (its [analyser]
    // group and result groups).
    void control(const std::string &stem, const std::string &ini) const;
    // The calls the copy recorded, in order.
    std::vector<std::string> calls(const std::string &stem) const;
    void clear_calls(const std::string &stem) const;
    // A FIFO that an analyser blocks on (block=) until release() closes it.
    std::string make_gate(const std::string &name) const;
    // Opens and closes the gate's writing end, so that an analyser blocked on it
    // goes on; false (and nothing done) when no analyser waits there.
    static bool release(const std::string &gate);

private:
    std::string dir_;
    orvtest::ScopedEnv env_;
};

// A media item over a file of the case folder.
std::shared_ptr<VespMediaAnalysisMediaItem> make_item(int64_t id, bool thorough = false);

} // namespace analysistest
