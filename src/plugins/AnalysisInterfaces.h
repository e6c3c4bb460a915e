// The plug-in interface of media analysis: what an analyser can produce, the
// media item it is handed, the results it returns, the host it may ask whether
// the run was cancelled, the descriptor every analyser implements and the text
// query that analysers able to embed a text implement beside it.
//
// Version 0. The analysis driver alone calls analysers; supports, analyze and
// embed_text run on worker threads, get_capabilities on any thread, so analysers
// touch no user interface in them.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/CoreInterfaces.h"

// What an analyser can produce; the driver and the indexers select by these bits.
enum class VespMediaAnalysisCapabilities : int32_t {
    NONE = 0,
    OCR = 1,
    OBJECT_LABELS = 2,
    SCENE_LABELS = 4,
    FACES = 8,
    EMBEDDINGS = 16,
    CAPTIONS = 32,
    QUALITY = 64,
    // Every bit but the sign bit.
    ALL = 2147483647,
};

constexpr VespMediaAnalysisCapabilities operator|(VespMediaAnalysisCapabilities a, VespMediaAnalysisCapabilities b) {
    return static_cast<VespMediaAnalysisCapabilities>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr VespMediaAnalysisCapabilities operator&(VespMediaAnalysisCapabilities a, VespMediaAnalysisCapabilities b) {
    return static_cast<VespMediaAnalysisCapabilities>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr VespMediaAnalysisCapabilities &operator|=(VespMediaAnalysisCapabilities &a, VespMediaAnalysisCapabilities b) {
    return a = a | b;
}
// True when the two share at least one bit.
constexpr bool any_of(VespMediaAnalysisCapabilities a, VespMediaAnalysisCapabilities b) {
    return (a & b) != VespMediaAnalysisCapabilities::NONE;
}

namespace VespMediaAnalysisCapabilitiesNames {
// The nick of a single value ("ocr", "faces", ...), null for a combination.
const char *nick(VespMediaAnalysisCapabilities value);
} // namespace VespMediaAnalysisCapabilitiesNames

// What one result is, and so what its value and vectors mean.
enum class VespMediaAnalysisResultKind : int32_t {
    // value: the recognised text (a line or a block); language: its code.
    TEXT = 0,
    OBJECT_LABEL = 1,
    SCENE_LABEL = 2,
    // box, embedding (face embedding), landmarks (key points).
    FACE = 3,
    // embedding: the image embedding of the whole item.
    EMBEDDING = 4,
    CAPTION = 5,
    // confidence: the quality score.
    QUALITY = 6,
};

namespace VespMediaAnalysisResultKindNames {
// "text", "object-label", ...; null for a value out of range.
const char *nick(VespMediaAnalysisResultKind value);
} // namespace VespMediaAnalysisResultKindNames

inline constexpr int VESP_MEDIA_ANALYSIS_INTERFACE_VERSION = 0;

// One photo or video handed to an analyser; set once, when made.
class VespMediaAnalysisMediaItem {
public:
    // Null, with a critical, without a file.
    static std::shared_ptr<VespMediaAnalysisMediaItem> create(const Glib::RefPtr<Gio::File> &file, int64_t media_id,
                                                              bool is_video, int32_t width, int32_t height,
                                                              const std::optional<std::string> &title,
                                                              int32_t orientation, bool thorough);
    virtual ~VespMediaAnalysisMediaItem();

    // The file that currently represents the media.
    const Glib::RefPtr<Gio::File> &get_file() const { return file_; }
    int64_t get_media_id() const { return media_id_; }
    bool get_is_video() const { return is_video_; }
    // As the library records them.
    int32_t get_width() const { return width_; }
    int32_t get_height() const { return height_; }
    const std::optional<std::string> &get_title() const { return title_; }
    // The EXIF orientation code (1 to 8) the library shows the image in; results
    // refer to the image so turned, so an analyser decoding the pixels applies it.
    int32_t get_orientation() const { return orientation_; }
    // The user asked for a careful analysis: extra passes are welcome.
    bool get_thorough() const { return thorough_; }

private:
    VespMediaAnalysisMediaItem(Glib::RefPtr<Gio::File> file, int64_t media_id, bool is_video, int32_t width,
                               int32_t height, std::optional<std::string> title, int32_t orientation, bool thorough);

    Glib::RefPtr<Gio::File> file_;
    int64_t media_id_;
    bool is_video_;
    int32_t width_;
    int32_t height_;
    std::optional<std::string> title_;
    int32_t orientation_;
    bool thorough_;
};

// One finding of an analyser. Fixed when made, but for the provider id, which the
// host stamps with the id of the pluggable that made it.
//
// Boxes are fractions (0 to 1) of the width and height of the image after its
// orientation is applied, from its top-left corner; -1 in all four means none.
class VespMediaAnalysisResult {
public:
    // The general constructor; the vectors are copied.
    static std::shared_ptr<VespMediaAnalysisResult>
    create(VespMediaAnalysisResultKind kind, const std::optional<std::string> &value,
           const std::optional<std::string> &language, const std::vector<double> &embedding, double confidence,
           double box_x, double box_y, double box_width, double box_height, const std::vector<double> &landmarks,
           const std::optional<std::string> &model_id);

    // The factories analysers use; every field they do not name keeps its default
    // (no text, empty vectors, no box). A null text, label or caption gives a
    // critical and null.
    static std::shared_ptr<VespMediaAnalysisResult> text(const char *text, const std::optional<std::string> &language,
                                                         double confidence);
    static std::shared_ptr<VespMediaAnalysisResult> text_block(const char *text,
                                                               const std::optional<std::string> &language,
                                                               double confidence, double x, double y, double width,
                                                               double height);
    static std::shared_ptr<VespMediaAnalysisResult> object_label(const char *label, double confidence);
    static std::shared_ptr<VespMediaAnalysisResult> scene_label(const char *label, double confidence);
    static std::shared_ptr<VespMediaAnalysisResult> caption(const char *caption, double confidence);
    static std::shared_ptr<VespMediaAnalysisResult> quality(double score);
    static std::shared_ptr<VespMediaAnalysisResult> vector(const std::vector<double> &vector,
                                                           const std::optional<std::string> &model_id);
    static std::shared_ptr<VespMediaAnalysisResult> face(const std::vector<double> &landmarks,
                                                         const std::vector<double> &embedding,
                                                         const std::optional<std::string> &model_id, double x, double y,
                                                         double width, double height, double confidence);
    virtual ~VespMediaAnalysisResult();

    VespMediaAnalysisResultKind get_kind() const { return kind_; }
    const std::optional<std::string> &get_value() const { return value_; }
    // 0..1; the score for QUALITY, 0 for EMBEDDING.
    double get_confidence() const { return confidence_; }
    const std::optional<std::string> &get_language() const { return language_; }
    const std::vector<double> &get_embedding() const { return embedding_; }
    double get_box_x() const { return box_x_; }
    double get_box_y() const { return box_y_; }
    double get_box_width() const { return box_width_; }
    double get_box_height() const { return box_height_; }
    const std::vector<double> &get_landmarks() const { return landmarks_; }
    // The model that made the value or vector; embeddings and scan marks are kept
    // per model.
    const std::optional<std::string> &get_model_id() const { return model_id_; }
    const std::optional<std::string> &get_provider_id() const { return provider_id_; }
    void set_provider_id(const std::optional<std::string> &id) { provider_id_ = id; }
    // x ≥ 0, y ≥ 0 and a positive width and height.
    bool has_box() const;

private:
    VespMediaAnalysisResult(VespMediaAnalysisResultKind kind, std::optional<std::string> value,
                            std::optional<std::string> language, std::vector<double> embedding, double confidence,
                            double box_x, double box_y, double box_width, double box_height,
                            std::vector<double> landmarks, std::optional<std::string> model_id);

    VespMediaAnalysisResultKind kind_;
    std::optional<std::string> value_;
    double confidence_;
    std::optional<std::string> language_;
    std::vector<double> embedding_;
    double box_x_;
    double box_y_;
    double box_width_;
    double box_height_;
    std::vector<double> landmarks_;
    std::optional<std::string> model_id_;
    std::optional<std::string> provider_id_;
};

using VespMediaAnalysisResults = std::vector<std::shared_ptr<VespMediaAnalysisResult>>;

// The embedding of a text query, under the model that made it.
class VespMediaAnalysisTextEmbedding {
public:
    // Null, with a critical, without a model id; the vector is copied.
    static std::shared_ptr<VespMediaAnalysisTextEmbedding> create(const std::vector<double> &embedding,
                                                                  const char *model_id);
    virtual ~VespMediaAnalysisTextEmbedding();

    const std::vector<double> &get_embedding() const { return embedding_; }
    const std::string &get_model_id() const { return model_id_; }

private:
    VespMediaAnalysisTextEmbedding(std::vector<double> embedding, std::string model_id);

    std::vector<double> embedding_;
    std::string model_id_;
};

// What the host offers an analyser during one analyze call, beside the settings
// and module file of every host interface. Both may be called from the
// analyser's thread.
class VespMediaAnalysisHostInterface : public virtual VespHostInterface {
public:
    ~VespMediaAnalysisHostInterface() override;

    // True once the run this call belongs to was cancelled: stop early.
    virtual bool is_cancelled() = 0;
    // A short message (or none) and the part of the current item done, 0..1.
    virtual void report_progress(const std::optional<std::string> &message, double fraction) = 0;

    VESP_RESERVED_SLOTS(media_analysis_host_interface)
};

// Implemented beside the descriptor by an analyser that can embed a text.
class VespMediaAnalysisTextQuery {
public:
    virtual ~VespMediaAnalysisTextQuery();

    // The embedding of the query or null; a failure raises its Glib::Error (any
    // domain). The cancellable may be null.
    virtual std::shared_ptr<VespMediaAnalysisTextEmbedding>
    embed_text(const std::string & /*query*/, const Glib::RefPtr<Gio::Cancellable> & /*cancellable*/) {
        return nullptr;
    }
};

// Implemented beside the descriptor by an analyser that runs an outside helper
// program, so that the program can tell the user which helper is missing rather
// than report an analysis that could look at nothing.
class VespMediaAnalysisHelperProgram {
public:
    virtual ~VespMediaAnalysisHelperProgram();

    // The file name of the helper program that the analyser looked for and did
    // not find; none while it is there. May be called from any thread.
    virtual std::optional<std::string> get_missing_helper() { return std::nullopt; }
};

// The pluggable of one analyser.
class VespMediaAnalysisDescriptor : public virtual VespPluggable {
public:
    ~VespMediaAnalysisDescriptor() override;

    virtual VespMediaAnalysisCapabilities get_capabilities() { return VespMediaAnalysisCapabilities::NONE; }
    // Whether it can handle this item (not a video, say). One that leaves this
    // alone is never asked to analyse.
    virtual bool supports(const std::shared_ptr<VespMediaAnalysisMediaItem> & /*item*/) { return false; }
    // Its findings, possibly none; a failure raises its Glib::Error. Runs on a
    // worker thread and may block for as long as the analysis takes.
    virtual VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> & /*item*/,
                                             const std::shared_ptr<VespMediaAnalysisHostInterface> & /*host*/) {
        return {};
    }

    VESP_RESERVED_SLOTS(media_analysis_descriptor)
};
