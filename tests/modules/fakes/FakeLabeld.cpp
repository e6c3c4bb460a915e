// A stand-in for orvantello-labeld: "--threads 1 serve", one JSON request per
// line on standard input, one compact reply line per request, flushed. Image
// vectors come from the map file FAKE_LABELD_VECTORS (lines "path<TAB>a,b,c"),
// text vectors from the words' hashes. FAKE_LABELD_MODE picks a misbehaviour;
// every start and request is appended to FAKE_HELPER_LOG.
#include <json-glib/json-glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FakeVectors.h"

namespace {

std::string env(const char *name, const char *fallback = "") {
    const char *value = getenv(name);
    return value ? value : fallback;
}

// Opens and closes the log for each line, so an entry is already in the file if the process then
// hangs or is killed. Without a log path, or when it can't be opened, the line is dropped
// silently.
void log_line(const std::string &line) {
    const std::string path = env("FAKE_HELPER_LOG");
    if (path.empty())
        return;
    FILE *log = fopen(path.c_str(), "a");
    if (!log)
        return;
    fprintf(log, "%s\n", line.c_str());
    fclose(log);
}

// Runs again for each image request, so the map file may change while the process is running. A
// missing file gives an empty map, lines without a tab are skipped, and a repeated path keeps its
// last vector.
std::map<std::string, std::vector<double>> read_vectors() {
    std::map<std::string, std::vector<double>> vectors;
    std::ifstream in(env("FAKE_LABELD_VECTORS"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::vector<double> values;
        std::string rest = line.substr(tab + 1);
        size_t start = 0;
        // For "1,0.5" the first pass takes "1" and moves start to 2; the second finds no comma,
        // takes "0.5" up to the end and moves start past it. A trailing comma adds no value.
        while (start < rest.size()) {
            size_t comma = rest.find(',', start);
            if (comma == std::string::npos)
                comma = rest.size();
            values.push_back(std::strtod(rest.substr(start, comma - start).c_str(), nullptr));
            start = comma + 1;
        }
        vectors[line.substr(0, tab)] = values;
    }
    return vectors;
}

// The root node, the generator and its text are released here; the builder stays with the caller.
// The generator's default output has no line breaks, which keeps a reply on one line.
std::string to_text(JsonBuilder *builder) {
    JsonNode *root = json_builder_get_root(builder);
    JsonGenerator *generator = json_generator_new();
    json_generator_set_root(generator, root);
    gchar *data = json_generator_to_data(generator, nullptr);
    std::string text(data);
    g_free(data);
    g_object_unref(generator);
    json_node_unref(root);
    return text;
}

// The reply to one request in the chosen mode.
std::string reply_for(const std::string &mode, bool echo_id, int64_t id, const std::string &op,
                      const std::string &argument) {
    if (mode == "non-json")
        return "this is not json";
    // This and the next mode answer with valid JSON that isn't an object. They return before the
    // builder exists, so there is nothing to free.
    if (mode == "array")
        return "[1,2,3]";
    if (mode == "number")
        return "42";
    JsonBuilder *builder = json_builder_new();
    json_builder_begin_object(builder);
    // "wrong-id" writes an id even when echoing is switched off, one above the request's: 7 is
    // answered with 8.
    if (echo_id || mode == "wrong-id") {
        json_builder_set_member_name(builder, "id");
        json_builder_add_int_value(builder, mode == "wrong-id" ? id + 1 : id);
    }
    std::vector<double> vector;
    bool known = true;
    // Text requests can't be unknown, since their vector is computed. Any other op, including a
    // missing one, is looked up as an image path.
    if (op == "text") {
        vector = fakehelpers::text_vector(argument);
    } else {
        const auto vectors = read_vectors();
        const auto found = vectors.find(argument);
        known = found != vectors.end();
        if (known)
            vector = found->second;
    }
    // An unlisted image gets "unknown image" in every mode that reaches this point, "error"
    // included. Error replies carry neither embedding nor model_id.
    if (mode == "error" || !known) {
        json_builder_set_member_name(builder, "error");
        json_builder_add_string_value(builder, known ? "model failed to load" : "unknown image");
    } else {
        json_builder_set_member_name(builder, "embedding");
        json_builder_begin_array(builder);
        // Still an array, but with a string and a null as elements. "empty-embedding" adds nothing
        // and leaves [].
        if (mode == "non-numeric-embedding") {
            json_builder_add_string_value(builder, "0.5");
            json_builder_add_null_value(builder);
        } else if (mode != "empty-embedding") {
            for (double value : vector)
                json_builder_add_double_value(builder, value);
        }
        json_builder_end_array(builder);
        if (mode != "no-model") {
            json_builder_set_member_name(builder, "model_id");
            json_builder_add_string_value(builder, env("FAKE_LABELD_MODEL", "fake-clip").c_str());
        }
    }
    json_builder_end_object(builder);
    std::string text = to_text(builder);
    g_object_unref(builder);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    std::string start = "start " + std::to_string(getpid());
    for (int i = 1; i < argc; ++i)
        start += std::string(" ") + argv[i];
    // Logged before the arguments are checked, so a start with wrong arguments is recorded too.
    // The thread count itself isn't compared.
    log_line(start);
    if (argc != 4 || std::string(argv[1]) != "--threads" || std::string(argv[3]) != "serve")
        return 2;

    const std::string mode = env("FAKE_LABELD_MODE", "normal");
    const bool echo_id = env("FAKE_LABELD_NO_ID").empty();
    char *line = nullptr;
    size_t capacity = 0;
    // Ends when the client closes standard input, and the process then exits with 0. getline
    // reuses and grows one buffer, freed after the loop.
    while (getline(&line, &capacity, stdin) > 0) {
        std::string request(line);
        if (!request.empty() && request.back() == '\n')
            request.pop_back();
        // Written before the mode takes effect, so requests that get no reply still appear in the
        // log.
        log_line("request " + request);
        if (mode == "exit-on-request")
            break;
        if (mode == "hang") {
            for (;;)
                pause();
        }
        if (mode == "endless-line") {
            // A reply that never ends: numbers until the client stops reading.
            fputs("{\"embedding\":[", stdout);
            for (;;)
                fputs("0.5,", stdout);
        }
        if (mode == "delay")
            usleep(static_cast<useconds_t>(std::atoi(env("FAKE_LABELD_DELAY_MS", "200").c_str())) * 1000);

        // A request that isn't a JSON object keeps these defaults and is still answered, with id 0
        // if ids are echoed.
        int64_t id = 0;
        std::string op, argument;
        JsonParser *parser = json_parser_new();
        if (json_parser_load_from_data(parser, request.c_str(), -1, nullptr) && json_parser_get_root(parser) &&
            JSON_NODE_HOLDS_OBJECT(json_parser_get_root(parser))) {
            JsonObject *object = json_node_get_object(json_parser_get_root(parser));
            id = json_object_get_int_member_with_default(object, "id", 0);
            op = json_object_get_string_member_with_default(object, "op", "");
            // The strings belong to the parser's tree, so they are copied into std::string before
            // the parser is released.
            argument = json_object_get_string_member_with_default(object, op == "text" ? "q" : "path", "");
        }
        g_object_unref(parser);

        const std::string reply = reply_for(mode, echo_id, id, op, argument);
        fputs(reply.c_str(), stdout);
        fputc('\n', stdout);
        if (mode == "extra-line") {
            // A second line with the same reply, sent before the flush.
            fputs(reply.c_str(), stdout);
            fputc('\n', stdout);
        }
        // Output to a pipe is buffered in blocks; without this flush the client would wait for a
        // reply while this process waits for the next request.
        fflush(stdout);
        if (mode == "exit-after-reply")
            break;
    }
    free(line);
    return 0;
}
