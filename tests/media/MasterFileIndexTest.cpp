// The index of media by master file: over random runs of filings, removals,
// announced and unannounced moves, every look-up answers with the medium filed
// last under the file's hash whose path matches, whichever way the index keeps
// its media (a flat table, or the hash multimap that a tank walks).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MediaDataRepresentation.h"
#include "support/TestMedia.h"
#include "util/File.h"

namespace {

// A medium over a path that can move with or without telling anyone, and that
// can claim the hash of another path (so that media of different paths share
// one hash, as colliding paths would).
class MovableMedia : public StubMedia<MediaSource> {
public:
    MovableMedia(int64_t id, const std::string &path) : id_(id), file_(Gio::File::create_for_path(path)) {}

    Glib::RefPtr<Gio::File> get_file() const override { return file_; }
    std::string get_typename() const override { return "movable"; }
    int64_t get_instance_id() const override { return id_; }
    std::string to_string() const override { return "MovableMedia " + std::to_string(id_); }
    size_t hash_master_filepath() const override {
        if (claimed_hash_)
            return *claimed_hash_;
        return MediaSource::hash_master_filepath();
    }

    void move_to(const std::string &path) { file_ = Gio::File::create_for_path(path); }
    void claim_hash_of(const std::optional<std::string> &path) {
        claimed_hash_.reset();
        if (path)
            claimed_hash_ = std::hash<std::string_view>()(canonical_path(*path));
    }

private:
    int64_t id_;
    Glib::RefPtr<Gio::File> file_;
    std::optional<size_t> claimed_hash_;
};

// What the index promises: of the media filed under the file's hash (in the
// order they were filed), the last whose path matches.
class Model {
public:
    void add(const std::shared_ptr<MovableMedia> &media) { filed_.push_back({media->hash_master_filepath(), media}); }
    void remove(const MovableMedia &media) {
        for (auto it = filed_.begin(); it != filed_.end(); ++it) {
            if (it->second.get() == &media) {
                filed_.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "not filed: " << media.to_string();
    }
    void replaced(const std::shared_ptr<MovableMedia> &media) {
        remove(*media);
        filed_.push_back({std::hash<std::string_view>()(canonical_path(media->get_master_filepath())), media});
    }
    std::shared_ptr<MediaSource> fetch(const std::string &path) const {
        const std::string key = canonical_path(path);
        const size_t hash = std::hash<std::string_view>()(key);
        for (auto it = filed_.rbegin(); it != filed_.rend(); ++it) {
            if (it->first == hash && canonical_path(it->second->get_master_filepath()) == key)
                return it->second;
        }
        return nullptr;
    }

private:
    std::vector<std::pair<size_t, std::shared_ptr<MovableMedia>>> filed_;
};

struct IndexRun {
    const char *name;
    unsigned seed;
    int media;
    int paths;
    int steps;
};

TEST(MasterFileIndex, EveryLookUpAnswersWithTheLastFiledMediumOfThePath) {
    // Few paths for many media: most look-ups meet several media of one path.
    const IndexRun runs[] = {
        {"a handful of media", 1, 6, 3, 400},
        {"many media over few paths", 2, 300, 5, 3000},
        {"many media over many paths", 3, 400, 300, 2000},
        {"growth and shrinking", 4, 1000, 40, 6000},
    };
    for (const IndexRun &run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 random(run.seed);
        auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto path = [](int n) { return "/library/2026/" + std::to_string(n) + ".video"; };

        MasterFileIndex flat("flat");
        MasterFileIndex walked("walked", nullptr, MasterFileIndex::Walk::IN_MAP_ORDER);
        Model model;
        std::vector<std::shared_ptr<MovableMedia>> media;
        std::vector<bool> filed;
        for (int i = 0; i < run.media; i++) {
            media.push_back(std::make_shared<MovableMedia>(i, path(below(run.paths))));
            filed.push_back(false);
        }

        for (int step = 0; step < run.steps; step++) {
            const int which = below(run.media);
            const std::shared_ptr<MovableMedia> &medium = media[static_cast<size_t>(which)];
            const int action = below(10);
            if (!filed[static_cast<size_t>(which)]) {
                // Filed with its own path's hash, or with another path's.
                medium->claim_hash_of(action < 2 ? std::optional<std::string>(path(below(run.paths))) : std::nullopt);
                if (action == 9)
                    flat.reserve(static_cast<size_t>(below(run.media)));
                flat.add(medium);
                walked.add(medium);
                model.add(medium);
                filed[static_cast<size_t>(which)] = true;
            } else if (action < 4) {
                flat.remove(medium);
                walked.remove(medium);
                model.remove(*medium);
                filed[static_cast<size_t>(which)] = false;
            } else if (action < 8) {
                const Glib::RefPtr<Gio::File> old_file = medium->get_master_file();
                medium->move_to(path(below(run.paths)));
                flat.replaced(*medium, old_file, medium->get_master_file());
                walked.replaced(*medium, old_file, medium->get_master_file());
                model.replaced(medium);
            } else {
                // A move nobody hears of: the medium stays filed under its old
                // hash, and its removal still finds it.
                medium->move_to(path(below(run.paths)));
            }

            // The medium's own path after every step, every path now and then.
            std::vector<std::string> asked{medium->get_master_filepath()};
            if (step % 16 == 0) {
                for (int p = 0; p < run.paths; p++)
                    asked.push_back(path(p));
            }
            for (const std::string &file : asked) {
                const std::shared_ptr<MediaSource> expected = model.fetch(file);
                ASSERT_EQ(flat.fetch(Gio::File::create_for_path(file)), expected) << "step " << step << ", " << file;
                ASSERT_EQ(walked.fetch(Gio::File::create_for_path(file)), expected) << "step " << step << ", " << file;
            }
        }
        // Everything leaves: nothing is found afterwards.
        for (size_t i = 0; i < media.size(); i++) {
            if (filed[i]) {
                flat.remove(media[i]);
                walked.remove(media[i]);
            }
        }
        for (int p = 0; p < run.paths; p++)
            EXPECT_EQ(flat.fetch(Gio::File::create_for_path(path(p))), nullptr);
    }
}

} // namespace
