// The face helper's output as the face analyser reads it: any bytes give either
// "not an object" or faces whose boxes start inside the image and are no larger
// than it, with finite numbers and a non-empty embedding.
#include <cmath>
#include <cstdlib>
#include <string>

#include "FaceAnalysis.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    // The parser's own warning for text that is not JSON is expected; a
    // critical never is.
    g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string json(reinterpret_cast<const char *>(data), size);
    const std::optional<VespMediaAnalysisResults> results = orvface::parse_results(json, "/fuzz/photo.jpg");
    if (!results)
        return 0;
    for (const auto &face : *results) {
        const double x = face->get_box_x(), y = face->get_box_y();
        const double w = face->get_box_width(), h = face->get_box_height();
        for (double value : {x, y, w, h, face->get_confidence()})
            if (!std::isfinite(value))
                abort();
        if (x < 0 || y < 0 || x >= 1 || y >= 1 || w <= 0 || h <= 0 || w > 1 || h > 1)
            abort();
        if (face->get_embedding().empty() || !face->get_model_id())
            abort();
        for (const auto *values : {&face->get_embedding(), &face->get_landmarks()})
            for (double value : *values)
                if (!std::isfinite(value))
                    abort();
    }
    return 0;
}
