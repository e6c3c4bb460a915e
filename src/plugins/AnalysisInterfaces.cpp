/*
 * Builds the objects that pass between the host and its analysers: the media item handed in, the
 * findings handed back and the embedding of a text query. Each comes from a static factory that
 * checks what it must and then calls a private constructor, so holders share one object through a
 * shared pointer. The named result factories all go through VespMediaAnalysisResult::create, which
 * takes every field, and they fill the fields they lack with no text, empty vectors and NO_BOX.
 * The nick functions turn single enumeration values into fixed names.
 */
#include "plugins/AnalysisInterfaces.h"

#include <utility>

#include "Debug.h"

namespace {
// Stands in all four box fields of a result without a place. It has to be negative, because 0 is a
// real x or y: the left or top edge of the image.
constexpr double NO_BOX = -1.0;
} // namespace

namespace VespMediaAnalysisCapabilitiesNames {

// Compares the whole value, not its bits. OCR | FACES is 1 | 8 = 9, which matches no case and
// gives null. "all" likewise needs exactly 2147483647; the seven named bits together make only
// 127. Callers test for null before making a string of the answer.
const char *nick(VespMediaAnalysisCapabilities value) {
    switch (value) {
    case VespMediaAnalysisCapabilities::NONE:
        return "none";
    case VespMediaAnalysisCapabilities::OCR:
        return "ocr";
    case VespMediaAnalysisCapabilities::OBJECT_LABELS:
        return "object-labels";
    case VespMediaAnalysisCapabilities::SCENE_LABELS:
        return "scene-labels";
    case VespMediaAnalysisCapabilities::FACES:
        return "faces";
    case VespMediaAnalysisCapabilities::EMBEDDINGS:
        return "embeddings";
    case VespMediaAnalysisCapabilities::CAPTIONS:
        return "captions";
    case VespMediaAnalysisCapabilities::QUALITY:
        return "quality";
    case VespMediaAnalysisCapabilities::ALL:
        return "all";
    }
    // Combinations end here. The switch has no default label, so a compiler that checks switches
    // over enumerations can point out a newly added value without a case.
    return nullptr;
}

} // namespace VespMediaAnalysisCapabilitiesNames

namespace VespMediaAnalysisResultKindNames {

// These names are singular and differ from the capability names: "object-label" here against
// "object-labels" there, and "text" against "ocr". The two sets can't stand in for each other.
const char *nick(VespMediaAnalysisResultKind value) {
    switch (value) {
    case VespMediaAnalysisResultKind::TEXT:
        return "text";
    case VespMediaAnalysisResultKind::OBJECT_LABEL:
        return "object-label";
    case VespMediaAnalysisResultKind::SCENE_LABEL:
        return "scene-label";
    case VespMediaAnalysisResultKind::FACE:
        return "face";
    case VespMediaAnalysisResultKind::EMBEDDING:
        return "embedding";
    case VespMediaAnalysisResultKind::CAPTION:
        return "caption";
    case VespMediaAnalysisResultKind::QUALITY:
        return "quality";
    }
    // The enumeration is stored as an int32_t, so a number cast to it, such as 7, is a legal value
    // that no case names.
    return nullptr;
}

} // namespace VespMediaAnalysisResultKindNames

// ---- Media item ----

std::shared_ptr<VespMediaAnalysisMediaItem> VespMediaAnalysisMediaItem::create(const Glib::RefPtr<Gio::File> &file,
                                                                               int64_t media_id, bool is_video,
                                                                               int32_t width, int32_t height,
                                                                               const std::optional<std::string> &title,
                                                                               int32_t orientation, bool thorough) {
    // The pointer is tested first, since file->gobj() can't be called through an empty one.
    if (!file || !G_IS_FILE(file->gobj())) {
        // This GLib function only logs the critical. Unlike the g_return macros it doesn't leave
        // the method, hence the return after it.
        g_return_if_fail_warning(nullptr, G_STRFUNC, "G_IS_FILE (file)");
        return nullptr;
    }
    // std::make_shared can't reach the private constructor, so the object is made with new and
    // owned by the shared pointer at once.
    return std::shared_ptr<VespMediaAnalysisMediaItem>(
        new VespMediaAnalysisMediaItem(file, media_id, is_video, width, height, title, orientation, thorough));
}

