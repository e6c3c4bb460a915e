// The lines of a text file that a fake program or module wrote.
#pragma once

#include <string>
#include <vector>

namespace orvtest {

// Its lines without their line ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::string &path);

} // namespace orvtest
