// A reply line of the label helper as the label client reads it: any bytes give
// either a vector of finite numbers under a non-empty model id, or a reason, and
// never a critical from reading a member of the wrong type.
#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "LabelClient.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    std::optional<std::string> error;
    const std::optional<orvlabel::LabelResponse> response = orvlabel::LabelClient::parse_response(line, error);
    if (response.has_value() == error.has_value())
        abort();
    if (!response)
        return 0;
    if (response->embedding.empty() || response->model_id.empty())
        abort();
    for (double value : response->embedding)
        if (!std::isfinite(value))
            abort();
    return 0;
}
