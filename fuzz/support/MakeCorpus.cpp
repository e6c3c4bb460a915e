// Writes the seed corpus of every fuzz target, made with the tests' own helpers:
// images from gdk-pixbuf with metadata written by exiftool, texts and byte forms
// from the program's own writers beside a few damaged ones.
//     build-tests/fuzz/fuzz-make-corpus fuzz/corpus
// Seeds of the same name are replaced; other files (crash inputs kept as
// regression seeds) stay.
#include <gdk/gdk.h>
#include <giomm/init.h>
#include <glib/gstdio.h>
#include <glibmm/init.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BackupManager.h"
#include "DropNames.h"
#include "db/Db.h"
#include "db/FaceTable.h"
#include "db/TagTable.h"
#include "support/ContainerBytes.h"
#include "support/MetadataTestSupport.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"
#include "util/Float32Codec.h"
#include "util/KeyValueMap.h"

namespace {

// The corpus root from the command line; main sets it before the first seed is written.
std::string out_dir;

// Each target has its own subfolder under the root, made on first use; g_mkdir_with_parents
// accepts one that already exists.
void seed(const std::string &target, const std::string &name, const std::string &bytes) {
    const std::string dir = out_dir + "/" + target;
    g_mkdir_with_parents(dir.c_str(), 0755);
    orvtest::write_file(dir + "/" + name, bytes);
}

// The list takes ints because a braced list of chars would reject constants such as 0xFF as
// narrowing. The cast keeps the low eight bits.
std::string bytes_of(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// Copies the value in the machine's own byte order: on a little-endian machine word(4) is the byte
// 04 followed by seven zero bytes.
std::string word(uint64_t value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// The folder for intermediate files. It stays empty until main has made it, so the helpers that
// build paths from it must not run earlier; drop_seeds, which does run earlier, does not use it.
std::string scratch;

// An image made by gdk-pixbuf, tagged by exiftool when tags are given.
std::string image(const std::string &name, int width, int height, const std::string &format,
                  const std::vector<std::string> &tags = {}, bool alpha = false) {
    const std::string path = scratch + "/" + name;
    orvtest::make_image_file(path, width, height, format, 0x336699, alpha);
    if (!tags.empty() && !metatest::exiftool_write(path, tags))
        throw std::runtime_error("exiftool could not tag " + path);
    // Read back only after the tagging, so that the returned bytes include the metadata.
    return orvtest::read_file(path);
}

// The contents of the first APP1 segment of a JPEG whose payload begins with
// `prefix`, without the marker and length.
std::string app1_payload(const std::string &jpeg, const std::string &prefix) {
    // The walk starts at 2, just past the start-of-image marker, and needs four bytes for each
    // segment's marker and length. It gives up at the first byte that is not FF where a marker
    // should stand, and the function then throws.
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (static_cast<uint8_t>(jpeg[at]) != 0xFF)
            break;
        const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
        // The big-endian length counts its own two bytes but not the marker. A stored 00 10 is 16:
        // the payload is the 14 bytes from at + 4, and the next segment begins 18 bytes on.
        const size_t length = (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
        const std::string payload = jpeg.substr(at + 4, length - 2);
        // Exif and XMP both use APP1, so the marker alone does not tell them apart and the prefix
        // decides.
        if (marker == 0xE1 && payload.compare(0, prefix.size(), prefix) == 0)
            return payload;
        at += 2 + length;
    }
    throw std::runtime_error("no APP1 segment beginning with " + prefix);
}

// A 1x1 GIF with a two-colour table: gdk-pixbuf cannot write GIF. Its image data
// is the LZW codes clear (4), colour 0 and end (5) at three bits each.
std::string tiny_gif() {
    // The flag byte 0x80 announces a global table of two colours, the six bytes after it. The
    // codes are packed from the lowest bit: 0x44 is 01000100, which gives 100 (4) and 000 (0), and
    // its top bits 01 joined by the low bit of 0x01 give 101 (5).
    return std::string("GIF89a", 6) + bytes_of({1, 0, 1, 0, 0x80, 0, 0}) + bytes_of({0, 0, 0, 0xFF, 0xFF, 0xFF}) +
           bytes_of({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) + bytes_of({2, 2, 0x44, 0x01, 0, 0x3B});
}

// An ISO base media file's first box: "ftyp" with a major brand and compatible
// brands.
std::string ftyp(const std::string &major, const std::string &compatible) {
    // The four zero bytes are the minor version. The box size counts its own four bytes, hence the
    // + 4 below: "heic" with "mif1heic" makes a body of 20 and a size of 24. Only the last size
    // byte is filled in, so the body must not exceed 251 bytes.
    const std::string body = "ftyp" + major + std::string(4, '\0') + compatible;
    return bytes_of({0, 0, 0, static_cast<int>(body.size() + 4)}) + body;
}

// Arguments for exiftool that fill the IFD0, Exif, GPS, XMP and IPTC groups. A # after a tag name
// writes the raw number instead of its printed form, and the Subject given twice makes a list of
// two entries.
const std::vector<std::string> CAMERA_TAGS = {
    "-IFD0:Make=FuzzCam",
    "-IFD0:Model=Seed 1",
    "-IFD0:Orientation#=6",
    "-IFD0:Artist=Seeder",
    "-IFD0:Copyright=Nobody",
    "-IFD0:Software=Writer 2",
    "-IFD0:ModifyDate=2011:02:03 04:05:06",
    "-ExifIFD:DateTimeOriginal=2010:05:17 14:03:09",
    "-ExifIFD:CreateDate=2010:05:17 14:03:10",
    "-ExifIFD:ExposureTime=1/250",
    "-ExifIFD:FNumber=2.8",
    "-ExifIFD:ISO=400",
    "-ExifIFD:Flash#=9",
    "-ExifIFD:FocalLength=35",
    "-ExifIFD:ExposureCompensation=-0.7",
    "-ExifIFD:ExifImageWidth=16",
    "-ExifIFD:ExifImageHeight=16",
    "-GPS:GPSLatitude=52.5",
    "-GPS:GPSLatitudeRef=N",
    "-GPS:GPSLongitude=13.4",
    "-GPS:GPSLongitudeRef=E",
    "-GPS:GPSAltitude=34",
    "-XMP-dc:Title=A seed",
    "-XMP-dc:Subject=one",
    "-XMP-dc:Subject=two",
    "-XMP-xmp:Rating=4",
    "-XMP-xmp:CreateDate=2010-05-17T14:03:09+02:00",
    "-IPTC:Keywords=three",
    "-IPTC:ObjectName=Seed object",
    "-IPTC:Urgency=2",
};

void image_seeds() {
    const std::string thumbnail_path = scratch + "/thumbnail.jpg";
    orvtest::make_image_file(thumbnail_path, 8, 8, "jpeg", 0xCC3300);
    std::vector<std::string> with_preview = CAMERA_TAGS;
    // The <= form takes the tag's value from the named file, so the thumbnail has to be on disk
    // before image() runs exiftool.
    with_preview.push_back("-ThumbnailImage<=" + thumbnail_path);

    const std::string plain_jpeg = image("plain.jpg", 8, 8, "jpeg");
    const std::string camera_jpeg = image("camera.jpg", 16, 16, "jpeg", with_preview);
    const std::string png = image("xmp.png", 8, 8, "png", {"-XMP-dc:Title=Transparent", "-XMP-xmp:Rating=2"}, true);
    const std::string tiff = image("exif.tif", 4, 4, "tiff", {"-IFD0:Make=TiffCam", "-IFD0:Orientation#=3"});
    const std::string bmp = image("plain.bmp", 4, 4, "bmp");
    const std::string gif = tiny_gif();

    for (const char *target : {"Interrogation", "MetadataFields"}) {
        seed(target, "camera.jpg", camera_jpeg);
        seed(target, "xmp.png", png);
        seed(target, "exif.tif", tiff);
    }
    seed("EmbeddedPreviews", "camera.jpg", camera_jpeg);
    seed("Interrogation", "plain.jpg", plain_jpeg);
    seed("Interrogation", "plain.bmp", bmp);
    seed("Interrogation", "tiny.gif", gif);
    // Half of the tagged file: the start is intact and the data then stops short.
    seed("Interrogation", "cut-short.jpg", camera_jpeg.substr(0, camera_jpeg.size() / 2));
    // A PNG with its header chunk and nothing after it.
    seed("Interrogation", "header-only.png", png.substr(0, 33));
    // A PNG of a few dozen bytes that claims 60000x60000 pixels: refused before
    // the loader allocates them.
    seed("Interrogation", "claims-60000x60000.png",
         orvtest::read_file(orvtest::write_claiming_png(scratch + "/claiming.png", 60000, 60000)));

    // The explicit length of 6 keeps both zero bytes of the Exif identifier; converting the bare
    // literal would stop at the first.
    seed("MetadataFields", "exif-segment", app1_payload(camera_jpeg, std::string("Exif\0\0", 6)));
    seed("MetadataFields", "exif-segment-cut-short",
         app1_payload(camera_jpeg, std::string("Exif\0\0", 6)).substr(0, 120));
    seed("MetadataFields", "xmp-segment", app1_payload(camera_jpeg, "http://ns.adobe.com/xap/1.0/"));

    seed("JpegMarkers", "plain.jpg", plain_jpeg);
    // substr returns the whole file if it is shorter than 600 bytes, so no size check is needed.
    seed("JpegMarkers", "camera-head.jpg", camera_jpeg.substr(0, 600));
    seed("JpegMarkers", "empty-image", bytes_of({0xFF, 0xD8, 0xFF, 0xD9}));
    // The segment states a length of 1, less than the two bytes that the length field itself
    // takes.
    seed("JpegMarkers", "length-below-two", bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}));
    seed("JpegMarkers", "no-marker", "JFIF");

    // A TIFF header is a byte-order mark and the number 42 in that order. '*' is 0x2A, so Intel
    // order stores 2A 00 and Motorola order 00 2A; the explicit lengths keep the zero byte.
    seed("TiffHeader", "intel", std::string("II*\0", 4));
    seed("TiffHeader", "motorola", std::string("MM\0*", 4));
    seed("TiffHeader", "wrong-order", std::string("MI\0*", 4));
    seed("TiffHeader", "short", "II");
    seed("TiffHeader", "exif.tif", tiff);

    seed("FormatSignatures", "png-head", png.substr(0, 16));
    seed("FormatSignatures", "bmp-head", bmp.substr(0, 16));
    seed("FormatSignatures", "tiny.gif", gif);
    seed("FormatSignatures", "heic-box", ftyp("heic", "mif1heic"));
    seed("FormatSignatures", "avif-box", ftyp("avif", "avifmif1"));
    seed("FormatSignatures", "video-box", ftyp("isom", "isomavc1"));
    // Size, "ftyp" and major brand take 12 bytes, so a cut at 11 loses the last letter of the
    // brand.
    seed("FormatSignatures", "eleven-bytes", ftyp("avif", "").substr(0, 11));
    seed("FormatSignatures", "avis-box", ftyp("avis", "avismif1"));
    seed("FormatSignatures", "mif1-box", ftyp("mif1", "mif1avif"));
    // The RIFF size field holds zero bytes, so the length of 16 is given explicitly. This head and
    // the next differ in the form type that follows the size, and in the first chunk's name.
    seed("FormatSignatures", "webp-head", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16));
    seed("FormatSignatures", "wave-head", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    seed("FormatSignatures", "jxl-codestream", bytes_of({0xFF, 0x0A, 0xFA, 0x7F, 0x01}));
    seed("FormatSignatures", "jxl-container",
         bytes_of({0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00, 0x00}));
    // The same first twelve bytes as the container above except for one: 0x21 where the box name
    // ends in 0x20.
    seed("FormatSignatures", "jxl-not-container",
         bytes_of({0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x21, 0x0D, 0x0A, 0x87, 0x0A}));
}

std::string text_of(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// DNGs as the RAW driver and the previews read them, small enough for seeds.
void raw_seeds() {
    dngtest::DngLayout small;
    small.width = 24;
    small.height = 22;
    small.orientation = 6;
    small.exif_thumbnail = dngtest::jpeg_bytes(8, 6, nullptr, 50);
    // The preview's real size, 12x10, is repeated in the two fields below, so the declared and the
    // encoded size agree.
    small.preview = dngtest::jpeg_bytes(12, 10, nullptr, 50);
    small.preview_width = 12;
    small.preview_height = 10;
    const std::string dng = text_of(dngtest::make_dng(small));

    dngtest::DngLayout sixteen;
    sixteen.width = 24;
    sixteen.height = 22;
    sixteen.bits = 16;
    const std::string dng16 = text_of(dngtest::make_dng(sixteen));

    dngtest::DngLayout rgb;
    rgb.width = 24;
    rgb.height = 22;
    // Three bytes for each pixel of a 4x3 image: 36 bytes, all mid-grey.
    rgb.rgb_preview.assign(4 * 3 * 3, 0x80);
    rgb.rgb_preview_width = 4;
    rgb.rgb_preview_height = 3;
    const std::string dng_rgb = text_of(dngtest::make_dng(rgb));
    // The same preview declaring a side beyond any pixel size.
    rgb.rgb_preview_width = 0xFFFFFFF0u;
    // Only the declared width has changed; the pixel data is still the 36 bytes of the 4x3 image.
    const std::string dng_crafted = text_of(dngtest::make_dng(rgb));

    // A JPEG preview whose frame claims 60000x60000 pixels.
    std::vector<uint8_t> claiming = dngtest::jpeg_bytes(8, 6, nullptr, 50);
    const std::string claiming_text = text_of(claiming);
    // FF C0 opens a baseline frame header. Two length bytes and one precision byte follow the
    // marker, which puts the height at sof + 5 and the width at sof + 7.
    const size_t sof = claiming_text.find(std::string("\xFF\xC0", 2));
    if (sof == std::string::npos)
        throw std::runtime_error("no frame header in a JPEG");
    // Height and width are big-endian: 60000 is 0xEA60, so EA goes into the first byte of each and
    // 60 into the second. The offset found in the text copy holds for the vector because both have
    // the same bytes.
    claiming[sof + 5] = claiming[sof + 7] = static_cast<uint8_t>(60000 >> 8);
    claiming[sof + 6] = claiming[sof + 8] = static_cast<uint8_t>(60000 & 0xFF);
    dngtest::DngLayout panorama;
    panorama.width = 24;
    panorama.height = 22;
    panorama.preview = claiming;
    // The container declares the same sides as the altered frame header, so the two claims agree
    // with each other.
    panorama.preview_width = 60000;
    panorama.preview_height = 60000;
    const std::string dng_panorama = text_of(dngtest::make_dng(panorama));

    seed("RawSniff", "camera.dng", dng);
    seed("RawSniff", "sixteen-bits.dng", dng16);
    seed("RawSniff", "rgb-preview.dng", dng_rgb);
    seed("RawSniff", "cut-short.dng", dng.substr(0, dng.size() / 2));
    // Eight bytes are just the TIFF header: byte order, the number 42 and the offset of the first
    // directory.
    seed("RawSniff", "header-only.dng", dng.substr(0, 8));

    seed("EmbeddedPreviews", "camera.dng", dng);
    seed("EmbeddedPreviews", "rgb-preview.dng", dng_rgb);
    seed("EmbeddedPreviews", "declared-too-wide.dng", dng_crafted);
    seed("EmbeddedPreviews", "claims-60000x60000.dng", dng_panorama);
    seed("EmbeddedPreviews", "cut-short.dng", dng.substr(0, dng.size() * 3 / 4));
}

void text_seeds() {
    KeyValueMap::Collection maps;
    auto crop = KeyValueMap::create("crop");
    crop->set_int("left", 10);
    crop->set_int("top", 20);
    crop->set_int("right", 300);
    crop->set_int("bottom", 220);
    maps["crop"] = crop;
    auto adjustments = KeyValueMap::create("adjustments");
    adjustments->set_double("exposure", 0.25);
    adjustments->set_float("saturation", -12.5f);
    adjustments->set_bool("enhanced", true);
    adjustments->set_point("origin", GdkPoint{-3, 7});
    // A space at each end, a newline, a tab and a backslash: characters that a key-file value does
    // not simply carry as they are.
    adjustments->set_string("note", " two\nlines\tand\\ a tab ");
    maps["adjustments"] = adjustments;
    // value() throws when the writer gives no text; main reports that and stops.
    seed("StoredEdits", "written", KeyValueMap::to_key_file_text(maps).value());
    seed("StoredEdits", "group-without-keys", "[empty]\n[crop]\nleft=1\n");
    // The doubled backslash puts a backslash and an x into the text, which is no escape that key
    // files know.
    seed("StoredEdits", "bad-escape", "[crop]\nleft=1\\x\n");
    // C3 opens a two-byte UTF-8 sequence, and 28 cannot continue it.
    seed("StoredEdits", "not-utf8", "[crop]\nleft=\xC3\x28\n");
    seed("StoredEdits", "no-group", "left=1\n");
    // One odd case for each key: an integer beyond 32 bits, a number beyond the range of a double,
    // a point without its closing bracket, and a word that strtod reads as a number.
    seed("StoredEdits", "odd-numbers", "[crop]\nleft=99999999999\ntop=1e400\nright=(1, 2\nbottom=nan\n");

    seed("Backlinks", "written", "album=5|6|\nevent=12|\ntag=1|2|\n");
    seed("Backlinks", "damaged", "noequals\na|b=1|\n=|\ntag=||3|\n\n tag = 4 |\n");

    seed("TagMembers", "written",
         TagTable::serialize_source_ids(
             std::vector<std::string>{"thumb0000000000000001", "thumb00000000000000ff", "video-0000000000000003"}));
    seed("TagMembers", "legacy", "12,7,");
    // The last entry, twenty nines, is larger than any 64-bit integer.
    seed("TagMembers", "damaged", "12abc,-3, ,,thumbx,,99999999999999999999,");

    seed("StoredTexts", "path", "/home/user/Pictures/2024/06/IMG_0001.JPG");
    // Its canonical form is /home/user/Pictures/IMG_0002.jpg: the single dot goes, the double dot
    // cancels the Pictures before it, and the doubled and trailing slashes are dropped.
    seed("StoredTexts", "path-dots", "/home/user/./Pictures/../Pictures//IMG_0002.jpg/");
    seed("StoredTexts", "path-double-slash", "//srv/photos/a.png");
    seed("StoredTexts", "title", "Harbour At Dawn");
    seed("StoredTexts", "title-accents", "\xc3\x89T\xc3\x89 in Sant'Ignazio");
    // An e followed by the combining acute accent, and the Angstrom sign. NFC turns both into
    // other code points, U+00E9 and U+00C5, so normalising cannot return this text as it is.
    seed("StoredTexts", "title-decomposed", "Cafe\xcc\x81 \xe2\x84\xab");
    seed("StoredTexts", "capital-i", "IMG_I");
    // The text ends in a UTF-8 lead byte with no continuation byte after it.
    seed("StoredTexts", "invalid", "IMG\xc3");

    seed("SavedSearchTexts", "title", "Sea\nBy The SEA");
    seed("SavedSearchTexts", "no-property", "BEACH");
    seed("SavedSearchTexts", "empty-needle", "\nHarbour");
    seed("SavedSearchTexts", "accents", "\xc3\x89t\xc3\xa9\n\xc3\x89T\xc3\x89 in Sant'Ignazio");
    seed("SavedSearchTexts", "invalid", "IMG\xc3\nIMG\xf0");
    seed("SavedSearchTexts", "stored-name", "DOES_NOT_CONTAIN\nx");

    seed("MetadataDates", "exif", "2010:05:17 14:03:09");
    seed("MetadataDates", "exif-colons", "2010:05:17:14:03:09");
    // Month 13, day 0, hour 25, minute 61 and second 61: every field after the year is outside its
    // range.
    seed("MetadataDates", "exif-normalised", "2010:13:00 25:61:61");
    // In Central European time the clocks went from 02:00 to 03:00 that night, so 02:30 did not
    // exist; in the October seed below it came twice. In other time zones both may be ordinary
    // times.
    seed("MetadataDates", "exif-dst-gap", "2021:03:28 02:30:00");
    seed("MetadataDates", "exif-dst-repeat", "2021:10:31 02:30:00");
    seed("MetadataDates", "exif-1900", "1900:01:01 00:00:00");
    seed("MetadataDates", "xmp-utc", "2010-05-17T12:03:09Z");
    seed("MetadataDates", "xmp-offset", "2010-05-17T14:03:09.25+02:00");
    seed("MetadataDates", "xmp-local", "2010-05-17T14:03:09");
    seed("MetadataDates", "iptc", "20100517 140309+0200");

    seed("FaceVectors", "written", FaceTable::encode_embedding({0.125, -0.5, 1e-5, 3.0e10, 0.0}));
    seed("FaceVectors", "landmarks", "10 20.5 30 40.25 50");
    seed("FaceVectors", "damaged", "  1.5 abc  2 0x10 ");
    // 1e400 overflows a double to infinity, while 1e-320 lies below the smallest normal double and
    // survives only as a subnormal.
    seed("FaceVectors", "extremes", "nan inf -inf 1e400 1e-320 -0");

    const std::vector<double> values = {1.0, -2.0, 0.5, 3.25};
    const std::vector<uint8_t> packed = Float32Codec::encode(values);
    const std::string blob(packed.begin(), packed.end());
    // The blob seeds start with an eight-byte element count, and the packed form of four values
    // follows. Only a count of 4 fits; the neighbours claim one less and one more.
    seed("EmbeddingBlobs", "matching", word(4) + blob);
    seed("EmbeddingBlobs", "count-too-small", word(3) + blob);
    seed("EmbeddingBlobs", "count-too-large", word(5) + blob);
    seed("EmbeddingBlobs", "no-elements", word(0));
    // The cast gives eight FF bytes: -1 when read as signed, the largest 64-bit value when read as
    // unsigned.
    seed("EmbeddingBlobs", "negative-count", word(static_cast<uint64_t>(-1)) + blob);
    // The low 32 bits of this count are 4, so a reader that cut it to 32 bits would take it for
    // the matching one.
    seed("EmbeddingBlobs", "count-beyond-32-bits", word((uint64_t{1} << 32) + 4) + blob);
    seed("EmbeddingBlobs", "trailing-bytes", word(4) + blob + "xyz");
}

void drop_seeds() {
    // The handles of the drop names, interned first as the target does.
    orvfuzz::intern_drop_names();
    // Interning a name again returns the atom it already has, so this loop collects the handles in
    // list order without adding atoms.
    std::string all;
    for (const char *name : orvfuzz::DROP_NAMES)
        all += word(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(gdk_atom_intern(name, FALSE))));
    seed("DragAndDrop", "every-name", all);
    // A handle takes eight bytes: 16 are the first two names, 7 fall short of one handle, and 20
    // leave half a handle after two.
    seed("DragAndDrop", "photo-and-video", all.substr(0, 16));
    seed("DragAndDrop", "short", all.substr(0, 7));
    seed("DragAndDrop", "two-and-a-half", all.substr(0, 20));
    // Zero is GDK_NONE; the other two are all bits set and bit 40 alone, written as raw words
    // without interning a name.
    seed("DragAndDrop", "no-atoms", word(0) + word(~uint64_t{0}) + word(uint64_t{1} << 40));
}

void backup_seeds() {
    // A backup from the writer, cut after its header and a few content bytes.
    db::preconfigure(Backup::get_photo_db_file());
    // The database is opened and verified before the export and closed only after it. No photos
    // are added here, so the backup is that of a library without any.
    db::init();
    db::verify_database();
    const std::string path = scratch + "/library.ovb";
    Backup::ErrorMessage error;
    if (!Backup::export_to(Gio::File::create_for_path(path), error))
        throw std::runtime_error(error.value_or("backup failed"));
    db::terminate();
    const std::string written = orvtest::read_file(path);
    // The header ends at the first blank line. end + 2 keeps both newlines in the header, and up
    // to 64 bytes of what follows are added to the seed.
    const size_t end = written.find("\n\n");
    const std::string header = written.substr(0, end + 2);
    seed("BackupHeader", "written", header + written.substr(end + 2, 64));
    // Sixty-four upper-case hex digits, shared by all the handwritten entries below.
    const std::string digest(64, 'F');
    seed("BackupHeader", "both-entries",
         "ORVANTELLO-BACKUP 1\napp_version=0.1.0\nschema_version=17\ncreated=2026-01-01T00:00:00+0000\n"
         "photo_count=0x10\nentry=photo.db 4096 " +
             digest + "\nentry=settings.ini 20 " + digest + "\n\nSQLite");
    // The version is written in hexadecimal, and the entry's size is 2 to the 36th, more than 32
    // bits can hold.
    seed("BackupHeader", "hex-version", "ORVANTELLO-BACKUP 0x1\nentry=photo.db 68719476736 " + digest + "\n\n");
    // With CRLF line ends the blank line is \r\n\r\n, so two newlines never stand side by side in
    // this text.
    seed("BackupHeader", "crlf", "ORVANTELLO-BACKUP 1\r\nentry=photo.db 1 " + digest + "\r\n\r\n");
    seed("BackupHeader", "twice",
         "ORVANTELLO-BACKUP 1\nentry=photo.db 1 " + digest + "\nentry=photo.db 1 " + digest + "\n\n");
    seed("BackupHeader", "incomplete", header.substr(0, header.size() / 2));
    // The bytes FF and FE occur nowhere in valid UTF-8.
    seed("BackupHeader", "not-utf8", "ORVANTELLO-BACKUP 1\napp_version=\xff\xfe\n\n");
}

// A clip of two 16x16 frames made by gst-launch-1.0 with the muxer.
std::string tiny_clip(const std::string &name, const std::string &mux) {
    const std::string path = scratch + "/" + name;
    const orvtest::ChildResult made = orvtest::run_command(
        "gst-launch-1.0 -q videotestsrc num-buffers=2 ! video/x-raw,width=16,height=16,framerate=2/1 ! jpegenc "
        "quality=10 ! " +
        mux + " ! filesink location=" + path);
    // The child's output goes into the exception, so a missing plugin or a pipeline error shows in
    // what main prints.
    if (made.status != 0)
        throw std::runtime_error("gst-launch-1.0 could not make " + path + ": " + made.output);
    std::string bytes = orvtest::read_file(path);
    // The muxer dates the movie, its tracks and their media with the time it ran:
    // fixed times keep the seed the same on every run.
    for (const char *name : {"mvhd", "tkhd", "mdhd"}) {
        // Finds each box by its name anywhere in the bytes and steps over the four letters to look
        // for the next, since a movie has a tkhd and an mdhd for each track. The AVI clip passes
        // through the same loop.
        for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 4)) {
            // After the name come a version byte, three flag bytes, and the creation and
            // modification times, which in version 0 are 32 bits each and fill at + 8 to at + 15.
            // Version 1 has 64-bit times and is left alone; the bound keeps the replacement inside
            // the bytes.
            if (at + 16 <= bytes.size() && bytes[at + 4] == 0)
                bytes.replace(at + 8, 8, containerbytes::be32(3382783530u) + containerbytes::be32(3382783530u));
        }
    }
    return bytes;
}