// Takes the file and title by value and moves them in, so the copies made from the references
// given to create are the only ones. The numbers are stored as given; keeping them in range is up
// to the caller.
VespMediaAnalysisMediaItem::VespMediaAnalysisMediaItem(Glib::RefPtr<Gio::File> file, int64_t media_id, bool is_video,
                                                       int32_t width, int32_t height, std::optional<std::string> title,
                                                       int32_t orientation, bool thorough)
    : file_(std::move(file)), media_id_(media_id), is_video_(is_video), width_(width), height_(height),
      title_(std::move(title)), orientation_(orientation), thorough_(thorough) {}

VespMediaAnalysisMediaItem::~VespMediaAnalysisMediaItem() = default;

// ---- Result ----

std::shared_ptr<VespMediaAnalysisResult>
VespMediaAnalysisResult::create(VespMediaAnalysisResultKind kind, const std::optional<std::string> &value,
                                const std::optional<std::string> &language, const std::vector<double> &embedding,
                                double confidence, double box_x, double box_y, double box_width, double box_height,
                                const std::vector<double> &landmarks, const std::optional<std::string> &model_id) {
    // Checks nothing and doesn't return null; null checks belong to the factories that take C
    // strings. The box values are four doubles in a row, so a mistaken order of x, y, width and
    // height still compiles.
    return std::shared_ptr<VespMediaAnalysisResult>(new VespMediaAnalysisResult(
        kind, value, language, embedding, confidence, box_x, box_y, box_width, box_height, landmarks, model_id));
}

// The initialisers follow the order in which the members are declared, which is not that of the
// parameters: confidence comes before language. provider_id_ isn't among them and starts as none
// until set_provider_id is called.
VespMediaAnalysisResult::VespMediaAnalysisResult(VespMediaAnalysisResultKind kind, std::optional<std::string> value,
                                                 std::optional<std::string> language, std::vector<double> embedding,
                                                 double confidence, double box_x, double box_y, double box_width,
                                                 double box_height, std::vector<double> landmarks,
                                                 std::optional<std::string> model_id)
    : kind_(kind), value_(std::move(value)), confidence_(confidence), language_(std::move(language)),
      embedding_(std::move(embedding)), box_x_(box_x), box_y_(box_y), box_width_(box_width), box_height_(box_height),
      landmarks_(std::move(landmarks)), model_id_(std::move(model_id)) {}

VespMediaAnalysisResult::~VespMediaAnalysisResult() = default;

std::shared_ptr<VespMediaAnalysisResult>
VespMediaAnalysisResult::text(const char *text, const std::optional<std::string> &language, double confidence) {
    // Must come before std::string(text), as building a string from a null pointer is undefined
    // behaviour. The factories below that take a C string do the same.
    CHECK_OR_RETURN_VAL(text != NULL, nullptr);
    return create(VespMediaAnalysisResultKind::TEXT, std::string(text), language, {}, confidence, NO_BOX, NO_BOX,
                  NO_BOX, NO_BOX, {}, std::nullopt);
}

std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::text_block(const char *text,
                                                                             const std::optional<std::string> &language,
                                                                             double confidence, double x, double y,
                                                                             double width, double height) {
    CHECK_OR_RETURN_VAL(text != NULL, nullptr);
    return create(VespMediaAnalysisResultKind::TEXT, std::string(text), language, {}, confidence, x, y, width, height,
                  {}, std::nullopt);
}

std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::object_label(const char *label, double confidence) {
    CHECK_OR_RETURN_VAL(label != NULL, nullptr);
    return create(VespMediaAnalysisResultKind::OBJECT_LABEL, std::string(label), std::nullopt, {}, confidence, NO_BOX,
                  NO_BOX, NO_BOX, NO_BOX, {}, std::nullopt);
}

