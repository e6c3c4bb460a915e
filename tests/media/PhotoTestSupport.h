// Helpers of the photo suites: a fresh catalogue with a photo collection that
// records what its photos announce, image files made by the test (plain or with
// a pattern whose every pixel tells where it lies), rows imported from them, and
// reopening the catalogue to see what a later run sees.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Orientation.h"
#include "Photo.h"
#include "db/BackingPhotoTable.h"
#include "db/CatalogueTestSupport.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileSniffer.h"
#include "support/TestMedia.h"
#include "support/TestPhoto.h"

namespace phototest {

using mediatest::TestPhoto;
using Words = std::set<std::string>;

// The words of an alteration, "subject:detail" each.
Words words_of(const Alteration &alteration);

// A pattern image: red grows with x, green with y, blue is 0x40. Each pixel
// tells where it lies in the stored image (within rounding).
Glib::RefPtr<Gdk::Pixbuf> make_pattern(int width, int height);
void save(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &format);
// The red and green bytes of a pixel.
std::pair<int, int> red_green_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y);

// A reader that decodes as the format's own reader does and records what it was
// asked: set as a photo's substitute reader it sees every baseline read.
class RecordingReader : public PhotoFileReader {
public:
    static std::shared_ptr<RecordingReader> create(const std::string &path, PhotoFileFormat format);

    std::shared_ptr<PhotoMetadata> read_metadata() override { return inner_->read_metadata(); }
    Glib::RefPtr<Gdk::Pixbuf> unscaled_read() override;
    Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled) override;

    // "unscaled", or the size of a scaled read as "WxH".
    std::vector<std::string> reads;

private:
    RecordingReader(const std::string &path, PhotoFileFormat format);
    std::shared_ptr<PhotoFileReader> inner_;
};

class PhotoTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file in the test's folder.
    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    // A one-colour image file of the given gdk-pixbuf format ("jpeg", "png", "bmp").
    std::string image(const std::string &name, int width, int height, const std::string &format = "jpeg",
                      guint32 rgb = 0x336699);
    // A one-colour GIF (gdk-pixbuf writes none), by ImageMagick.
    std::string gif(const std::string &name, int width, int height);
    // A pattern image file (lossless formats keep every pixel).
    std::string pattern(const std::string &name, int width, int height, const std::string &format = "png");

    // The state of a file as an import records it: format and size by content, the
    // file's size and time, the orientation its metadata gives.
    static BackingPhotoState state_of(const std::string &path);
    // The same for a camera RAW file, as the RAW sniffer reads it (the
    // interrogation never offers RAW).
    static BackingPhotoState raw_state_of(const std::string &path);
    // A row for the file added to the photo table, with the file's checksums.
    PhotoRow add_row(const std::string &path);
    // The same photo with an editable file, whose record is added too.
    PhotoRow add_row_with_editable(const std::string &master, const std::string &editable);
    // A photo over the stored row of the id, joined to the collection.
    std::shared_ptr<TestPhoto> load(PhotoID id);
    std::shared_ptr<TestPhoto> add_photo(const std::string &path) { return load(add_row(path).photo_id); }
    // Closes the catalogue and opens it again, as the next run would, and gives
    // the photo that run would load. The old object must not be used afterwards.
    std::shared_ptr<TestPhoto> reopen(PhotoID id);

    // What the photos announced, one entry per announcement.
    const std::vector<Words> &announced() const { return announced_; }
    void clear_announced() { announced_.clear(); }

    std::shared_ptr<mediatest::TestMediaCollection> photos_;

private:
    // The collection the loaded photos join; the one before it goes, and with it
    // its members' membership.
    void new_collection();
    static BackingPhotoState state_from(const std::string &path,
                                        const std::shared_ptr<DetectedPhotoInformation> &detected);

    std::string folder_;
    std::vector<Words> announced_;
};

} // namespace phototest
