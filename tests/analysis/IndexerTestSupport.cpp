/*
 * Puts photos into the test catalogue and loads them as library photos. make_photos() writes the
 * JPEG files and their rows, then lets the library load them; TearDown() drops that library again
 * before the catalogue goes.
 */
#include "analysis/IndexerTestSupport.h"

#include "MimicManager.h"
#include "Orientation.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace analysistest {

void IndexerTest::TearDown() {
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    CatalogueTest::TearDown();
}

std::vector<std::shared_ptr<LibraryPhoto>> IndexerTest::make_photos(int n, int width, int height) {
    std::vector<PhotoID> ids;
    for (int i = 0; i < n; i++) {
        const std::string path =
            orvtest::make_image_file(dir_ + "/photo-" + std::to_string(i) + ".jpg", width, height, "jpeg");
        PhotoRow row;
        row.master.filepath = path;
        row.master.filesize = static_cast<int64_t>(orvtest::read_file(path).size());
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(width, height);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.import_id = ImportID(1000);
        // Built from the path, so every photo gets a different checksum.
        row.md5 = "md5-of-" + path;
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        // add() has filled in the row's id by now.
        ids.push_back(row.photo_id);
    }
    // Runs after the rows are stored, so that the library loads them and fetch() can find them by
    // id.
    LibraryPhoto::init();
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    for (PhotoID id : ids) {
        photos.push_back(library_photo_global->fetch(id));
        EXPECT_NE(photos.back(), nullptr);
    }
    return photos;
}

} // namespace analysistest
