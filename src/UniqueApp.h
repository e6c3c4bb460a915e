// One library process per data folder: the lock file "orvantello.lock" in the data
// folder, and the single-instance messaging object. The messaging is local to the
// process: no other instance is ever reported and nothing is sent, but its handler
// fixes what the commands mean. Main thread only.
#pragma once

#include <glib-object.h>
#include <sigc++/signal.h>

#include <memory>
#include <string>

enum class UniqueResponse { OK = 0, PASSTHROUGH = 1 };
enum class UniqueCommand { ACTIVATE = 0 };
enum class OrvantelloCommand { MOUNTED_CAMERA = 1 };

namespace unique_response {
// Registered as "UniqueResponse" (nicks "ok", "passthrough").
GType get_type();
} // namespace unique_response
namespace unique_command {
// Registered as "UniqueCommand" (nick "activate").
GType get_type();
} // namespace unique_command
namespace orvantello_command {
// Registered as "OrvantelloCommand" (nick "mounted-camera").
GType get_type();
} // namespace orvantello_command

class UniqueMessageData {
public:
    static std::shared_ptr<UniqueMessageData> create();
    // A copy of the whole text; the length is not used.
    void set_text(const std::string &text, long length = -1);
    std::string get_text() const { return text_; }

private:
    UniqueMessageData() = default;
    std::string text_;
};

class UniqueApp {
public:
    static std::shared_ptr<UniqueApp> create(const std::string &name);

    // Nothing is stored.
    void add_command(const std::string &name, int command_id);
    // Nothing is sent.
    void send_message(int command_id, const std::shared_ptr<UniqueMessageData> &data);
    // Always false: no other instance is known.
    bool get_is_running() const { return is_running_; }

    sigc::signal<UniqueResponse(int, const std::shared_ptr<UniqueMessageData> &, unsigned)> &signal_message_received() {
        return message_received_;
    }

private:
    UniqueApp() = default;
    bool is_running_ = false;
    sigc::signal<UniqueResponse(int, const std::shared_ptr<UniqueMessageData> &, unsigned)> message_received_;
};

// The library mode's handler of message-received: ACTIVATE presents the library
// window, MOUNTED_CAMERA hands the text to it as a camera mount; both answer OK,
// any other command PASSTHROUGH.
UniqueResponse on_orvantello_message(int command, const std::shared_ptr<UniqueMessageData> &data, unsigned time);

namespace instance_lock {

enum class Result {
    // This process holds the lock; the file holds its id.
    LOCKED,
    // The lock file could not be opened: start-up goes on without a lock.
    NO_LOCK_FILE,
    // Another process holds the lock, or the file system refuses locks.
    HELD_ELSEWHERE,
};

// Opens (creating it 0600) the lock file in the data folder and takes an exclusive
// lock without waiting; with the lock, the file is truncated and given the process
// id and a line feed. The descriptor stays open, and the lock held, until the
// process ends.
Result take();

} // namespace instance_lock
