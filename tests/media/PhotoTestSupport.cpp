/*
 * Builds image files, turns them into stored rows and loads those rows as photos whose alterations
 * are recorded. A file is interrogated into a backing state, add_row stores that state with the
 * file's checksums, and load reads the row back from the table before joining a photo to the
 * current collection. SetUp has to run first, since the folder and the first collection come from
 * it. The recorded announcements belong to the fixture, so they outlast a collection that reopen
 * replaces.
 */
#include "PhotoTestSupport.h"

#include <giomm/file.h>
#include <giomm/fileinfo.h>

#include "core/Alteration.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "support/TestSupport.h"

namespace phototest {

namespace {

std::shared_ptr<DetectedPhotoInformation> interrogate(const std::string &path) {
    auto interrogator =
        PhotoFileInterrogator::create(Gio::File::create_for_path(path), PhotoFileSnifferOptions::GET_ALL);
    interrogator->interrogate();
    return interrogator->get_detected_photo_information();
}

} // namespace

Words words_of(const Alteration &alteration) {
    Words words;
    const std::string text = alteration.to_string();
    size_t start = 0;
    // With "a:b, c:d", eight characters long, the first pass stops at 3 and resumes at 5; the
    // second finds no separator, takes the rest up to 8 and moves on to 10, which ends the loop.
    // Empty pieces are dropped, so an empty text gives an empty set.
    while (start <= text.size()) {
        size_t end = text.find(", ", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            words.insert(text.substr(start, end - start));
        start = end + 2;
    }
    return words;
}

Glib::RefPtr<Gdk::Pixbuf> make_pattern(int width, int height) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    guint8 *pixels = pixbuf->get_pixels();
    // Rows may be padded, so they are addressed by the stride and not by width * 3.
    const int stride = pixbuf->get_rowstride();
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            guint8 *p = pixels + y * stride + x * 3;
            // At width 16 red climbs by 17 per column, from 0 to 255. The max keeps a side of one
            // pixel from dividing by zero.
            p[0] = static_cast<guint8>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<guint8>(y * 255 / std::max(height - 1, 1));
            p[2] = 0x40;
        }
    }
    return pixbuf;
}

void save(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &format) {
    pixbuf->save(path, format);
}

std::pair<int, int> red_green_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    // Steps by the pixbuf's own channel count, so an image decoded with alpha is read correctly
    // too.
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    return {p[0], p[1]};
}

std::shared_ptr<RecordingReader> RecordingReader::create(const std::string &path, PhotoFileFormat format) {
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<RecordingReader>(new RecordingReader(path, format));
}

RecordingReader::RecordingReader(const std::string &path, PhotoFileFormat format)
    : PhotoFileReader(path, format), inner_(photo_file_format::create_reader(format, path)) {}

Glib::RefPtr<Gdk::Pixbuf> RecordingReader::unscaled_read() {
    // Noted before decoding, so a read that throws is still on record.
    reads.push_back("unscaled");
    return inner_->unscaled_read();
}

Glib::RefPtr<Gdk::Pixbuf> RecordingReader::scaled_read(Dimensions full, Dimensions scaled) {
    reads.push_back(std::to_string(scaled.width) + "x" + std::to_string(scaled.height));
    return inner_->scaled_read(full, scaled);
}

void PhotoTest::SetUp() {
    dbtest::CatalogueTest::SetUp();
    folder_ = orvtest::make_temp_dir("photos");
    new_collection();
}

void PhotoTest::new_collection() {
    photos_ = mediatest::TestMediaCollection::create("thumb");
    photos_->signal_items_altered().connect([this](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            announced_.push_back(words_of(*alteration));
    });
}

void PhotoTest::TearDown() {
    // The collection goes before the base class tears down, the reverse of the order in SetUp.
    photos_.reset();
    dbtest::CatalogueTest::TearDown();
}

std::string PhotoTest::image(const std::string &name, int width, int height, const std::string &format, guint32 rgb) {
    return orvtest::make_image_file(path(name), width, height, format, rgb);
}

std::string PhotoTest::gif(const std::string &name, int width, int height) {
    const orvtest::ChildResult made =
        orvtest::run_command("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                             " xc:'#336699' 'gif:" + path(name) + "'");
    // A failed conversion fails the test without stopping it, and the path is returned all the
    // same.
    EXPECT_EQ(made.status, 0) << made.output;
    return path(name);
}

std::string PhotoTest::pattern(const std::string &name, int width, int height, const std::string &format) {
    save(make_pattern(width, height), path(name), format);
    return path(name);
}

BackingPhotoState PhotoTest::state_of(const std::string &path) {
    return state_from(path, interrogate(path));
}

BackingPhotoState PhotoTest::raw_state_of(const std::string &path) {
    return state_from(path, photo_file_format::create_sniffer(PhotoFileFormat::RAW, Gio::File::create_for_path(path),
                                                              PhotoFileSnifferOptions::NO_MD5)
                                ->sniff());
}

BackingPhotoState PhotoTest::state_from(const std::string &path,
                                        const std::shared_ptr<DetectedPhotoInformation> &detected) {
    BackingPhotoState state;
    EXPECT_NE(detected, nullptr) << path;
    // An unrecognised file has already failed the test; the default state returned here avoids
    // dereferencing null below.
    if (!detected)
        return state;
    Glib::RefPtr<Gio::FileInfo> info = Gio::File::create_for_path(path)->query_info("standard::size,time::modified");
    state.filepath = path;
    state.filesize = info->get_size();
    state.timestamp = static_cast<int64_t>(info->get_attribute_uint64("time::modified"));
    state.file_format = detected->file_format;
    state.dim = detected->image_dim;
    // A file without metadata counts as upright.
    state.original_orientation = detected->metadata ? detected->metadata->get_orientation() : Orientation::TOP_LEFT;
    return state;
}

PhotoRow PhotoTest::add_row(const std::string &path) {
    PhotoRow row;
    row.master = state_of(path);
    // The state carries no checksums, so the file is interrogated a second time for them.
    std::shared_ptr<DetectedPhotoInformation> detected = interrogate(path);
    if (detected) {
        row.md5 = detected->md5;
        row.exif_md5 = detected->exif_md5;
        row.thumbnail_md5 = detected->thumbnail_md5;
    }
    row.import_id = ImportID(1000);
    EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid()) << path;
    return row;
}

PhotoRow PhotoTest::add_row_with_editable(const std::string &master, const std::string &editable) {
    PhotoRow row = add_row(master);
    BackingPhotoRow backing = BackingPhotoTable::get_instance()->add(state_of(editable));
    PhotoTable::get_instance()->attach_editable(row, backing.id);
    return row;
}

std::shared_ptr<TestPhoto> PhotoTest::load(PhotoID id) {
    std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(id);
    EXPECT_TRUE(row.has_value()) << id.id;
    if (!row)
        return nullptr;
    std::shared_ptr<TestPhoto> photo = TestPhoto::create(*row);
    photos_->add(photo);
    return photo;
}

std::shared_ptr<TestPhoto> PhotoTest::reopen(PhotoID id) {
    // The old collection is replaced before the database closes. The same file is then opened
    // again, so load sees what was stored and nothing that lived only in memory.
    new_collection();
    DatabaseTable::terminate();
    DatabaseTable::init(path_.c_str());
    return load(id);
}

} // namespace phototest
