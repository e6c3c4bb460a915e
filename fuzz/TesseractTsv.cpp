// tesseract's TSV output as the OCR module reads it: any text gives lines whose
// texts are stripped and non-empty, with boxes of no negative extent and
// confidences that are plain numbers.
#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "TesseractTsv.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const std::optional<orvocr::OcrLines> lines = orvocr::parse_tsv(raw);
    if (!lines)
        return 0;
    if (lines->empty())
        abort();
    for (const auto &line : *lines) {
        const std::string &text = line->text;
        if (text.empty() || text.find('\n') != std::string::npos || text.find('\t') != std::string::npos)
            abort();
        if (g_ascii_isspace(text.front()) || g_ascii_isspace(text.back()))
            abort();
        if (std::isnan(line->confidence) || line->confidence < 0)
            abort();
        if (std::isnan(line->x) || std::isnan(line->y) || std::isnan(line->width) || std::isnan(line->height))
            abort();
        if (line->width < 0 || line->height < 0)
            abort();
    }
    return 0;
}