std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::scene_label(const char *label, double confidence) {
    CHECK_OR_RETURN_VAL(label != NULL, nullptr);
    return create(VespMediaAnalysisResultKind::SCENE_LABEL, std::string(label), std::nullopt, {}, confidence, NO_BOX,
                  NO_BOX, NO_BOX, NO_BOX, {}, std::nullopt);
}

std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::caption(const char *caption, double confidence) {
    CHECK_OR_RETURN_VAL(caption != NULL, nullptr);
    return create(VespMediaAnalysisResultKind::CAPTION, std::string(caption), std::nullopt, {}, confidence, NO_BOX,
                  NO_BOX, NO_BOX, NO_BOX, {}, std::nullopt);
}

// The score travels in the confidence field and the value stays empty, so readers look at the kind
// before they interpret get_confidence().
std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::quality(double score) {
    return create(VespMediaAnalysisResultKind::QUALITY, std::nullopt, std::nullopt, {}, score, NO_BOX, NO_BOX, NO_BOX,
                  NO_BOX, {}, std::nullopt);
}

// The confidence of 0.0 means that there is none, not a poor match. A positive threshold applied
// to every kind alike would drop all embeddings.
std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::vector(const std::vector<double> &vector,
                                                                         const std::optional<std::string> &model_id) {
    return create(VespMediaAnalysisResultKind::EMBEDDING, std::nullopt, std::nullopt, vector, 0.0, NO_BOX, NO_BOX,
                  NO_BOX, NO_BOX, {}, model_id);
}

// The order of arguments differs from create: landmarks come before the embedding, and confidence
// is last. Both vectors have the same type, so swapping them would compile.
std::shared_ptr<VespMediaAnalysisResult> VespMediaAnalysisResult::face(const std::vector<double> &landmarks,
                                                                       const std::vector<double> &embedding,
                                                                       const std::optional<std::string> &model_id,
                                                                       double x, double y, double width, double height,
                                                                       double confidence) {
    return create(VespMediaAnalysisResultKind::FACE, std::nullopt, std::nullopt, embedding, confidence, x, y, width,
                  height, landmarks, model_id);
}

// A box may start at 0 but needs some area: 0, 0, 1, 1 is the whole image and passes, while a
// width of 0 fails. NO_BOX already fails at x. Only these lower bounds are tested, not whether the
// box ends inside the image.
bool VespMediaAnalysisResult::has_box() const {
    return box_x_ >= 0 && box_y_ >= 0 && box_width_ > 0 && box_height_ > 0;
}

// ---- Text embedding ----

std::shared_ptr<VespMediaAnalysisTextEmbedding>
VespMediaAnalysisTextEmbedding::create(const std::vector<double> &embedding, const char *model_id) {
    // Checked before the call below turns the pointer into a std::string. The vector isn't
    // checked, so an empty one is accepted.
    CHECK_OR_RETURN_VAL(model_id != NULL, nullptr);
    return std::shared_ptr<VespMediaAnalysisTextEmbedding>(new VespMediaAnalysisTextEmbedding(embedding, model_id));
}

VespMediaAnalysisTextEmbedding::VespMediaAnalysisTextEmbedding(std::vector<double> embedding, std::string model_id)
    : embedding_(std::move(embedding)), model_id_(std::move(model_id)) {}

VespMediaAnalysisTextEmbedding::~VespMediaAnalysisTextEmbedding() = default;

// The one home of each interface's virtual table and type information.
VespMediaAnalysisHostInterface::~VespMediaAnalysisHostInterface() = default;
VespMediaAnalysisTextQuery::~VespMediaAnalysisTextQuery() = default;
VespMediaAnalysisHelperProgram::~VespMediaAnalysisHelperProgram() = default;
VespMediaAnalysisDescriptor::~VespMediaAnalysisDescriptor() = default;
