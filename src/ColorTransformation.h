// The colour engine: pixels as floating-point RGB and HSV, the colour adjustments
// of a photo (exposure, saturation, tint, temperature, shadows, tone expansion),
// their bundle with its stored form, the transformer that runs them over pixbufs,
// histograms and automatic enhancement.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>
#include <glibmm/refptr.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KeyValueMap;

struct HSVAnalyticPixel;

// One pixel as red, green and blue intensities from 0.0 to 1.0.
struct RGBAnalyticPixel {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    // All components 0.0.
    static RGBAnalyticPixel init() { return {}; }
    // Each component clamped to 0.0..1.0.
    static RGBAnalyticPixel init_from_components(float red, float green, float blue);
    // Each byte times 1/255 (as a 32-bit float).
    static RGBAnalyticPixel init_from_quantized_components(uint8_t red, uint8_t green, uint8_t blue);
    static RGBAnalyticPixel init_from_hsv(const HSVAnalyticPixel &hsv_pixel);

    HSVAnalyticPixel to_hsv() const;
    // The component times 255, truncated.
    uint8_t quantized_red() const;
    uint8_t quantized_green() const;
    uint8_t quantized_blue() const;
    bool equals(const RGBAnalyticPixel &rhs) const;
    uint32_t hash_code() const;
};

// One pixel as hue (a fraction of a full turn, 0.0 is red), saturation and value.
struct HSVAnalyticPixel {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;

    static HSVAnalyticPixel init() { return {}; }
    static HSVAnalyticPixel init_from_components(float hue, float saturation, float value);
    static HSVAnalyticPixel init_from_quantized_components(uint8_t hue, uint8_t saturation, uint8_t value);
    static HSVAnalyticPixel init_from_rgb(const RGBAnalyticPixel &p);

    RGBAnalyticPixel to_rgb() const;
    bool equals(const HSVAnalyticPixel &rhs) const;
    uint32_t hash_code() const;
};

// The space in which a transformation prefers to receive pixels.
enum class PixelFormat { RGB = 0, HSV = 1 };
// Whether two transformations can be folded into one.
enum class CompositionMode { NONE = 0, RGB_MATRIX = 1 };
// Which adjustment a transformation is; the order is the order of a bundle.
enum class PixelTransformationType {
    TONE_EXPANSION = 0,
    SHADOWS = 1,
    TEMPERATURE = 2,
    TINT = 3,
    SATURATION = 4,
    EXPOSURE = 5
};

namespace pixel_format {
const char *get_nick(PixelFormat format);
}
namespace composition_mode {
const char *get_nick(CompositionMode mode);
}
namespace pixel_transformation_type {
const char *get_nick(PixelTransformationType type);
}

// One colour adjustment with one parameter, acting on one pixel at a time.
// Transformations never change once made (but for the private copies that a
// transformer composes), so they are shared freely, also between threads.
class PixelTransformation {
public:
    virtual ~PixelTransformation();
    PixelTransformation(const PixelTransformation &) = delete;
    PixelTransformation &operator=(const PixelTransformation &) = delete;

    PixelTransformationType get_transformation_type() const { return transformation_type_; }

    virtual PixelFormat get_preferred_format() const = 0;
    virtual CompositionMode get_composition_mode() const { return CompositionMode::NONE; }
    // Folds other into this one; only RGB matrices compose, anything else is fatal.
    virtual void compose_with(const PixelTransformation &other);
    virtual bool is_identity() const { return true; }
    virtual HSVAnalyticPixel transform_pixel_hsv(const HSVAnalyticPixel &in) const { return in; }
    virtual RGBAnalyticPixel transform_pixel_rgb(const RGBAnalyticPixel &in) const { return in; }
    virtual std::string to_string() const { return "PixelTransformation"; }
    virtual std::shared_ptr<PixelTransformation> copy() const = 0;

protected:
    explicit PixelTransformation(PixelTransformationType type) : transformation_type_(type) {}

private:
    PixelTransformationType transformation_type_;
};

// An adjustment that is linear in RGB: a 4x4 matrix stored row by row; rows 0 to 2
// produce red, green and blue, column 3 is a constant offset.
class RGBTransformation : public PixelTransformation {
public:
    using Matrix = std::array<float, 16>;

    static std::shared_ptr<RGBTransformation> create(PixelTransformationType type);

    PixelFormat get_preferred_format() const override { return PixelFormat::RGB; }
    CompositionMode get_composition_mode() const override { return CompositionMode::RGB_MATRIX; }
    // The matrix becomes other x this: this transformation applies first.
    void compose_with(const PixelTransformation &other) override;
    bool is_identity() const override { return identity_; }
    HSVAnalyticPixel transform_pixel_hsv(const HSVAnalyticPixel &in) const final;
    RGBAnalyticPixel transform_pixel_rgb(const RGBAnalyticPixel &in) const final;
    // A plain RGBTransformation of the same type and matrix, to be composed.
    std::shared_ptr<PixelTransformation> copy() const override;

