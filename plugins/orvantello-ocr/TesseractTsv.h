// Reading tesseract's TSV output: the word rows grouped into recognised lines,
// each with its joined text, mean confidence and bounding box.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvocr {

// One recognised text line; the box is in pixels of the image tesseract read.
struct OcrLine {
    std::string text;
    // The mean word confidence, 0 to 100.
    double confidence = 0.0;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    static std::shared_ptr<OcrLine> create() { return std::make_shared<OcrLine>(); }
};

using OcrLines = std::vector<std::shared_ptr<OcrLine>>;

// The lines of one parse, in the order they were added.
class OcrLineCollector {
public:
    static std::shared_ptr<OcrLineCollector> create() { return std::make_shared<OcrLineCollector>(); }

    void add(const std::shared_ptr<OcrLine> &line);
    uint32_t size() const { return static_cast<uint32_t>(lines_.size()); }
    OcrLines to_array() const { return lines_; }

private:
    OcrLines lines_;
};

// The text stripped reads completely as a decimal number with "." as the point
// (no "nan", "inf" or hexadecimal forms) within the double range; empty reads 0.
std::optional<double> read_number(const std::string &text);

// The lines of the whole output, or none when no usable word row was found.
std::optional<OcrLines> parse_tsv(const std::string &raw);

// Closes one line: strips its text, drops it when empty or wordless, sets its
// mean confidence and adds it to the collector.
void finish_line(const std::shared_ptr<OcrLine> &line, OcrLineCollector &collector, double sum, int confident_words,
                 int words);

} // namespace orvocr
