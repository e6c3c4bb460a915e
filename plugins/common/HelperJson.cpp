/*
 * Parses a text into a JsonDocument and reads typed members from its root object. A failed parse
 * leaves an error and makes object() null, and the member readers answer a null object with
 * nullopt, so a caller can chain them without checking in between. The strict type tests rest on
 * the value type json-glib stores in a node.
 */
#include "HelperJson.h"

#include <cmath>

#include "util/Json.h"

namespace orvplugin {

namespace {

// The node's value as a number when it is one.
std::optional<double> number_of(JsonNode *node) {
    // The macro looks inside the node, so null has to be ruled out first.
    if (!node || !JSON_NODE_HOLDS_VALUE(node))
        return std::nullopt;
    const GType type = json_node_get_value_type(node);
    // Integers become doubles, which are exact up to 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (type == G_TYPE_INT64)
        return static_cast<double>(json_node_get_int(node));
    if (type == G_TYPE_DOUBLE)
        return json_node_get_double(node);
    return std::nullopt;
}

} // namespace

JsonDocument::JsonDocument(const std::string &text) : parser_(json_parser_new()) {
    // A text is one value with nothing but blanks after it, or no JSON.
    if (const std::optional<size_t> end = json_data_after_value(text)) {
        error_ = json_data_after_value_message(*end);
        return;
    }
    GError *err = nullptr;
    if (!json_parser_load_from_data(parser_, text.data(), static_cast<gssize>(text.size()), &err)) {
        error_ = err ? err->message : "unknown error";
        if (err)
            g_error_free(err);
    }
}

JsonDocument::~JsonDocument() {
    g_object_unref(parser_);
}

// The returned object still belongs to the parser, so it must not be used after this document is
// destroyed or unreferenced by the caller.
JsonObject *JsonDocument::object() const {
    if (error_)
        return nullptr;
    JsonNode *root = json_parser_get_root(parser_);
    if (!root || !JSON_NODE_HOLDS_OBJECT(root))
        return nullptr;
    return json_node_get_object(root);
}

std::optional<std::string> string_member(JsonObject *object, const char *name) {
    JsonNode *node = object ? json_object_get_member(object, name) : nullptr;
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
        return std::nullopt;
    const char *value = json_node_get_string(node);
    return std::string(value ? value : "");
}

std::optional<double> number_member(JsonObject *object, const char *name) {
    return number_of(object ? json_object_get_member(object, name) : nullptr);
}

// Stricter than number_member: 3 is accepted, while 3.0 is stored as a double and gives nullopt.
std::optional<int64_t> integer_member(JsonObject *object, const char *name) {
    JsonNode *node = object ? json_object_get_member(object, name) : nullptr;
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_INT64)
        return std::nullopt;
    return json_node_get_int(node);
}

std::optional<std::vector<double>> number_array_member(JsonObject *object, const char *name) {
    JsonNode *node = object ? json_object_get_member(object, name) : nullptr;
    if (!node || !JSON_NODE_HOLDS_ARRAY(node))
        return std::nullopt;
    JsonArray *array = json_node_get_array(node);
    const guint length = json_array_get_length(array);
    std::vector<double> values;
    values.reserve(length);
    for (guint i = 0; i < length; ++i) {
        const std::optional<double> value = number_of(json_array_get_element(array, i));
        // One bad element rejects the whole array, so positions never shift: [1, 2.5] gives {1.0,
        // 2.5}, [1, null] gives nullopt.
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

} // namespace orvplugin
