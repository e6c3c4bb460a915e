/*
 * Runs timed transitions between slides. The manager maps effect ids to descriptors and makes
 * clocks from them; a clock has its descriptor create an effect and then drives it. Starting a
 * clock arms a timer, and each tick checks the frame rate, calls the repaint callback and moves
 * the effect on by a frame, while the drawing itself happens when the owner calls paint(). Loss of
 * speed, a cancel or a restart from inside the callback can end a run early. The manager exists
 * between init() and terminate(), and get_instance() asserts that it does.
 */
#include "slideshow/TransitionEffects.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>

#include <utility>

#include "Debug.h"
#include "plugins/Plugins.h"
#include "plugins/StandardHostInterface.h"
#include "util/OneShotScheduler.h"
#include "util/Time.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "TransitionEffects";

namespace {

// Ahead of the default priority and of redrawing.
constexpr int FRAME_TIMER_PRIORITY = Glib::PRIORITY_HIGH;
// The rate is judged on the average since the start, from this frame on.
constexpr int FIRST_RATED_FRAME = 4;

// Never destroyed: the unit's terminate drops the manager, nothing at exit.
std::shared_ptr<TransitionEffectsManager> &manager_instance() {
    static auto *instance = new std::shared_ptr<TransitionEffectsManager>();
    return *instance;
}

} // namespace

// ---- the null effect ----

std::shared_ptr<NullTransitionDescriptor> NullTransitionDescriptor::create() {
    return std::shared_ptr<NullTransitionDescriptor>(new NullTransitionDescriptor());
}

int NullTransitionDescriptor::get_pluggable_interface(int, int) const {
    return VESP_TRANSITIONS_INTERFACE_VERSION;
}

std::string NullTransitionDescriptor::get_id() const {
    return EFFECT_ID;
}

std::string NullTransitionDescriptor::get_pluggable_name() const {
    return _("None");
}

void NullTransitionDescriptor::get_info(VespPluggableInfo &info) const {
    info.destroy();
}

std::shared_ptr<VespTransitionsEffect>
NullTransitionDescriptor::create(const std::shared_ptr<VespHostInterface> &host) {
    CHECK_OR_RETURN_VAL(host != NULL, nullptr);
    return std::make_shared<NullEffect>();
}

void NullEffect::get_fps(int &desired_fps, int &minimum_fps) {
    // A desired rate of 0 makes TransitionClock::start() return early, so a clock never calls this
    // effect's start, paint or advance.
    desired_fps = 0;
    minimum_fps = 0;
}

void NullEffect::start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                       const std::shared_ptr<VespTransitionsMotion> &motion) {
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
}

bool NullEffect::needs_clear_background() {
    return false;
}

void NullEffect::paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                       const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
                       int, int, int) {
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
    CHECK_OR_RETURN(ctx);
}

void NullEffect::advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                         const std::shared_ptr<VespTransitionsMotion> &motion, int) {
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
}

void NullEffect::cancel() {}

// ---- the clock ----

std::shared_ptr<TransitionClock> TransitionClock::create(const std::shared_ptr<VespTransitionsDescriptor> &descriptor) {
    CHECK_OR_RETURN_VAL(descriptor != NULL, nullptr);
    return std::shared_ptr<TransitionClock>(new TransitionClock(descriptor));
}

TransitionClock::TransitionClock(const std::shared_ptr<VespTransitionsDescriptor> &descriptor)
    : descriptor_(descriptor), time_source_(now_ms) {
    std::shared_ptr<PluginsStandardHostInterface> host =
        PluginsStandardHostInterface::create(descriptor_, TransitionEffectsManager::CONFIG_DOMAIN);
    effect_ = descriptor_->create(host);
    // A descriptor that made no effect leaves a clock that never runs.
    if (effect_)
        effect_->get_fps(desired_fps_, min_fps_);
    else
        g_return_if_fail_warning(nullptr, G_STRFUNC, "effect != NULL");
    paint_timer_ = OpTimer::create(descriptor_->get_pluggable_name());
}

TransitionClock::~TransitionClock() {
    timer_.disconnect();
    LOG_DEBUG("%s tick_msec=%d min/desired/current fps=%d/%d/%d", paint_timer_->to_string().c_str(),
              motion_ ? motion_->get_tick_msec() : 0, min_fps_, desired_fps_, current_fps_);
}

// An empty source brings back now_ms. Set it before start(): the rate check subtracts the start
// time from a later reading, and the two must come from the same source.
void TransitionClock::set_time_source(TimeSource source) {
    time_source_ = source ? std::move(source) : TimeSource(now_ms);
}

// Frames count from 1. The raised generation_ is how a tick that is still running learns that its
// callback restarted or reset the clock.
void TransitionClock::reset() {
    visuals_.reset();
    motion_.reset();
    repaint_ = nullptr;
    timer_.disconnect();
    time_started_ = 0;
    current_fps_ = 0;
    current_frame_ = 1;
    cancelled_ = false;
    generation_++;
}

