// The undoable commands through which the user marks photos as no match for a
// query, takes the marks back, or withdraws every mark of a query. The marks live
// in the catalogue's search rejections, keyed by the query key; after each change
// the search service is told, so that it re-scores and the pages re-filter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandManager.h"

class Photo;

namespace content_search {

// The photo id of every photo, in order.
std::vector<int64_t> photo_ids_of(const std::vector<std::shared_ptr<Photo>> &photos);
// The normalised query key, or for a query too short to have one the query
// stripped and lower-cased.
std::string query_key_or_raw(const std::string &query);

} // namespace content_search

class ContentSearchRejectSearchMatchCommand : public Command {
public:
    static std::shared_ptr<ContentSearchRejectSearchMatchCommand>
    create(const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query);
    void execute() override;
    void undo() override;

    const std::vector<int64_t> &get_photo_ids() const { return photo_ids_; }
    const std::string &get_query_key() const { return query_key_; }

    // Rejects (or restores) every id in order for the key; the first failure ends
    // the loop and gives its message.
    static std::optional<std::string> apply(const std::vector<int64_t> &photo_ids, const std::string &query_key,
                                            bool reject);
    // The same, with the failure logged, and then the search service notified.
    static void update(const std::vector<int64_t> &photo_ids, const std::string &query_key, bool reject);

private:
    ContentSearchRejectSearchMatchCommand(const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query);

    std::vector<int64_t> photo_ids_;
    std::string query_key_;
};

class ContentSearchRestoreSearchMatchCommand : public Command {
public:
    static std::shared_ptr<ContentSearchRestoreSearchMatchCommand>
    create(const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query);
    void execute() override;
    void undo() override;

private:
    ContentSearchRestoreSearchMatchCommand(const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query);

    std::vector<int64_t> photo_ids_;
    std::string query_key_;
};

class ContentSearchResetSearchRejectionsCommand : public Command {
public:
    // Takes the snapshot of the key's rejected photos now.
    static std::shared_ptr<ContentSearchResetSearchRejectionsCommand> create(const std::string &query);
    void execute() override;
    void undo() override;

    const std::vector<int64_t> &get_photo_ids() const { return photo_ids_; }

private:
    explicit ContentSearchResetSearchRejectionsCommand(const std::string &query);

    std::vector<int64_t> photo_ids_;
    std::string query_key_;
};
