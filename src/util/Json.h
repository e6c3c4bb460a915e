// What reading JSON texts of outside origin needs before json-glib sees them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// json-glib takes the first of several values in a text and loses the rest (it
// leaks them), so a text must be one value with nothing but blanks after it. The
// offset just past the first value when something else follows it; none when
// nothing does, or when the text ends inside that value (the parser then says why).
std::optional<size_t> json_data_after_value(const std::string &text);
// The parser's style of message for such a text.
std::string json_data_after_value_message(size_t offset);
