// Images of text for the OCR tests, drawn with cairo and Pango.
#pragma once

#include <string>
#include <vector>

namespace orvtest {

// Writes a white PNG of that size with the lines drawn in black in a large bold
// DejaVu font, one under the other from (font_px / 2, font_px / 2); returns its path.
std::string render_text_png(const std::string &path, const std::vector<std::string> &lines, int width, int height,
                            int font_px = 64);

} // namespace orvtest
