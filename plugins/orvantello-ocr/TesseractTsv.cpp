/*
 * Turns tesseract's tab-separated report into text lines. parse_tsv walks the rows once and
 * gathers consecutive words with the same key into one open line, whose box and confidence totals
 * sit in local variables. finish_line closes that line when the key changes and once more after
 * the last row, and the collector keeps the lines in that order. A row that cannot be used is
 * skipped and the parse goes on.
 */
#include "TesseractTsv.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "PluginCommon.h"

namespace orvocr {

using orvplugin::strip;

namespace {

// Empty parts are kept, so that column numbers stay fixed; an empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// [+-] digits [. digits] [e [+-] digits], with at least one digit in the mantissa.
bool is_decimal_form(const std::string &text) {
    // Checked before g_ascii_strtod, which would also take "nan", "inf" and hexadecimal. "5." and
    // ".5" pass, "." and "1e" do not.
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && g_ascii_isdigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && g_ascii_isdigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < n && g_ascii_isdigit(text[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

} // namespace

void OcrLineCollector::add(const std::shared_ptr<OcrLine> &line) {
    if (line)
        lines_.push_back(line);
}

std::optional<double> read_number(const std::string &text) {
    const std::string stripped = strip(text);
    if (stripped.empty())
        return 0.0;
    if (!is_decimal_form(stripped))
        return std::nullopt;
    errno = 0;
    const double value = g_ascii_strtod(stripped.c_str(), nullptr);
    // ERANGE is also set on underflow; that tiny value is kept, and only an overflow to infinity
    // is refused.
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

void finish_line(const std::shared_ptr<OcrLine> &line, OcrLineCollector &collector, double sum, int confident_words,
                 int words) {
    if (!line)
        return;
    line->text = strip(line->text);
    if (line->text.empty() || words == 0)
        return;
    // Confidences 90, 80 and -1 arrive as sum 170 over 2 words, so the mean is 85. A line without
    // a positive confidence gets 0 and is still added.
    line->confidence = confident_words > 0 ? sum / confident_words : 0.0;
    collector.add(line);
}

std::optional<OcrLines> parse_tsv(const std::string &raw) {
    OcrLineCollector collector;
    std::shared_ptr<OcrLine> current;
    std::string current_key;
    bool first_word = true;
    bool has_box = false;
    double left_edge = 0, top_edge = 0, right_edge = 0, bottom_edge = 0;
    double sum = 0.0;
    int confident_words = 0;
    int words = 0;

    for (const std::string &raw_row : split(raw, '\n')) {
        const std::string row = strip(raw_row);
        if (row.empty())
            continue;
        const std::vector<std::string> fields = split(row, '\t');
        if (fields.size() <= 11)
            continue;
        // Level 5 marks a word; the page, block, paragraph and line rows and the row of column
        // titles end here.
        const std::optional<int32_t> level = orvplugin::read_int32(fields[0]);
        if (!level || *level != 5)
            continue;
        const std::string word = strip(fields[11]);
        if (word.empty())
            continue;

        // Page, block, paragraph and line number. The slashes keep 1 and 12 apart from 11 and 2.
        // Only the previous key is compared, so the words of a line must follow each other.
        const std::string key = fields[1] + "/" + fields[2] + "/" + fields[3] + "/" + fields[4];
        if (!current || key != current_key) {
            if (current)
                finish_line(current, collector, sum, confident_words, words);
            current = OcrLine::create();
            has_box = false;
            current_key = key;
            first_word = true;
            sum = 0.0;
            confident_words = 0;
            words = 0;
        } else if (!first_word) {
            current->text += " ";
        }
        current->text += word;
        first_word = false;
        ++words;

        std::optional<double> left, top, width, height;
        // All four numbers must read, or the word leaves the box alone while its text and
        // confidence still count.
        if ((left = read_number(fields[6])) && (top = read_number(fields[7])) && (width = read_number(fields[8])) &&
            (height = read_number(fields[9]))) {
            // A negative width or height counts as zero, so the far edge cannot lie before the
            // near one.
            const double right = std::max(*left, *left + *width);
            const double bottom = std::max(*top, *top + *height);
            if (!has_box) {
                left_edge = *left, top_edge = *top, right_edge = right, bottom_edge = bottom;
                has_box = true;
            } else {
                left_edge = std::min(left_edge, *left);
                top_edge = std::min(top_edge, *top);
                right_edge = std::max(right_edge, right);
                bottom_edge = std::max(bottom_edge, bottom);
            }
            // Words at left 10, width 20 and left 35, width 15 span the edges 10 to 50, so x is 10
            // and the width 40.
            current->x = left_edge;
            current->y = top_edge;
            current->width = right_edge - left_edge;
            current->height = bottom_edge - top_edge;
        }

        const std::optional<double> confidence = read_number(fields[10]);
        // tesseract gives -1 where it has no confidence; such values, and 0, stay out of the mean.
        if (confidence && *confidence > 0) {
            sum += *confidence;
            ++confident_words;
        }
    }
    if (current)
        finish_line(current, collector, sum, confident_words, words);

    if (collector.size() == 0)
        return std::nullopt;
    return collector.to_array();
}

} // namespace orvocr
