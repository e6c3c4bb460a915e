/*
 * Registers the command and response enums with GObject, supplies a messaging object that stays
 * within the process, and takes the lock that marks a data folder as in use. Commands are
 * interpreted by on_orvantello_message(), which forwards them to the library window. The lock
 * works independently of the messaging.
 */
#include "UniqueApp.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "AppDirs.h"
#include "Debug.h"
#include "library/LibraryWindow.h"

static constexpr const char LOG_PREFIX[] = "UniqueApp";

namespace {

GType register_enum(const char *name, const GEnumValue *values) {
    // Registered once per type name and kept for the life of the process.
    GType type = g_type_from_name(name);
    // GObject keeps a pointer to the values instead of copying them, so callers must pass static
    // arrays, closed by an entry with null names.
    return type ? type : g_enum_register_static(name, values);
}

} // namespace

GType unique_response::get_type() {
    static const GEnumValue values[] = {
        {0, "UNIQUE_RESPONSE_OK", "ok"}, {1, "UNIQUE_RESPONSE_PASSTHROUGH", "passthrough"}, {0, nullptr, nullptr}};
    static GType type = register_enum("UniqueResponse", values);
    return type;
}

GType unique_command::get_type() {
    static const GEnumValue values[] = {{0, "UNIQUE_COMMAND_ACTIVATE", "activate"}, {0, nullptr, nullptr}};
    static GType type = register_enum("UniqueCommand", values);
    return type;
}

GType orvantello_command::get_type() {
    static const GEnumValue values[] = {{1, "ORVANTELLO_COMMAND_MOUNTED_CAMERA", "mounted-camera"},
                                        {0, nullptr, nullptr}};
    static GType type = register_enum("OrvantelloCommand", values);
    return type;
}

std::shared_ptr<UniqueMessageData> UniqueMessageData::create() {
    return std::shared_ptr<UniqueMessageData>(new UniqueMessageData());
}

void UniqueMessageData::set_text(const std::string &text, long) {
    text_ = text;
}

std::shared_ptr<UniqueApp> UniqueApp::create(const std::string &) {
    return std::shared_ptr<UniqueApp>(new UniqueApp());
}

void UniqueApp::add_command(const std::string &, int) {}

void UniqueApp::send_message(int, const std::shared_ptr<UniqueMessageData> &) {}

UniqueResponse on_orvantello_message(int command, const std::shared_ptr<UniqueMessageData> &data, unsigned time) {
    LibraryWindow *window = LibraryWindow::get_app();
    // Both enums share one number range, 0 for ACTIVATE and 1 for MOUNTED_CAMERA, so a new command
    // needs a value unused in either. A known command answers OK even when there is no window to
    // act on it.
    switch (command) {
    case static_cast<int>(UniqueCommand::ACTIVATE):
        if (window)
            window->present(time);
        return UniqueResponse::OK;
    case static_cast<int>(OrvantelloCommand::MOUNTED_CAMERA):
        if (window)
            window->mounted_camera_shell_notification(data ? data->get_text() : std::string(), false);
        return UniqueResponse::OK;
    default:
        return UniqueResponse::PASSTHROUGH;
    }
}

namespace instance_lock {

Result take() {
    const std::string path = AppDirs::get_data_dir()->get_child("orvantello.lock")->get_path();
    // Not handed to the programs the process starts, so that the lock ends with it.
    const int fd = g_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::NO_LOCK_FILE;
    // The lock belongs to this one opening of the file, so a second take() in the same process
    // also gets HELD_ELSEWHERE after a first success.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Result::HELD_ELSEWHERE;
    }
    char text[32];
    const int length = snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
    // Done only with the lock held, so a losing process never erases the holder's id. Without the
    // truncation, writing "99" and a line feed over "12345" would leave the digits 45 behind.
    if (ftruncate(fd, 0) == 0) {
        // The id is a courtesy for the user; the lock is what counts.
        [[maybe_unused]] const ssize_t written = write(fd, text, static_cast<size_t>(length));
    }
    // The descriptor stays open for the life of the process.
    return Result::LOCKED;
}

} // namespace instance_lock