void TransitionClock::start(const std::shared_ptr<VespTransitionsVisuals> &visuals, VespTransitionsDirection direction,
                            int duration_msec, RepaintCallback repaint) {
    reset();
    // Tested before the visuals, so a clock with no frame rate accepts null visuals and simply
    // stays idle.
    if (desired_fps_ == 0)
        return;
    CHECK_OR_RETURN(visuals != NULL);

    visuals_ = visuals;
    repaint_ = std::move(repaint);
    motion_ = VespTransitionsMotion::create(direction, desired_fps_, duration_msec);
    effect_->start(visuals_, motion_);
    // Read after the effect has started, so its setup time does not count against the frame rate.
    time_started_ = time_source_();
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &TransitionClock::tick),
                                            static_cast<unsigned>(motion_->get_tick_msec()), FRAME_TIMER_PRIORITY);
}

bool TransitionClock::is_in_progress() const {
    // The last frame number means finished. With 10 frames in all, frames 1 to 9 are in progress;
    // the tick that advances to 10 keeps the timer, and the next one repaints, finds nothing in
    // progress and stops. Frame 10 is thus never painted by the effect, and the page draws its
    // final state instead.
    return !cancelled_ && motion_ && current_frame_ < motion_->get_total_frames();
}

void TransitionClock::call_repaint() {
    // A copy: the callback may start the next transition, which replaces it.
    if (RepaintCallback repaint = repaint_)
        repaint();
}

bool TransitionClock::is_fps_ok() {
    ORV_ASSERT_TEXT(time_started_ > 0, "time_started > 0");
    if (current_frame_ < FIRST_RATED_FRAME)
        return true;
    const int64_t elapsed = static_cast<int64_t>(time_source_() - time_started_);
    // No measurable time has passed, or the source stepped back: there is no rate to judge, and
    // the division below needs a positive divisor.
    if (elapsed <= 0)
        return true;
    // Frame 5 after 250 ms gives 5 * 1000 / 250 = 20 fps; after 600 ms it gives 8.33, cut to 8,
    // which fails a minimum of 10. Being an average, it lets earlier quick frames make up for a
    // slow one.
    current_fps_ = static_cast<int>(current_frame_ * 1000.0 / static_cast<double>(elapsed));
    if (current_fps_ >= min_fps_)
        return true;
    LOG_DEBUG("Transition rate of %dfps below minimum of %dfps (elapsed=%lf frames=%d)", current_fps_, min_fps_,
              static_cast<double>(elapsed), current_frame_);
    return false;
}

bool TransitionClock::tick() {
    // The page may drop its clock from the repaint callback: the clock stays until
    // this tick is over.
    std::shared_ptr<TransitionClock> self = shared_from_this();
    // Read before cancel() and call_repaint(), since both run the callback, which may call start()
    // or reset().
    const unsigned generation = generation_;

    if (!is_fps_ok()) {
        LOG_DEBUG("Cancelling transition: below minimum fps");
        cancel();
    }
    call_repaint();
    // Restarted from the callback: this timer is gone and the new transition has its own.
    if (generation != generation_)
        return false;
    if (!is_in_progress()) {
        timer_.disconnect();
        return false;
    }
    if (current_frame_ < motion_->get_total_frames()) {
        current_frame_++;
        // Comes after the repaint, so the frame just asked for is drawn with the effect's present
        // state and the new one waits for the next tick.
        effect_->advance(visuals_, motion_, current_frame_);
    }
    return true;
}

void TransitionClock::cancel() {
    // Set before the repaint below, so that a paint() made from the callback returns false and the
    // page draws itself without the effect. It stays set until the next start() or reset().
    cancelled_ = true;
    timer_.disconnect();
    if (effect_)
        effect_->cancel();
    call_repaint();
}

bool TransitionClock::paint(const Cairo::RefPtr<Cairo::Context> &ctx, int width, int height) {
    CHECK_OR_RETURN_VAL(ctx, false);
    // False tells the caller that nothing was drawn and that the picture is its own to paint.
    if (!is_in_progress())
        return false;

    paint_timer_->start();
    // Keeps the effect's changes to clip, source or transformation from reaching the caller's
    // later drawing.
    ctx->save();
    if (effect_->needs_clear_background()) {
        set_source_color_with_alpha(ctx, visuals_->get_bg_color(), 1.0);
        ctx->rectangle(0, 0, width, height);
        ctx->fill();
    }
    effect_->paint(visuals_, motion_, ctx, width, height, current_frame_);
    ctx->restore();
    paint_timer_->stop();
    return true;
}

bool TransitionClock::paint_drawable(const Glib::RefPtr<Gdk::Drawable> &drawable) {
    CHECK_OR_RETURN_VAL(drawable, false);
    int width = 0;
    int height = 0;
    drawable->get_size(width, height);
    return paint(drawable->create_cairo_context(), width, height);
}

// ---- the manager ----

