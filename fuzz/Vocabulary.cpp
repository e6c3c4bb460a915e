// The categories vocabulary file as the category store reads it: any bytes give
// either the parser's message or categories whose id, name and group are never
// empty, with every group listed once in the order of first use, and never a
// critical from reading a member of the wrong type.
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "contentsearch/CategoryStore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    const std::optional<content_search::Vocabulary> vocabulary =
        content_search::parse_vocabulary(reinterpret_cast<const char *>(data), size, error);
    if (!vocabulary)
        return 0;
    std::vector<std::string> groups;
    for (const auto &definition : vocabulary->definitions) {
        if (definition->id.empty() || definition->name.empty() || definition->group.empty())
            abort();
        if (std::find(groups.begin(), groups.end(), definition->group) == groups.end())
            groups.push_back(definition->group);
        // The prompt is the first entry when there is one, else the name.
        const std::optional<std::string> prompt = definition->primary_prompt();
        if (definition->prompts.empty() ? prompt != definition->name : prompt != definition->prompts.front())
            abort();
    }
    if (groups != vocabulary->group_order)
        abort();
    return 0;
}
