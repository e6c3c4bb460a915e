// A catalogue with library photos over tiny JPEG files, for the indexer tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Photo.h"
#include "db/CatalogueTestSupport.h"

namespace analysistest {

class IndexerTest : public dbtest::CatalogueTest {
protected:
    void TearDown() override;

    // n new photos over files of their own (40 x 30 unless asked otherwise),
    // loaded as the library's photos.
    std::vector<std::shared_ptr<LibraryPhoto>> make_photos(int n, int width = 40, int height = 30);
};

// Whether a photo queued once more while its cancelled job still ran went only
// through its new job's states. The running mark comes from an idle callback, and
// a worker quicker than a busy main loop completes the job first: the mark then
// finds the photo no longer queued and only "done" is seen.
inline bool only_the_new_jobs_states(const std::vector<std::string> &states) {
    return states == std::vector<std::string>{"running", "done"} || states == std::vector<std::string>{"done"};
}

} // namespace analysistest