    const Matrix &get_matrix() const { return matrix_; }

protected:
    explicit RGBTransformation(PixelTransformationType type);

    Matrix matrix_;
    bool identity_ = true;
};

class TintTransformation final : public RGBTransformation {
public:
    // The parameter is clamped to -16..16.
    static std::shared_ptr<TintTransformation> create(float parameter);
    float get_parameter() const { return parameter_; }

private:
    explicit TintTransformation(float parameter);
    float parameter_;
};

class TemperatureTransformation final : public RGBTransformation {
public:
    static std::shared_ptr<TemperatureTransformation> create(float parameter);
    float get_parameter() const { return parameter_; }

private:
    explicit TemperatureTransformation(float parameter);
    float parameter_;
};

class SaturationTransformation final : public RGBTransformation {
public:
    static std::shared_ptr<SaturationTransformation> create(float parameter);
    float get_parameter() const { return parameter_; }

private:
    explicit SaturationTransformation(float parameter);
    float parameter_;
};

class ExposureTransformation final : public RGBTransformation {
public:
    static std::shared_ptr<ExposureTransformation> create(float parameter);
    float get_parameter() const { return parameter_; }

private:
    explicit ExposureTransformation(float parameter);
    float parameter_;
};

// An adjustment of the HSV value channel; RGB input goes through HSV.
class HSVTransformation : public PixelTransformation {
public:
    using RemapTable = std::array<float, 256>;

    PixelFormat get_preferred_format() const override { return PixelFormat::HSV; }
    RGBAnalyticPixel transform_pixel_rgb(const RGBAnalyticPixel &in) const final;

    // The value lookup table when the transformation is nothing but one (hue and
    // saturation pass unchanged, value becomes the clamped entry at value x 255);
    // lets a transformer fold neighbouring lookups into one table.
    virtual const RemapTable *get_value_remap_table() const { return nullptr; }

protected:
    explicit HSVTransformation(PixelTransformationType type) : PixelTransformation(type) {}
    static HSVAnalyticPixel remap_value(const RemapTable &table, const HSVAnalyticPixel &in);
};

// How many pixels of a pixbuf fall into each HSV value level 0 to 255.
class IntensityHistogram {
public:
    static std::shared_ptr<IntensityHistogram> create(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf);

    // The share of pixels at this level or below; the level must be 0 to 255.
    float get_cumulative_probability(int level) const;
    int get_count(int level) const { return counts_.at(level); }

private:
    IntensityHistogram() = default;

    std::array<int32_t, 256> counts_{};
    std::array<float, 256> probabilities_{};
    std::array<float, 256> cumulative_probabilities_{};
};

// A smooth bump on 0..upper: 0 at both ends, its peak 8/9 at a third.
class HermiteGammaApproximationFunction {
public:
    explicit HermiteGammaApproximationFunction(float user_interval_upper);
    static std::shared_ptr<HermiteGammaApproximationFunction> create(float user_interval_upper) {
        return std::make_shared<HermiteGammaApproximationFunction>(user_interval_upper);
    }
    float evaluate(float x) const;

private:
    float xscale_;
    float nonzero_interval_upper_;
};

// Tone expansion: the levels between a black and a white point stretched over the
// whole range.
class ExpansionTransformation final : public HSVTransformation {
public:
    // Black point at 2 percent, white point at 98 percent of the pixels.
    static std::shared_ptr<ExpansionTransformation> create(const IntensityHistogram &histogram);
    // Both points clamped to 0..255, equal points moved one apart.
    static std::shared_ptr<ExpansionTransformation> create_from_extrema(int black_point, int white_point);
    // The text that to_string() writes ("{ 0, 255 }").
    static std::shared_ptr<ExpansionTransformation> create_from_string(const std::string &encoded_transformation);

    int get_black_point() const { return black_point_; }
    int get_white_point() const { return white_point_; }

    bool is_identity() const override { return black_point_ == 0 && white_point_ == 255; }
    HSVAnalyticPixel transform_pixel_hsv(const HSVAnalyticPixel &in) const final;
    std::string to_string() const override;
    std::shared_ptr<PixelTransformation> copy() const override;
    const RemapTable *get_value_remap_table() const override { return &remap_table_; }

private:
    ExpansionTransformation(int black_point, int white_point);

    int black_point_;
    int white_point_;
    RemapTable remap_table_;
};

// Shadow detail: dark levels lifted along a smooth bump.
class ShadowDetailTransformation final : public HSVTransformation {
public:
    static std::shared_ptr<ShadowDetailTransformation> create(float intensity);
    float get_parameter() const { return parameter_; }

