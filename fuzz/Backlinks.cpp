// The backlinks text of an unlinked source, as the catalogue stores it: every
// name the text holds is looked up, a backlink is added and taken away (which
// writes the text out), and the written text read into a second source gives the
// same backlinks.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/DataSource.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

namespace {

class StoredSource : public DataSource {
public:
    std::string get_typename() const override { return "fuzz"; }
    int64_t get_instance_id() const override { return 1; }
    std::string get_name() const override { return "stored source"; }
    std::string to_string() const override { return get_name(); }
    void commit_backlinks(SourceCollection *, const std::optional<std::string> &text) override { committed = text; }

    std::optional<std::string> committed;
};

std::vector<std::string> values_of(const DataSource &source, const std::string &name) {
    std::vector<std::string> values;
    if (const auto backlinks = source.get_backlinks(name)) {
        for (const auto &backlink : *backlinks)
            values.push_back(backlink->get_value());
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The names the lines begin with, as far as the text has them.
    std::vector<std::string> names;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const size_t equals = text.find('=', start);
        if (equals < end)
            names.push_back(text.substr(start, equals - start));
        start = end + 1;
    }

    auto source = std::make_shared<StoredSource>();
    source->rehydrate_backlinks(nullptr, text);
    for (const std::string &name : names) {
        if (const auto backlinks = source->get_backlinks(name)) {
            for (const auto &backlink : *backlinks) {
                backlink->to_string();
                backlink->get_instance_id();
                backlink->hash();
                source->has_backlink(*backlink);
            }
        }
    }

    const auto added = SourceBacklink::create("fuzz-container", "1");
    source->set_backlink(added);
    source->remove_backlink(added);

    auto again = std::make_shared<StoredSource>();
    again->rehydrate_backlinks(nullptr, source->committed);
    for (const std::string &name : names) {
        if (values_of(*again, name) != values_of(*source, name))
            std::abort();
    }
    return 0;
}
