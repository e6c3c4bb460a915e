// Reading the JSON that outside helpers write: a member counts only when it has
// the type the protocol gives it, so that a string, null or object where a
// number belongs is absent rather than read as 0.
#pragma once

#include <json-glib/json-glib.h>

#include <optional>
#include <string>
#include <vector>

namespace orvplugin {

// The parsed document of a text, owning its root; `error` holds the parser's
// message when the text is not JSON, which includes a text of several values
// ("{...}{...}", "4{...}").
class JsonDocument {
public:
    explicit JsonDocument(const std::string &text);
    ~JsonDocument();
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    bool parsed() const { return !error_; }
    const std::optional<std::string> &error() const { return error_; }
    // The root when it is an object, else null.
    JsonObject *object() const;

private:
    JsonParser *parser_;
    std::optional<std::string> error_;
};

// A string member.
std::optional<std::string> string_member(JsonObject *object, const char *name);
// A number member (integers count), as it stands: possibly not finite.
std::optional<double> number_member(JsonObject *object, const char *name);
// An integer member (a JSON number without fraction or exponent).
std::optional<int64_t> integer_member(JsonObject *object, const char *name);
// An array member whose every element is a finite number (integers count), or
// none; an empty array is an empty vector.
std::optional<std::vector<double>> number_array_member(JsonObject *object, const char *name);

} // namespace orvplugin