    bool is_identity() const override { return parameter_ == 0.0f; }
    HSVAnalyticPixel transform_pixel_hsv(const HSVAnalyticPixel &in) const final;
    std::shared_ptr<PixelTransformation> copy() const override;
    const RemapTable *get_value_remap_table() const override { return &remap_table_; }

private:
    explicit ShadowDetailTransformation(float intensity);

    float parameter_;
    RemapTable remap_table_;
};

class PixelTransformer;

// A photo's colour adjustments: at most one transformation of each type, handed
// out in ascending type order.
class PixelTransformationBundle {
public:
    static std::shared_ptr<PixelTransformationBundle> create();

    // Replaces any transformation of the same type.
    void set(const std::shared_ptr<PixelTransformation> &transformation);
    std::shared_ptr<PixelTransformation> get_transformation(PixelTransformationType type) const;
    std::vector<std::shared_ptr<PixelTransformation>> get_transformations() const;
    int get_count() const { return static_cast<int>(map_.size()); }
    void set_to_identity();
    // A new bundle sharing the same transformation objects.
    std::shared_ptr<PixelTransformationBundle> copy() const;
    // True when every held transformation is the identity (an empty bundle is).
    bool is_identity() const;
    // The six keys of the stored form; the bundle must hold all six kinds.
    std::shared_ptr<KeyValueMap> save(const std::string &group) const;
    // Sets one transformation of each kind from the stored form; missing keys give
    // identities.
    void load(const KeyValueMap &store);
    std::shared_ptr<PixelTransformer> generate_transformer() const;

private:
    PixelTransformationBundle() = default;

    std::map<PixelTransformationType, std::shared_ptr<PixelTransformation>> map_;
};

// An ordered chain of transformations run over every pixel of a pixbuf. The chain is
// optimised on first use after a change: identities dropped, neighbouring colour
// matrices multiplied into one. One transformer serves one thread at a time; copy()
// gives another thread its own.
class PixelTransformer {
public:
    static std::shared_ptr<PixelTransformer> create();
    ~PixelTransformer();

    void attach_transformation(const std::shared_ptr<PixelTransformation> &trans);
    // Removes the first entry that is this object (nothing when absent).
    void detach_transformation(const std::shared_ptr<PixelTransformation> &victim);
    // Puts new_trans at the place of old_trans; an absent old_trans is fatal.
    void replace_transformation(const std::shared_ptr<PixelTransformation> &old_trans,
                                const std::shared_ptr<PixelTransformation> &new_trans);
    std::shared_ptr<PixelTransformer> copy() const;

    // In place; a cancelled cancellable stops after the row being done.
    void transform_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                          const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
    // dest must have the width, height and channel count of source; alpha is kept.
    void transform_to_other_pixbuf(const Glib::RefPtr<const Gdk::Pixbuf> &source, const Glib::RefPtr<Gdk::Pixbuf> &dest,
                                   const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
    // From three floats per pixel (red, green, blue, rows without gaps) into dest.
    void transform_from_fp(const std::vector<float> &fp_pixel_cache, const Glib::RefPtr<Gdk::Pixbuf> &dest);

    // The optimised chain, built now if it is absent.
    std::vector<std::shared_ptr<const PixelTransformation>> get_optimized_transformations();

private:
    struct Plan;

    PixelTransformer();
    void build_optimized_transformations();
    void invalidate();

    std::vector<std::shared_ptr<PixelTransformation>> transformations_;
    std::optional<std::vector<std::shared_ptr<PixelTransformation>>> optimized_transformations_;
    std::unique_ptr<Plan> plan_;
};

// Counts of the red, green and blue bytes of a pixbuf, drawn as a 256 x 100 graphic.
class RGBHistogram {
public:
    using Counts = std::array<int32_t, 256>;

    static std::shared_ptr<RGBHistogram> create(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf);
    // Drawn on the first call, then the same image.
    Glib::RefPtr<Gdk::Pixbuf> get_graphic();

    const Counts &get_red_counts() const { return red_counts_; }
    const Counts &get_green_counts() const { return green_counts_; }
    const Counts &get_blue_counts() const { return blue_counts_; }

    // Fills a single-bucket gap between two filled neighbours.
    static int32_t correct_snap_from_quantization(const Counts &buckets, int i);
    // Clips a spike to the mean of its neighbours.
    static int32_t correct_snap_to_quantization(const Counts &buckets, int i);
    // Smooths the five counts at each end, in place.
    static void smooth_extrema(Counts &count_data);

private:
    RGBHistogram() = default;

    Counts red_counts_{};
    Counts green_counts_{};
    Counts blue_counts_{};
    std::optional<std::array<Counts, 3>> qualified_counts_;
    Glib::RefPtr<Gdk::Pixbuf> graphic_;
};

class AutoEnhance {
public:
    // A tone expansion and a shadow detail chosen from the pixbuf's intensity
    // histogram, and the four RGB adjustments at identity.
    static std::shared_ptr<PixelTransformationBundle>
    create_auto_enhance_adjustments(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf);
};