void TransitionEffectsManager::init() {
    std::shared_ptr<TransitionEffectsManager> manager(new TransitionEffectsManager());
    manager->load_transitions();
    TransitionEffectsManager *raw = manager.get();
    // The lambda takes a plain pointer because a shared_ptr would let the signal keep the manager
    // alive, and the destructor that disconnects would not run. In turn, that disconnect is what
    // keeps the pointer from being used after the manager is gone.
    manager->activation_connection_ = PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [raw](const std::shared_ptr<VespPluggable> &, bool) { raw->load_transitions(); });
    manager_instance() = manager;
}

void TransitionEffectsManager::terminate() {
    // Gives up this one reference; a caller that still holds a pointer from get_instance() keeps
    // the manager, and its connection, alive.
    manager_instance().reset();
}

std::shared_ptr<TransitionEffectsManager> TransitionEffectsManager::get_instance() {
    ORV_ASSERT_TEXT(manager_instance() != nullptr, "instance != null");
    return manager_instance();
}

TransitionEffectsManager::TransitionEffectsManager() : null_descriptor_(NullTransitionDescriptor::create()) {}

TransitionEffectsManager::~TransitionEffectsManager() {
    activation_connection_.disconnect();
}

// Rebuilds the whole map on each activation signal, whichever pluggable changed. Existing clocks
// hold their own descriptor and effect, so clearing the map does not disturb them.
void TransitionEffectsManager::load_transitions() {
    effects_.clear();
    // Goes in first, so a plug-in that reports the same id is refused as a duplicate below.
    effects_[NullTransitionDescriptor::EFFECT_ID] = null_descriptor_;

    for (const std::shared_ptr<VespPluggable> &pluggable :
         plugins::get_pluggables_for_type(PluggableType::of<VespTransitionsDescriptor>(), nullptr, false)) {
        const int version =
            pluggable->get_pluggable_interface(VESP_TRANSITIONS_INTERFACE_VERSION, VESP_TRANSITIONS_INTERFACE_VERSION);
        if (version != VESP_TRANSITIONS_INTERFACE_VERSION) {
            std::optional<std::string> module_id = plugins::get_pluggable_module_id(pluggable);
            LOG_WARNING("Unable to load transitions plug-in %s: reported interface %d",
                        module_id ? module_id->c_str() : "(null)", version);
            continue;
        }
        const std::string id = pluggable->get_id();
        if (effects_.count(id) != 0) {
            LOG_WARNING("Multiple transitions loaded with same effect ID %s", id.c_str());
            continue;
        }
        effects_[id] = std::dynamic_pointer_cast<VespTransitionsDescriptor>(pluggable);
    }
}

std::set<std::string> TransitionEffectsManager::get_effect_ids() const {
    std::set<std::string> ids;
    for (const auto &[id, descriptor] : effects_)
        ids.insert(id);
    return ids;
}

std::vector<std::string> TransitionEffectsManager::get_effect_names(const NameComparator &comparator) const {
    auto less = [&comparator](const std::string &a, const std::string &b) {
        // The comparator also decides what counts as a duplicate: if it ignores case, "Fade" and
        // "fade" end up as one name in the result.
        return comparator ? comparator(a, b) < 0 : a < b;
    };
    std::set<std::string, decltype(less)> names(less);
    for (const auto &[id, descriptor] : effects_)
        names.insert(descriptor->get_pluggable_name());
    return std::vector<std::string>(names.begin(), names.end());
}

// Compares exactly, without the comparator of get_effect_names(), and returns the first match if
// effects share a name.
std::optional<std::string> TransitionEffectsManager::get_id_for_effect_name(const std::string &name) const {
    for (const auto &[id, descriptor] : effects_) {
        if (descriptor->get_pluggable_name() == name)
            return id;
    }
    return std::nullopt;
}

std::shared_ptr<VespTransitionsDescriptor>
TransitionEffectsManager::get_effect_descriptor(const std::string &effect_id) const {
    auto found = effects_.find(effect_id);
    return found == effects_.end() ? nullptr : found->second;
}

std::string TransitionEffectsManager::get_effect_name(const std::string &effect_id) const {
    std::shared_ptr<VespTransitionsDescriptor> descriptor = get_effect_descriptor(effect_id);
    // An unknown id yields "(None)" in brackets, unlike the null effect's own name, "None".
    return descriptor ? descriptor->get_pluggable_name() : std::string(_("(None)"));
}

std::shared_ptr<VespTransitionsDescriptor> TransitionEffectsManager::get_null_descriptor() const {
    return null_descriptor_;
}

std::shared_ptr<TransitionClock> TransitionEffectsManager::create_transition_clock(const std::string &effect_id) const {
    std::shared_ptr<VespTransitionsDescriptor> descriptor = get_effect_descriptor(effect_id);
    // Null for an id that is not loaded, for instance after its plug-in was disabled;
    // create_null_transition_clock() does not depend on the map.
    return descriptor ? TransitionClock::create(descriptor) : nullptr;
}

std::shared_ptr<TransitionClock> TransitionEffectsManager::create_null_transition_clock() const {
    return TransitionClock::create(null_descriptor_);
}
