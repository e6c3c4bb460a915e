// Coalescing of bursts of requests into one main-loop run, and a timer that
// collects the durations of a repeated operation for the log.
#pragma once

#include <glibmm/timer.h>
#include <glibmm/ustring.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Runs a named callback once on the main loop, at idle or after a delay, with never
// more than one run pending. Main thread only.
class OneShotScheduler : public std::enable_shared_from_this<OneShotScheduler> {
public:
    using Callback = std::function<void()>;

    static std::shared_ptr<OneShotScheduler> create(const std::string &name, Callback callback);
    ~OneShotScheduler();
    OneShotScheduler(const OneShotScheduler &) = delete;
    OneShotScheduler &operator=(const OneShotScheduler &) = delete;

    const std::string &get_name() const { return name_; }

    // At the main loop's default idle priority (200).
    void at_idle();
    // Does nothing while a run is pending (neither its priority nor its kind changes).
    void at_priority_idle(int priority);
    // At the main loop's default priority (0).
    void after_timeout(unsigned msec, bool reschedule);
    // While a run is pending: nothing, or with reschedule the pending run (idle or
    // time-out) is replaced by one after msec from now.
    void priority_after_timeout(int priority, unsigned msec, bool reschedule);
    void cancel();
    bool is_scheduled() const { return scheduled_.connected(); }

private:
    OneShotScheduler(std::string name, Callback callback);
    bool run();

    std::string name_;
    Callback callback_;
    // The pending main-loop source; its slot holds a reference to the scheduler.
    sigc::connection scheduled_;
};

// Count, total, shortest and longest duration of a repeated operation.
class OpTimer {
public:
    // The stopwatch starts running at once.
    static std::shared_ptr<OpTimer> create(const std::string &name);

    // Restarts the stopwatch at zero.
    void start();
    // Adds the time since the last start (or since creation) as one operation; the
    // stopwatch keeps running.
    void stop();
    std::string to_string() const;

private:
    explicit OpTimer(std::string name);

    std::string name_;
    Glib::Timer timer_;
    int64_t count_ = 0;
    double elapsed_ = 0.0;
    double shortest_;
    double longest_;
};
