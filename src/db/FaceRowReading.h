// What the two face tables read their rows with: the loop that collects every
// row of a query, and the tokens of the vector text form in which the face
// table stores embeddings and the detection table stores landmarks. Each table
// keeps its own reading of one token: an embedding takes the number a token
// begins with, a landmark only a token that is one whole number.
#pragma once

#include <glib.h>

#include <cstring>
#include <vector>

#include "db/DatabaseTable.h"

namespace face_rows {

// Every row of a prepared query, each made by read_row while the statement
// stands on it. A step that fails raises when raise is set and otherwise ends
// the list with a warning.
template <typename Row, typename ReadRow>
std::vector<Row> read_all(SqliteStatement &stmt, const char *op, bool raise, ReadRow &&read_row) {
    std::vector<Row> rows;
    const int res = stmt.each_row([&] { rows.push_back(read_row(stmt)); });
    if (res != SQLITE_DONE) {
        if (raise)
            DatabaseTable::throw_error(op, res);
        DatabaseTable::warning(op, res);
    }
    return rows;
}

// Calls on_token(begin, end) for each token of a vector text: the text without
// leading and trailing white space, cut at every single space. A null text or
// one of white space only has no tokens.
template <typename OnToken> void for_each_token(const char *text, OnToken &&on_token) {
    if (text == nullptr)
        return;
    const char *begin = text;
    const char *end = text + strlen(text);
    while (begin < end && g_ascii_isspace(*begin))
        begin++;
    while (end > begin && g_ascii_isspace(end[-1]))
        end--;
    if (begin == end)
        return;
    for (const char *start = begin;;) {
        const char *stop = static_cast<const char *>(memchr(start, ' ', static_cast<size_t>(end - start)));
        if (stop == nullptr)
            stop = end;
        on_token(start, stop);
        if (stop == end)
            break;
        start = stop + 1;
    }
}

} // namespace face_rows
