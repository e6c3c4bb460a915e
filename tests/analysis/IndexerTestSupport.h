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

    // n new photos over files of their own, loaded as the library's photos.
    std::vector<std::shared_ptr<LibraryPhoto>> make_photos(int n);
};

} // namespace analysistest
