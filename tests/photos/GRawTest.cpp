// The libraw binding: libraw's results as errors, the order libraw keeps, decoding
// DNGs made by the test at full size and as thumbnails, records the binding will
// not wrap, the damaged camera DNG against plain libraw, and two decodes at once.
#include <gtest/gtest.h>

#include <libraw/libraw.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Dimensions.h"
#include "photos/GRaw.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"

namespace {

// With the layout left out, the DNG is a default one, which the tests below take to open and
// decode but to carry no thumbnail. The path is returned, so a caller can reopen the same file or
// read its bytes.
std::string write_test_dng(const std::string &name, dngtest::DngLayout dng = {}) {
    const std::string path = orvtest::make_temp_dir() + "/" + name;
    dngtest::write_dng(path, dng);
    return path;
}

// The code of the error a call throws, none when it throws nothing.
template <typename Fn> std::optional<GRawException::Code> code_of(Fn &&fn) {
    // Only GRawException is turned into a code. Any other exception passes through and fails the
    // test that made the call. A call that succeeds gives nullopt, which compares unequal to every
    // code, so comparing the result with a code also checks that something was thrown.
    try {
        fn();
    } catch (const GRawException &err) {
        return err.code();
    }
    return std::nullopt;
}

// A record as libraw lays one out, with the given shape and pixel bytes.
libraw_processed_image_t *record(LibRaw_image_formats type, int width, int height, int colors, int bits,
                                 size_t data_size) {
    // The pixel bytes run on from the struct's trailing data array, so they need data_size bytes
    // beyond the struct itself. The block comes from malloc, as libraw's own records do, which
    // lets it be released in the same way as those.
    auto *r = static_cast<libraw_processed_image_t *>(std::malloc(sizeof(libraw_processed_image_t) + data_size));
    r->type = type;
    r->width = static_cast<ushort>(width);
    r->height = static_cast<ushort>(height);
    r->colors = static_cast<ushort>(colors);
    r->bits = static_cast<ushort>(bits);
    r->data_size = static_cast<unsigned>(data_size);
    // The pixels get a fixed value so that code copying them never reads uninitialised memory.
    // With data_size 0, as in the record without pixels, nothing is written.
    std::memset(r->data, 0x55, data_size);
    return r;
}

// The red, green and blue bytes at a point of an 8-bit RGB picture.
std::vector<int> rgb_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    // Rows may be padded, so a row starts at y times the rowstride and not at y times the width.
    // With 3 channels the point (20, 14) lies 14 rowstrides and 60 bytes in. The point isn't
    // checked and has to lie inside the picture.
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    // Widened to int so that a failed comparison prints numbers instead of characters.
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(GRawExceptionTest, ResultMapping) {
    const struct {
        int result;
        GRawException::Code code;
    } cases[] = {
        {LIBRAW_UNSPECIFIED_ERROR, GRawException::UNSPECIFIED},
        {LIBRAW_FILE_UNSUPPORTED, GRawException::UNSUPPORTED_FILE},
        {LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE, GRawException::NONEXISTANT_IMAGE},
        {LIBRAW_OUT_OF_ORDER_CALL, GRawException::OUT_OF_ORDER_CALL},
        {LIBRAW_NO_THUMBNAIL, GRawException::NO_THUMBNAIL},
        {LIBRAW_UNSUPPORTED_THUMBNAIL, GRawException::UNSUPPORTED_THUMBNAIL},
        {LIBRAW_UNSUFFICIENT_MEMORY, GRawException::OUT_OF_MEMORY},
        {LIBRAW_DATA_ERROR, GRawException::DATA_ERROR},
        {LIBRAW_IO_ERROR, GRawException::IO_ERROR},
        {LIBRAW_CANCELLED_BY_CALLBACK, GRawException::CANCELLED_BY_CALLBACK},
        // Codes beyond the table are failures too.
        {LIBRAW_INPUT_CLOSED, GRawException::UNSPECIFIED},
        {LIBRAW_NOT_IMPLEMENTED, GRawException::UNSPECIFIED},
        {LIBRAW_TOO_BIG, GRawException::UNSPECIFIED},
        {-99, GRawException::UNSPECIFIED},
    };
    for (const auto &c : cases) {
        // Names the result under test in each failure, since every case runs through the same
        // lines.
        SCOPED_TRACE(c.result);
        try {
            graw::throw_exception("unpack", c.result);
            ADD_FAILURE() << "no error";
        } catch (const GRawException &err) {
            EXPECT_EQ(err.code(), c.code);
            // GLib gives one quark per string, so looking the name up again yields the domain the
            // error must carry.
            EXPECT_EQ(err.domain(), g_quark_from_static_string("graw-exception-quark"));
            EXPECT_EQ(std::string(err.what()), std::string("unpack: ") + libraw_strerror(c.result));
        }
    }
    // Success is the one result that has to return normally, so callers can pass every libraw
    // result through this function unchecked.
    EXPECT_NO_THROW(graw::throw_exception("unpack", LIBRAW_SUCCESS));
    try {
        // Positive results are errno values and not libraw codes. They share one code, and the
        // message gives the number and the system's text in place of the step's name: ENOENT
        // becomes "System error 2: " and its description.
        graw::throw_exception("open_file", ENOENT);
        ADD_FAILURE() << "no error";
    } catch (const GRawException &err) {
        EXPECT_EQ(err.code(), GRawException::SYSTEM_ERROR);
        EXPECT_EQ(std::string(err.what()), std::string("System error 2: ") + g_strerror(ENOENT));
    }
}

TEST(GRawProcessorTest, OpeningWhatIsNoRawFile) {
    const std::string jpeg = orvtest::make_image_file(orvtest::make_temp_dir() + "/a.jpg", 64, 48, "jpeg");
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
    try {
        processor->open_file(jpeg);
        ADD_FAILURE() << "a JPEG opened";
    } catch (const GRawException &err) {
        EXPECT_EQ(err.code(), GRawException::UNSUPPORTED_FILE);
        EXPECT_EQ(std::string(err.what()), std::string("open_file: ") + libraw_strerror(LIBRAW_FILE_UNSUPPORTED));
    }
    // libraw reports a missing file as its input error.
    EXPECT_EQ(code_of([&] { GRawProcessor::create()->open_file("/nonexistent/x.dng"); }), GRawException::IO_ERROR);
}

TEST(GRawProcessorTest, LibrawKeepsItsOrder) {
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
    processor->open_file(write_test_dng("order.dng"));
    // Opening only identifies the file; process() needs the sensor data that unpack() loads. The
    // same processor is then used on, so the refused call must leave the opened file usable.
    EXPECT_EQ(code_of([&] { processor->process(); }), GRawException::OUT_OF_ORDER_CALL);
    processor->unpack();
    EXPECT_NO_THROW(processor->process());
}

// The display configuration gives 3 colours of 8 bits; the picture keeps the
// colours of the mosaic's quadrants and outlives the image and the processor.
TEST(GRawProcessorTest, FullDecodeForDisplay) {
    dngtest::DngLayout dng;
    dng.width = 96;
    dng.height = 64;
    const std::string path = write_test_dng("decode.dng", dng);
    Glib::RefPtr<Gdk::Pixbuf> copy;
    {
        std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
        // Set before the file is opened, and the settings have to last through open_file() and
        // unpack() until process() uses them.
        processor->configure_for_rgb_display(false);
        EXPECT_EQ(processor->get_output_params().output_bps, 8);
        EXPECT_EQ(processor->get_output_params().user_qual, 2);
        EXPECT_EQ(processor->get_output_params().user_flip, -1);
        processor->open_file(path);
        processor->unpack();
        processor->process();
        std::shared_ptr<GRawProcessedImage> image = processor->make_mem_image();
        EXPECT_EQ(image->get_colors(), 3);
        EXPECT_EQ(image->get_bits(), 8);
        EXPECT_EQ(image->get_width(), 96);
        EXPECT_EQ(image->get_height(), 64);
        // 96 by 64 points of 3 bytes are 18432 bytes, the least that a full picture can take.
        EXPECT_GE(image->get_data_size(), 96u * 64u * 3u);
        // The processor goes before the pixels are copied, so the image must not lean on the
        // processor's memory. The image itself goes at the end of the block, so the checks below
        // read from the copy alone.
        processor.reset();
        copy = image->get_pixbuf_copy();
    }
    ASSERT_TRUE(copy);
    EXPECT_EQ(Dimensions::for_pixbuf(copy), Dimensions(96, 64));
    // The quadrants meet at (48, 32), so (20, 14) lies in the top left one and (20, 50) in the
    // bottom left one, both well away from the borders where interpolation mixes colours. Only the
    // order of red and blue is compared, because colour conversion changes the exact values.
    const std::vector<int> top_left = rgb_at(copy, 20, 14);
    EXPECT_GT(top_left[0], top_left[2]) << "red above blue at the top left";
    const std::vector<int> bottom_left = rgb_at(copy, 20, 50);
    EXPECT_GT(bottom_left[2], bottom_left[0]) << "blue above red at the bottom left";

    // The bytes of an opened buffer are the processor's own.
    std::shared_ptr<GRawProcessor> from_bytes = GRawProcessor::create();
    {
        // The string is gone before unpack() reads the pixels. libraw keeps just a pointer to a
        // buffer it opens, so the bytes have to be held elsewhere until the decode is over.
        const std::string bytes = orvtest::read_file(path);
        from_bytes->open_buffer(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    from_bytes->unpack();
    EXPECT_EQ(from_bytes->get_sizes().width, 96);
    // After recycle() the same processor takes a new source, here a file where the last one was a
    // buffer.
    from_bytes->recycle();
    from_bytes->open_file(path);
    EXPECT_EQ(from_bytes->get_image_params().colors, 3);
}

TEST(GRawProcessorTest, ThumbnailImages) {
    dngtest::DngLayout dng;
    dng.exif_thumbnail = dngtest::jpeg_bytes(40, 30);
    const std::string path = write_test_dng("thumb.dng", dng);
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
    processor->open_file(path);
    // The thumbnail path needs neither unpack() nor process(): it goes from open_file() to
    // unpack_thumb() and then to make_thumb_image().
    processor->unpack_thumb();
    std::shared_ptr<GRawProcessedImage> thumb = processor->make_thumb_image();
    // For a JPEG record libraw documents only the data and their length as meaningful, so the
    // size, colours and depth have to come from the decoded picture.
    EXPECT_EQ(thumb->get_width(), 40);
    EXPECT_EQ(thumb->get_height(), 30);
    EXPECT_EQ(thumb->get_colors(), 3);
    EXPECT_EQ(thumb->get_bits(), 8);
    EXPECT_EQ(Dimensions::for_pixbuf(thumb->get_pixbuf_copy()), Dimensions(40, 30));

    // A thumbnail of plain pixels, which libraw hands out as a bitmap that
    // gdk-pixbuf cannot decode.
    dngtest::DngLayout bitmap;
    bitmap.rgb_preview.assign(32 * 24 * 3, 0x80);
    bitmap.rgb_preview_width = 32;
    bitmap.rgb_preview_height = 24;
    std::shared_ptr<GRawProcessor> broken = GRawProcessor::create();
    broken->open_file(write_test_dng("bitmap-thumb.dng", bitmap));
    // Left outside code_of, since this step has to succeed: the refusal belongs to
    // make_thumb_image() alone.
    broken->unpack_thumb();
    EXPECT_EQ(code_of([&] { broken->make_thumb_image(); }), GRawException::UNSUPPORTED_THUMBNAIL);

    // Without a thumbnail.
    std::shared_ptr<GRawProcessor> none = GRawProcessor::create();
    none->open_file(write_test_dng("no-thumb.dng"));
    // A missing thumbnail shows up here and not on opening, so the file above opens without an
    // error.
    EXPECT_EQ(code_of([&] { none->unpack_thumb(); }), GRawException::NO_THUMBNAIL);
}

// Only an RGB bitmap of 8 bits with all its bytes is shown as a picture; the
// other records are refused without an image (and without reading past them).
TEST(GRawProcessedImageTest, RecordsThatDoNotFitAreRefused) {
    // Each record with pixels breaks one condition and is otherwise consistent, so a refusal
    // points at that condition. 8 by 6 points of 3 bytes need 144 bytes, and "too few bytes" has
    // 143.
    const struct {
        const char *what;
        libraw_processed_image_t *r;
    } refused[] = {
        {"one colour", record(LIBRAW_IMAGE_BITMAP, 8, 6, 1, 8, 8 * 6)},
        {"16 bits", record(LIBRAW_IMAGE_BITMAP, 8, 6, 3, 16, 8 * 6 * 6)},
        {"too few bytes", record(LIBRAW_IMAGE_BITMAP, 8, 6, 3, 8, 8 * 6 * 3 - 1)},
        {"no pixels", record(LIBRAW_IMAGE_BITMAP, 0, 6, 3, 8, 0)},
        {"a JPEG", record(LIBRAW_IMAGE_JPEG, 8, 6, 3, 8, 8 * 6 * 3)},
        {"no record", nullptr},
    };
    for (const auto &c : refused) {
        try {
            // Nothing in this test frees a record; once handed over, it is left to the callee,
            // whether wrapped or refused.
            GRawProcessedImage::from_processed_record(c.r, "ProcessedImage");
            ADD_FAILURE() << c.what << " was wrapped";
        } catch (const GRawException &err) {
            EXPECT_EQ(err.code(), GRawException::UNSPECIFIED) << c.what;
            // rfind() from position 0 can match only at the start, so this checks that the message
            // begins with the name passed in.
            EXPECT_EQ(std::string(err.what()).rfind("ProcessedImage: ", 0), 0u) << err.what();
        }
    }
    // The counterpart to the refusals: exactly 144 bytes is enough.
    std::shared_ptr<GRawProcessedImage> fits =
        GRawProcessedImage::from_processed_record(record(LIBRAW_IMAGE_BITMAP, 8, 6, 3, 8, 8 * 6 * 3), "x");
    EXPECT_EQ(Dimensions::for_pixbuf(fits->get_pixbuf_copy()), Dimensions(8, 6));

    // libraw's own 16-bit output is refused the same way.
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
    processor->configure_for_rgb_display(false);
    // This has to follow configure_for_rgb_display(), which sets 8 bits, and precede process(),
    // which produces the output. Assigning through the getter changes the processor's own
    // settings.
    processor->get_output_params().output_bps = 16;
    processor->open_file(write_test_dng("sixteen.dng"));
    processor->unpack();
    processor->process();
    EXPECT_EQ(code_of([&] { processor->make_mem_image(); }), GRawException::UNSPECIFIED);
}

// The camera DNG whose data lie past its end: every step ends as plain libraw's
// does, its failure carrying the code of libraw's result.
TEST(GRawProcessorTest, DamagedDngFailsAsLibrawDoes) {
    const std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    const std::string path = fixtures + "/IMG_1361.dng";

    // Every step runs even when an earlier one failed, because libraw's answer to a call depends
    // on the state the earlier calls left. The wrapped calls below repeat the same order, so the
    // two lists match index by index.
    std::vector<int> plain;
    {
        libraw_data_t *raw = libraw_init(0);
        plain.push_back(libraw_open_file(raw, path.c_str()));
        plain.push_back(libraw_unpack(raw));
        plain.push_back(libraw_dcraw_process(raw));
        int err = 0;
        // This call returns a pointer, so its result comes back through err, which is what gets
        // recorded.
        libraw_processed_image_t *image = libraw_dcraw_make_mem_image(raw, &err);
        libraw_dcraw_clear_mem(image);
        plain.push_back(err);
        plain.push_back(libraw_unpack_thumb(raw));
        libraw_close(raw);
    }
    std::vector<std::optional<GRawException::Code>> ours;
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
    ours.push_back(code_of([&] { processor->open_file(path); }));
    ours.push_back(code_of([&] { processor->unpack(); }));
    ours.push_back(code_of([&] { processor->process(); }));
    ours.push_back(code_of([&] { processor->make_mem_image(); }));
    ours.push_back(code_of([&] { processor->unpack_thumb(); }));
    ASSERT_EQ(ours.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        std::optional<GRawException::Code> expected;
        // The expected code comes from the same mapping the binding uses, so the test follows
        // whatever the installed libraw answers. A successful step leaves expected empty, which
        // matches a call that threw nothing.
        if (plain[i] != LIBRAW_SUCCESS)
            expected = code_of([&] { graw::throw_exception("step", plain[i]); });
        EXPECT_EQ(ours[i], expected);
    }
    // A fixed expectation beside the relative ones: the last step, unpack_thumb(), has to fail, so
    // the test can't pass by both sides succeeding throughout.
    EXPECT_EQ(ours.back(), GRawException::IO_ERROR) << "its preview lies past its end";
}

// Separate processors decode on two threads at once.
TEST(GRawProcessorTest, TwoDecodesAtOnce) {
    // The two shapes differ in both width and height, so a result that strayed from one decode
    // into the other would show in the sizes.
    dngtest::DngLayout wide;
    wide.width = 128;
    wide.height = 64;
    dngtest::DngLayout tall;
    tall.width = 48;
    tall.height = 96;
    const std::string paths[] = {write_test_dng("wide.dng", wide), write_test_dng("tall.dng", tall)};
    Dimensions sizes[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // i is copied because the loop changes it while the thread runs. The rest is captured by
        // reference and outlives the threads, which are joined below. Each thread writes only its
        // own element of sizes, so no lock is needed.
        threads[i] = std::thread([&, i]() {
            // Repeating the decode with a new processor each time makes it likelier that the
            // threads overlap, also while processors are being created and destroyed.
            for (int round = 0; round < 3; ++round) {
                std::shared_ptr<GRawProcessor> processor = GRawProcessor::create();
                processor->configure_for_rgb_display(false);
                processor->open_file(paths[i]);
                processor->unpack();
                processor->process();
                sizes[i] = Dimensions::for_pixbuf(processor->make_mem_image()->get_pixbuf_copy());
            }
        });
    }
    // Joining comes before the sizes are read, which makes the threads' writes visible here. A
    // std::thread destroyed while still joinable would end the program.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(sizes[0], Dimensions(128, 64));
    EXPECT_EQ(sizes[1], Dimensions(48, 96));
}
