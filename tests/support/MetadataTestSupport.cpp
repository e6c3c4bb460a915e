/*
 * Writes tags with exiftool or gexiv2 and reads them back through exiftool's JSON output or
 * through PhotoMetadata. exiftool_write() and exiftool_read() each run a shell command built with
 * quote(), and the reader turns the members of the JSON object into ExifToolValues by way of
 * value_of(). Problems with the tools are reported as gtest failures where they occur. BerlinTest
 * sets the zone for the whole process, while berlin() names its zone itself and does not depend on
 * TZ.
 */
#include "support/MetadataTestSupport.h"

#include <gexiv2/gexiv2.h>
#include <glib.h>
#include <json-glib/json-glib.h>

namespace metatest {

namespace {

// Makes one shell word of the text, so that blanks and quotes in tag values or paths reach the
// program unchanged.
std::string quote(const std::string &word) {
    gchar *quoted = g_shell_quote(word.c_str());
    std::string result = quoted;
    g_free(quoted);
    return result;
}

// Collects the text of a scalar, or of each scalar in an array. A JSON null, an object or a nested
// array adds nothing, so the result may have no texts at all.
ExifToolValue value_of(JsonNode *node) {
    ExifToolValue value;
    auto add_scalar = [&value](JsonNode *scalar) {
        GType type = json_node_get_value_type(scalar);
        if (type == G_TYPE_INT64) {
            value.is_number = true;
            value.number = static_cast<double>(json_node_get_int(scalar));
            value.texts.push_back(std::to_string(json_node_get_int(scalar)));
        } else if (type == G_TYPE_DOUBLE) {
            value.is_number = true;
            value.number = json_node_get_double(scalar);
            gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
            // g_ascii_dtostr writes a decimal point in every locale, so expected texts do not
            // depend on the one in use.
            value.texts.push_back(g_ascii_dtostr(buffer, sizeof(buffer), value.number));
        } else if (type == G_TYPE_STRING) {
            value.texts.push_back(json_node_get_string(scalar));
        } else if (type == G_TYPE_BOOLEAN) {
            value.texts.push_back(json_node_get_boolean(scalar) ? "true" : "false");
        }
    };
    if (JSON_NODE_HOLDS_ARRAY(node)) {
        JsonArray *array = json_node_get_array(node);
        for (guint i = 0; i < json_array_get_length(array); i++) {
            JsonNode *item = json_array_get_element(array, i);
            if (JSON_NODE_HOLDS_VALUE(item))
                add_scalar(item);
        }
        // add_scalar set the flag for number items, but a list does not count as a number: [3, 5]
        // gives the texts "3" and "5" with is_number false.
        value.is_number = false;
    } else if (JSON_NODE_HOLDS_VALUE(node)) {
        add_scalar(node);
    }
    return value;
}

} // namespace

bool exiftool_write(const std::string &path, const std::vector<std::string> &args) {
    std::string command = "exiftool -q -q -m -overwrite_original";
    for (const std::string &arg : args)
        command += " " + quote(arg);
    // Standard error is joined to the output so that the failure message below shows what exiftool
    // complained about.
    command += " " + quote(path) + " 2>&1";
    orvtest::ChildResult result = orvtest::run_command(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.status == 0;
}

ExifToolTags exiftool_read(const std::string &path) {
    ExifToolTags tags;
    // Standard error is dropped here, since a warning mixed into the output would break the JSON.
    orvtest::ChildResult result = orvtest::run_command("exiftool -j -n -G1 " + quote(path) + " 2>/dev/null");
    EXPECT_EQ(result.status, 0) << result.output;

    JsonParser *parser = json_parser_new();
    GError *error = nullptr;
    if (!json_parser_load_from_data(parser, result.output.c_str(), -1, &error)) {
        ADD_FAILURE() << "exiftool output is not JSON: " << (error ? error->message : "") << "\n" << result.output;
        g_clear_error(&error);
        g_object_unref(parser);
        return tags;
    }
    JsonNode *root = json_parser_get_root(parser);
    if (root && JSON_NODE_HOLDS_ARRAY(root) && json_array_get_length(json_node_get_array(root)) > 0) {
        // exiftool reports an array with one object for each file, and a single file was asked
        // for.
        JsonObject *object = json_array_get_object_element(json_node_get_array(root), 0);
        GList *members = json_object_get_members(object);
        for (GList *m = members; m != nullptr; m = m->next) {
            const char *name = static_cast<const char *>(m->data);
            ExifToolValue value = value_of(json_object_get_member(object, name));
            // text() takes the first of the texts, so a value without any is kept out of the map.
            if (!value.texts.empty())
                tags[name] = value;
        }
        // Only the list is freed: the names belong to the object, which lives until the parser is
        // released.
        g_list_free(members);
    }
    g_object_unref(parser);
    return tags;
}

std::optional<ExifToolValue> find(const ExifToolTags &tags, const std::string &key) {
    auto it = tags.find(key);
    if (it == tags.end())
        return std::nullopt;
    return it->second;
}

void gexiv2_write(const std::string &path, const std::vector<std::pair<std::string, std::vector<std::string>>> &tags) {
    GExiv2Metadata *md = gexiv2_metadata_new();
    GError *error = nullptr;
    // The tags are set in memory, and the file changes only with the save at the end. A failed
    // assertion returns from this function before that, but the calling test goes on.
    ASSERT_TRUE(gexiv2_metadata_open_path(md, path.c_str(), &error)) << (error ? error->message : "");
    for (const auto &[tag, values] : tags) {
        std::vector<const gchar *> array;
        for (const std::string &v : values)
            array.push_back(v.c_str());
        // The closing null tells gexiv2 where the list ends. The other pointers borrow from
        // values, which must stay unchanged until the call.
        array.push_back(nullptr);
        if (values.size() == 1)
            ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(md, tag.c_str(), values[0].c_str(), &error)) << tag;
        else
            ASSERT_TRUE(gexiv2_metadata_try_set_tag_multiple(md, tag.c_str(), array.data(), &error)) << tag;
    }
    ASSERT_TRUE(gexiv2_metadata_save_file(md, path.c_str(), &error)) << (error ? error->message : "");
    g_object_unref(md);
}

Glib::RefPtr<Gio::File> file_of(const std::string &path) {
    return Gio::File::create_for_path(path);
}

std::shared_ptr<PhotoMetadata> read(const std::string &path) {
    auto metadata = PhotoMetadata::create();
    metadata->read_from_file(file_of(path));
    return metadata;
}

time_t berlin(int year, int month, int day, int hour, int minute, int second) {
    GTimeZone *zone = g_time_zone_new_identifier("Europe/Berlin");
    EXPECT_NE(zone, nullptr);
    // The fields are read as local time in the zone, daylight saving included: 12:00 on 1 July
    // 2020 is 10:00 UTC, and 12:00 on 1 January 2020 is 11:00 UTC.
    GDateTime *dt = g_date_time_new(zone, year, month, day, hour, minute, second);
    time_t result = static_cast<time_t>(g_date_time_to_unix(dt));
    g_date_time_unref(dt);
    g_time_zone_unref(zone);
    return result;
}

void BerlinTest::SetUp() {
    tz_ = std::make_unique<orvtest::ScopedEnv>("TZ", "Europe/Berlin");
    // The C library works with the zone from its last look at TZ, so it has to be told of the
    // change.
    tzset();
}

void BerlinTest::TearDown() {
    // The ScopedEnv has to go first, so that tzset() reads TZ as it stands after the pin.
    tz_.reset();
    tzset();
}

std::string BerlinTest::dir() {
    // The folder is made on first use and then kept, so all images of one test land in the same
    // place; gtest builds a new fixture object for the next test.
    if (dir_.empty())
        dir_ = orvtest::make_temp_dir("metadata");
    return dir_;
}

std::string BerlinTest::image(const std::string &name, int width, int height, const std::string &format) {
    return orvtest::make_image_file(dir() + "/" + name, width, height, format);
}

} // namespace metatest
