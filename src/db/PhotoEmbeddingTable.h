// One embedding vector per photo and embedding model, stored as packed
// little-endian single-precision floats; content search compares query
// embeddings against them and also reads this table straight from the file.
#pragma once

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PhotoEmbeddingRow {
public:
    static std::shared_ptr<PhotoEmbeddingRow> create() { return std::make_shared<PhotoEmbeddingRow>(); }
    virtual ~PhotoEmbeddingRow() = default;

    int64_t photo_id = 0;
    std::string model_id;
    // The stored element count; kept even when the stored bytes disagree with it
    // and `vector` is therefore empty.
    int dim = 0;
    std::vector<float> vector;
    int64_t created_at = 0;
};

class PhotoEmbeddingTable : public DatabaseTable {
public:
    static PhotoEmbeddingTable *get_instance();

    // The row of one photo and model, or null (also when the read fails).
    std::shared_ptr<PhotoEmbeddingRow> get(PhotoID photo_id, const std::string &model_id);
    // Every model's row of one photo, by model id.
    std::vector<std::shared_ptr<PhotoEmbeddingRow>> get_for_photo(PhotoID photo_id);
    // One model's rows by photo id, or every row by photo id and model id when no
    // model is given. Readers never fail: a failed step ends the list (logged).
    std::vector<std::shared_ptr<PhotoEmbeddingRow>> get_all(const std::optional<std::string> &model_id);

    // Stores the vector for the photo and model, replacing an earlier one; emits
    // embedding-stored. Throws DatabaseError (also for a blank model id or an empty
    // vector, which are not stored).
    void replace_for_photo(PhotoID photo_id, const std::string &model_id, const std::vector<double> &vector);
    void remove_for_photo(PhotoID photo_id);
    void remove_all();
    int count();
    // The rows of one model.
    int count_for_model(const std::string &model_id);

    sigc::signal<void(int64_t, const std::string &)> &signal_embedding_stored() { return embedding_stored_; }
    sigc::signal<void(int64_t)> &signal_embedding_removed() { return embedding_removed_; }
    sigc::signal<void()> &signal_all_embeddings_removed() { return all_embeddings_removed_; }

private:
    PhotoEmbeddingTable();
    std::vector<std::shared_ptr<PhotoEmbeddingRow>> read_rows(const char *sql, const std::string *bound_text,
                                                              const int64_t *bound_id);

    sigc::signal<void(int64_t, const std::string &)> embedding_stored_;
    sigc::signal<void(int64_t)> embedding_removed_;
    sigc::signal<void()> all_embeddings_removed_;
};
