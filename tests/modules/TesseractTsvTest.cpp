// Reading tesseract's TSV output: which rows count, how a line's words, box and
// confidence are joined, and the order of the lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesseractTsv.h"
#include "modules/ModuleTestSupport.h"

using moduletest::word_row;
using orvocr::parse_tsv;

namespace {

// The page, block, paragraph and line columns, which together tell one line from another. The
// first three stay 1, so in these cases only the line number separates lines.
std::string key(int line) {
    return "1\t1\t1\t" + std::to_string(line);
}

// None of these rows is a word: the first has no numeric level and the others stop at level 4. Put
// in front of word rows, they must not widen a box or pull a mean down with their -1.
const std::string HEADER =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
    "1\t1\t0\t0\t0\t0\t0\t0\t640\t480\t-1\t\n"
    "2\t1\t1\t0\t0\t0\t10\t15\t80\t17\t-1\t\n"
    "3\t1\t1\t1\t0\t0\t10\t15\t80\t17\t-1\t\n"
    "4\t1\t1\t1\t1\t0\t10\t15\t80\t17\t-1\t\n";

struct Line {
    std::string text;
    double confidence, x, y, width, height;
};

// An empty list of lines stands for no result at all: parse_tsv then returns nullopt, not an empty
// list.
struct Case {
    const char *name;
    std::string raw;
    std::vector<Line> lines;
};

} // namespace

// A line's box spans all its words: 10..40 by 20..32 joined with 50..90 by 18..34 gives x 10, y
// 18, width 80, height 16, and the confidence is the mean (90 + 80) / 2 = 85. The text keeps the
// order of the rows even when a later word lies further left.
TEST(TesseractTsv, RowsWordsBoxesAndConfidences) {
    // Negative and non-numeric confidences stay out of the mean, which is 0 when none remains. A
    // word with an unreadable coordinate keeps its text but adds no box. Only neighbouring rows
    // with the same key are joined, so a key that returns after another starts a new line.
    const std::vector<Case> cases = {
        {"empty output", "", {}},
        {"header and levels 1 to 4 only", HEADER, {}},
        {"box union and mean confidence",
         HEADER + word_row(key(1), 10, 20, 30, 12, 90, "Hello") + word_row(key(1), 50, 18, 40, 16, 80, "World"),
         {{"Hello World", 85, 10, 18, 80, 16}}},
        {"a second box reaching higher and further",
         word_row(key(1), 10, 20, 30, 12, 90, "a") + word_row(key(1), 50, 15, 40, 14, 90, "b"),
         {{"a b", 90, 10, 15, 80, 17}}},
        {"a second word left of the first",
         word_row(key(1), 50, 20, 30, 10, 70, "right") + word_row(key(1), 10, 22, 20, 10, 70, "left"),
         {{"right left", 70, 10, 20, 70, 12}}},
        {"an 11-field row is skipped", "5\t1\t1\t1\t1\t1\t10\t20\t30\t12\t90\n", {}},
        {"a blank word is no word",
         word_row(key(1), 10, 20, 30, 12, 90, "  ") + word_row(key(1), 50, 20, 30, 12, 60, "only"),
         {{"only", 60, 50, 20, 30, 12}}},
        {"confidences all -1",
         word_row(key(1), 1, 2, 3, 4, -1, "x") + word_row(key(1), 5, 2, 3, 4, -1, "y"),
         {{"x y", 0, 1, 2, 7, 4}}},
        {"nan and inf are no numbers: no box",
         "5\t1\t1\t1\t1\t1\tnan\t20\t30\t12\t50\tone\n5\t1\t1\t1\t1\t2\t10\tinf\t30\t12\tnan\ttwo\n",
         {{"one two", 50, 0, 0, 0, 0}}},
        {"carriage returns",
         "5\t1\t1\t1\t1\t1\t10\t20\t30\t12\t90\tHello\r\n5\t1\t1\t1\t1\t2\t50\t18\t40\t16\t80\tWorld\r\n",
         {{"Hello World", 85, 10, 18, 80, 16}}},
        {"a key that comes back gives a third line",
         word_row(key(1), 0, 0, 10, 10, 90, "first") + word_row(key(2), 0, 20, 10, 10, 80, "second") +
             word_row(key(1), 0, 40, 10, 10, 70, "again"),
         {{"first", 90, 0, 0, 10, 10}, {"second", 80, 0, 20, 10, 10}, {"again", 70, 0, 40, 10, 10}}},
        {"a level that is not a number", "x\t1\t1\t1\t1\t1\t10\t20\t30\t12\t90\tword\n", {}},
        {"a hexadecimal level 5 is a word row",
         "0x5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t40\tword\n",
         {{"word", 40, 1, 2, 3, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<orvocr::OcrLines> lines = parse_tsv(c.raw);
        if (c.lines.empty()) {
            EXPECT_FALSE(lines.has_value());
            continue;
        }
        // Both checks are fatal because the loop below dereferences the result and indexes it by
        // the expected count.
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(lines->size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const orvocr::OcrLine &got = *(*lines)[i];
            EXPECT_EQ(got.text, c.lines[i].text);
            EXPECT_DOUBLE_EQ(got.confidence, c.lines[i].confidence);
            EXPECT_DOUBLE_EQ(got.x, c.lines[i].x);
            EXPECT_DOUBLE_EQ(got.y, c.lines[i].y);
            EXPECT_DOUBLE_EQ(got.width, c.lines[i].width);
            EXPECT_DOUBLE_EQ(got.height, c.lines[i].height);
        }
    }
}

// The whole text must be one finite decimal number, with blanks around it allowed. Empty text
// reads as 0, while 1e999 overflows and is refused like inf. Hexadecimal is refused here although
// the level column accepts 0x5, so the two are not read by the same rule.
TEST(TesseractTsv, NumberReading) {
    struct Row {
        const char *text;
        std::optional<double> value;
    };
    const std::vector<Row> rows = {{"", 0.0},     {" 12.5 ", 12.5}, {"-3", -3.0}, {"1e2", 100.0},
                                   {"nan", {}},   {"inf", {}},      {"0x10", {}}, {"1,5", {}},
                                   {"1e999", {}}, {".5", 0.5},      {"5.", 5.0},  {"e5", {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Exact comparison is fine because every expected value, such as 12.5 or 0.5, has an exact
        // binary form.
        EXPECT_EQ(orvocr::read_number(row.text), row.value);
    }
}