void video_seeds() {
    using namespace containerbytes;
    // QuickTime counts seconds from 1904, which is 2082844800 seconds before 1970. This value is
    // therefore Unix time 1299938730, or 2011-03-12 14:05:30 UTC, the same date and time as in the
    // AVI seeds below.
    const uint32_t created = 3382783530u;
    seed("VideoContainer", "ftyp-moov", containerbytes::ftyp() + atom("free", "") + moov_dated(created));
    seed("VideoContainer", "moov-first", moov_dated(created));
    // A 32-bit size of 1 says that the real size follows the name as 64 bits. It counts the whole
    // atom: 16 header bytes and 8 of content make 24.
    seed("VideoContainer", "64-bit-skip",
         containerbytes::ftyp() + be32(1) + "mdat" + be64(16 + 8) + std::string(8, 'x') + moov_dated(created));
    seed("VideoContainer", "empty-first-child",
         containerbytes::ftyp() + atom("moov", atom("free", "") + mvhd(created)));
    // An atom's size includes its eight-byte header, so 5 is impossible; the next seed does the
    // same with 15 against the 16-byte header of the 64-bit form.
    seed("VideoContainer", "size-5", containerbytes::ftyp() + atom_header(5, "free") + moov_dated(created));
    seed("VideoContainer", "64-bit-size-15",
         containerbytes::ftyp() + be32(1) + "mdat" + be64(15) + moov_dated(created));
    // The header claims 100000 bytes, yet only five follow it.
    seed("VideoContainer", "size-past-the-end", containerbytes::ftyp() + atom_header(100000, "mdat") + "short");
    seed("VideoContainer", "zero-in-name",
         containerbytes::ftyp() + atom_header(8, std::string("fr\0e", 4)) + moov_dated(created));
    // The name's literal is split because \x takes in every hex digit after it, and the e would
    // otherwise join 7f.
    seed("VideoContainer", "del-in-name",
         containerbytes::ftyp() +
             atom_header(8, "fr\x7f"
                            "e") +
             moov_dated(created));
    // Six bytes of an eight-byte header: the whole size and half of the name.
    seed("VideoContainer", "cut-header", containerbytes::ftyp() + be32(8) + "mo");
    const std::string idit = chunk("IDIT", "2011:03:12 14:05:30");
    // The date itself is 24 characters; the explicit length of 26 also keeps the newline and the
    // zero byte after it.
    seed("VideoContainer", "avi-idit",
         avi(list("hdrl", chunk("avih", std::string(56, '\0'))) +
             chunk("IDIT", std::string("SAT MAR 12 14:05:30 2011\n\0", 26))));
    // Two entries, each a 16-bit tag, a 16-bit length and its data. The first, with three bytes,
    // has to be stepped over to reach tag 0x13, whose 19 bytes are the date.
    seed("VideoContainer", "avi-nctg",
         avi(chunk("nctg", le16(1) + le16(3) + "abc" + le16(0x13) + le16(19) + "2011:03:12 14:05:30")));
    seed("VideoContainer", "avi-strd",
         avi(chunk("strd", std::string(106, ':') + "FUJIFILM\x01 2011:03:12 14:05:30:00 and more")));
    // The same dated chunk sits under 10 nested lists here and under 65 in the next seed, so the
    // two differ only in depth.
    seed("VideoContainer", "avi-10-lists", avi(nested_lists(10, idit)));
    seed("VideoContainer", "avi-65-lists", avi(nested_lists(65, idit)));
    seed("VideoContainer", "avi-chunk-past-the-end", avi(std::string("JUNK") + le32(1000000) + "short"));
    seed("VideoContainer", "clip.mov", tiny_clip("clip.mov", "qtmux"));
    seed("VideoContainer", "clip.avi", tiny_clip("clip.avi", "avimux"));

    seed("AviDates", "weekday-form", "SAT MAR 12 14:05:30 2011");
    seed("AviDates", "colon-form", "2011:03:12 14:05:30");
    seed("AviDates", "slash-form", "2011/03/12/ 14:05");
    seed("AviDates", "unknown-month", "SAT FOO 12 14:05:30 2011");
    seed("AviDates", "day-0", "2011:03:00 14:05:30");
    seed("AviDates", "month-13", "2011:13:12 14:05:30");
    seed("AviDates", "31-february", "2011:02:31 14:05:30");
    // 65536 is 2 to the 16th, so a year kept in 16 bits would wrap to 0.
    seed("AviDates", "year-65536", "65536:03:12 14:05:30");
    // Each part is the largest 32-bit int, so turning the hours into seconds in that type would
    // overflow.
    seed("AviDates", "huge-times", "2011:03:12 2147483647:2147483647:2147483647");
    seed("AviDates", "summer", "2011:07:01 02:30:00");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    // Goes first, before the libraries are set up, so that the drop names are interned ahead of
    // any atom the later steps may need.
    drop_seeds();
    Glib::init();
    Gio::init();
    // A named object, so that it lives until main returns and covers every step below.
    orvtest::TempHome home;
    scratch = orvtest::make_temp_dir("seeds");
    // The groups run in this order and the first exception ends the run: seeds already written
    // stay, later groups are left out, and the exit code is 1, against 2 for wrong usage.
    try {
        image_seeds();
        raw_seeds();
        text_seeds();
        backup_seeds();
        video_seeds();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
