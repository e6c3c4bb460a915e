// The vector texts of the face tables: embeddings and centroids, and landmarks.
// What reads back is written out again and must read as the same numbers.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceTable.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

namespace {

// Equal as single-precision-or-better numbers: "%.9g" keeps a double to nine
// significant digits, which reads back to the same value only at float precision.
bool same_numbers(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::isnan(a[i]) != std::isnan(b[i]))
            return false;
        if (std::isnan(a[i]))
            continue;
        if (static_cast<float>(a[i]) != static_cast<float>(b[i]) && std::fabs(a[i] - b[i]) > 1e-8 * std::fabs(a[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The catalogue hands over a text that ends at its first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);

    const std::vector<double> embedding = FaceTable::decode_embedding(text.c_str());
    if (!same_numbers(FaceTable::decode_embedding(FaceTable::encode_embedding(embedding)), embedding))
        std::abort();

    const std::vector<double> landmarks = FaceDetectionTable::decode_landmarks(text.c_str());
    FaceDetectionTable::decode_landmarks(FaceTable::encode_embedding(landmarks).c_str());

    const char *begin = text.c_str();
    const char *end = begin + std::char_traits<char>::length(begin);
    vector_text::leading_number(begin, end);
    vector_text::whole_number(begin, end);
    return 0;
}
