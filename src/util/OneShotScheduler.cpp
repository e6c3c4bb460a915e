/*
 * Runs a callback once from the GLib main loop, when it is idle or after a delay, and separately
 * gathers statistics on timed operations. The scheduling methods store their pending run in
 * scheduled_, which cancel drops and run clears before it calls back. An OpTimer expects start
 * before each operation and stop after it; to_string sums up the results.
 */
#include "util/OneShotScheduler.h"

#include <glib.h>
#include <glibmm/main.h>

#include <cfloat>
#include <cinttypes>

OneShotScheduler::OneShotScheduler(std::string name, Callback callback)
    : name_(std::move(name)), callback_(std::move(callback)) {}

std::shared_ptr<OneShotScheduler> OneShotScheduler::create(const std::string &name, Callback callback) {
    return std::shared_ptr<OneShotScheduler>(new OneShotScheduler(name, std::move(callback)));
}

OneShotScheduler::~OneShotScheduler() {
    cancel();
}

void OneShotScheduler::at_idle() {
    at_priority_idle(G_PRIORITY_DEFAULT_IDLE);
}

void OneShotScheduler::at_priority_idle(int priority) {
    // A pending run stays as it is, even when the new request names another priority.
    if (is_scheduled())
        return;
    // The slot holds this reference, so a scheduler whose owners have let go lives on until its
    // run is over or cancelled.
    auto self = shared_from_this();
    scheduled_ = Glib::signal_idle().connect([self]() { return self->run(); }, priority);
}

void OneShotScheduler::after_timeout(unsigned msec, bool reschedule) {
    priority_after_timeout(G_PRIORITY_DEFAULT, msec, reschedule);
}

void OneShotScheduler::priority_after_timeout(int priority, unsigned msec, bool reschedule) {
    if (is_scheduled()) {
        // With 100 ms asked for at 0 and again at 80, the callback runs at 100 without reschedule
        // and at 180 with it.
        if (!reschedule)
            return;
        cancel();
    }
    auto self = shared_from_this();
    scheduled_ = Glib::signal_timeout().connect([self]() { return self->run(); }, msec, priority);
}

void OneShotScheduler::cancel() {
    if (scheduled_.connected())
        scheduled_.disconnect();
    scheduled_ = sigc::connection();
}

bool OneShotScheduler::run() {
    // Forgotten first, so that the callback may schedule the next run.
    scheduled_ = sigc::connection();
    if (callback_)
        callback_();
    // False makes GLib remove the source; true would repeat the run.
    return false;
}

OpTimer::OpTimer(std::string name) : name_(std::move(name)), shortest_(DBL_MAX), longest_(DBL_MIN) {
    timer_.start();
}

std::shared_ptr<OpTimer> OpTimer::create(const std::string &name) {
    return std::shared_ptr<OpTimer>(new OpTimer(name));
}

void OpTimer::start() {
    timer_.reset();
    timer_.start();
}

void OpTimer::stop() {
    // The timer is read but not halted, so a second stop without a start would count the same span
    // again.
    double seconds = timer_.elapsed();
    elapsed_ += seconds;
    if (seconds < shortest_)
        shortest_ = seconds;
    if (seconds > longest_)
        longest_ = seconds;
    count_++;
}

std::string OpTimer::to_string() const {
    // Keeps the average below from dividing by zero, and the starting extremes out of the text.
    // Operations of 2 and 4 seconds give a total of 6 and min/avg/max of 2/3/4.
    if (count_ <= 0)
        return name_ + ": no operations";
    gchar *text =
        g_strdup_printf("%s: count=%" PRId64 " elapsed=%.03lfs min/avg/max=%.03lf/%.03lf/%.03lf", name_.c_str(), count_,
                        elapsed_, shortest_, elapsed_ / static_cast<double>(count_), longest_);
    std::string result = text;
    g_free(text);
    return result;
}
