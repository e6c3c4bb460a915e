// The vector the fake label helper gives a text, shared with the tests that
// check it: one count per word in one of four places chosen by the word's hash.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace fakehelpers {

inline std::vector<double> text_vector(const std::string &text) {
    std::vector<double> vector(4, 0.0);
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        uint32_t hash = 2166136261u;
        for (unsigned char c : word)
            hash = (hash ^ c) * 16777619u;
        vector[hash % 4] += 1.0;
    }
    return vector;
}

} // namespace fakehelpers
