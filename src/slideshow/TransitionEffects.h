// Slideshow transitions from plug-ins: the process-wide list of usable effects
// (the built-in null effect, which draws nothing, and every enabled transitions
// pluggable) and the clock that runs one effect frame by frame on the main loop
// for a page. Main thread only.
#pragma once

#include <cairomm/context.h>
#include <gdkmm/drawable.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/TransitionsInterfaces.h"

class OpTimer;

// The built-in empty transition, whose id is also the default of the
// transition-effect setting.
class NullTransitionDescriptor : public VespTransitionsDescriptor {
public:
    static constexpr const char EFFECT_ID[] = "org.mivo.orvantello.transitions.null";

    static std::shared_ptr<NullTransitionDescriptor> create();

    // 0 whatever the range.
    int get_pluggable_interface(int lowest, int highest) const override;
    std::string get_id() const override;
    // The translated "None".
    std::string get_pluggable_name() const override;
    // The empty record.
    void get_info(VespPluggableInfo &info) const override;
    // A NullEffect; null (with a critical) without a host interface.
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) override;

private:
    NullTransitionDescriptor() = default;
};

// Draws nothing: its desired rate is 0, so a clock never runs it.
class NullEffect : public VespTransitionsEffect {
public:
    void get_fps(int &desired_fps, int &minimum_fps) override;
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    bool needs_clear_background() override;
    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
    void advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                 const std::shared_ptr<VespTransitionsMotion> &motion, int frame_number) override;
    void cancel() override;
};

// Runs one effect for a page: made for a descriptor (whose effect it owns), then
// started for each transition. The frame timer holds no reference on the clock:
// dropping the last reference stops it.
class TransitionClock : public std::enable_shared_from_this<TransitionClock> {
public:
    // Called whenever the page must paint again: on every tick and on a cancel.
    using RepaintCallback = std::function<void()>;
    // Milliseconds since the epoch.
    using TimeSource = std::function<uint64_t()>;

    // Null (with a critical) for a null descriptor.
    static std::shared_ptr<TransitionClock> create(const std::shared_ptr<VespTransitionsDescriptor> &descriptor);
    ~TransitionClock();
    TransitionClock(const TransitionClock &) = delete;
    TransitionClock &operator=(const TransitionClock &) = delete;

    // Where the rate check reads the time; now_ms() unless replaced.
    void set_time_source(TimeSource source);

    // Starts a transition from frame 1, ending any running one. With an effect
    // whose desired rate is 0 nothing runs and the callback is neither kept nor called.
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals, VespTransitionsDirection direction,
               int duration_msec, RepaintCallback repaint);
    // Not cancelled, started, and the current frame below the total.
    bool is_in_progress() const;
    // Whether the frame timer runs.
    bool is_ticking() const { return timer_.connected(); }
    void cancel();
    // Paints the current frame; false (drawing nothing) when no transition is in progress.
    bool paint(const Cairo::RefPtr<Cairo::Context> &ctx, int width, int height);
    // The same on a context for the whole drawable.
    bool paint_drawable(const Glib::RefPtr<Gdk::Drawable> &drawable);

private:
    explicit TransitionClock(const std::shared_ptr<VespTransitionsDescriptor> &descriptor);

    void reset();
    bool tick();
    bool is_fps_ok();
    void call_repaint();

    std::shared_ptr<VespTransitionsDescriptor> descriptor_;
    std::shared_ptr<VespTransitionsEffect> effect_;
    int desired_fps_ = 0;
    int min_fps_ = 0;
    int current_fps_ = 0;
    std::shared_ptr<OpTimer> paint_timer_;
    std::shared_ptr<VespTransitionsVisuals> visuals_;
    std::shared_ptr<VespTransitionsMotion> motion_;
    RepaintCallback repaint_;
    sigc::connection timer_;
    TimeSource time_source_;
    uint64_t time_started_ = 0;
    int current_frame_ = 0;
    bool cancelled_ = false;
    // Counts resets, so that a tick sees when its callback started another transition.
    unsigned generation_ = 0;
};

// Every usable effect by id. Made by the slideshow unit; rebuilt whenever a
// pluggable is enabled or disabled. Clocks already made keep their effect.
class TransitionEffectsManager {
public:
    // The settings domain of the transitions pluggables.
    static constexpr const char CONFIG_DOMAIN[] = "transitions";

    using NameComparator = std::function<int(const std::string &, const std::string &)>;

    static void init();
    static void terminate();
    // The manager; stops the program outside the slideshow unit's run.
    static std::shared_ptr<TransitionEffectsManager> get_instance();
    ~TransitionEffectsManager();
    TransitionEffectsManager(const TransitionEffectsManager &) = delete;
    TransitionEffectsManager &operator=(const TransitionEffectsManager &) = delete;

    std::set<std::string> get_effect_ids() const;
    // The display names of all effects, the null effect's among them, ordered by the
    // comparator (by bytes when none is given), each once.
    std::vector<std::string> get_effect_names(const NameComparator &comparator) const;
    // The id of an effect with exactly this display name, or null.
    std::optional<std::string> get_id_for_effect_name(const std::string &name) const;
    std::shared_ptr<VespTransitionsDescriptor> get_effect_descriptor(const std::string &effect_id) const;
    // The display name, or the translated "(None)" for an unknown id.
    std::string get_effect_name(const std::string &effect_id) const;
    std::shared_ptr<VespTransitionsDescriptor> get_null_descriptor() const;
    // Null for an unknown id (a plug-in removed or disabled since it was chosen).
    std::shared_ptr<TransitionClock> create_transition_clock(const std::string &effect_id) const;
    std::shared_ptr<TransitionClock> create_null_transition_clock() const;

private:
    TransitionEffectsManager();
    void load_transitions();

    std::unordered_map<std::string, std::shared_ptr<VespTransitionsDescriptor>> effects_;
    std::shared_ptr<NullTransitionDescriptor> null_descriptor_;
    sigc::connection activation_connection_;
};
