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

} // namespace analysistest
