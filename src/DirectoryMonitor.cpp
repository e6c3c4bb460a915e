#include "DirectoryMonitor.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "Debug.h"
#include "threads/HandOver.h"
#include "util/File.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "DirectoryMonitor";

namespace {

std::string path_of(const Glib::RefPtr<Gio::File> &file) {
    return file ? file->get_path() : std::string("(null)");
}

// The enumeration name of a value of a registered GLib enumeration type.
std::string enum_name(GType type, int value) {
    auto *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
    GEnumValue *found = g_enum_get_value(klass, value);
    std::string name = found ? found->value_name : std::to_string(value);
    g_type_class_unref(klass);
    return name;
}

uint64_t modified_seconds(const Glib::RefPtr<Gio::FileInfo> &info) {
    return g_file_info_get_attribute_uint64(info->gobj(), G_FILE_ATTRIBUTE_TIME_MODIFIED);
}

void idle_then(std::function<void()> next) {
    Glib::signal_idle().connect_once(std::move(next), DirectoryMonitor::DEFAULT_PRIORITY);
}

// One counter for the queue positions of every monitor (trace texts only).
std::atomic<uint64_t> queue_position{0};

// The context in which the GIO monitors of every directory monitor run.
//
// GIO attaches the event source of a directory monitor to the thread-default
// context of its creation. Left in the main context, a tree of a thousand folders
// adds a thousand sources that every main-loop turn prepares and checks, and
// discovery takes one turn per file. So the monitors are made in a context of
// their own, and one source of the main context runs that context when it is woken
// (GIO wakes it from its own thread when an event comes in) or when its next
// deadline (a held-back change) is due. Events are still handled on the main loop,
// at the priority GIO gives its monitors, in the order they arrive.
class WatchContext {
public:
    static WatchContext &get() {
        static WatchContext *instance = new WatchContext();
        return *instance;
    }

    Glib::RefPtr<Gio::FileMonitor> monitor_directory(const Glib::RefPtr<Gio::File> &dir) {
        g_main_context_push_thread_default(inner_);
        Glib::RefPtr<Gio::FileMonitor> monitor;
        try {
            monitor = dir->monitor_directory(Gio::FILE_MONITOR_SEND_MOVED);
        } catch (...) {
            g_main_context_pop_thread_default(inner_);
            throw;
        }
        g_main_context_pop_thread_default(inner_);
        return monitor;
    }

private:
    struct Source {
        GSource base;
        WatchContext *owner;
        GPollFD wake;
    };

    WatchContext() : inner_(g_main_context_new()) {
        static GSourceFuncs funcs = {nullptr, &WatchContext::check, &WatchContext::dispatch, nullptr, nullptr, nullptr};
        auto *source = reinterpret_cast<Source *>(g_source_new(&funcs, sizeof(Source)));
        source->owner = this;
        // The first record the inner context asks to poll is its wake-up.
        source->wake = {};
        run_once(nullptr);
        source->wake = polls_.at(0);
        source->wake.revents = 0;
        g_source_add_poll(&source->base, &source->wake);
        g_source_set_priority(&source->base, G_PRIORITY_DEFAULT);
        g_source_set_static_name(&source->base, "DirectoryMonitor watches");
        g_source_attach(&source->base, g_main_context_default());
        g_source_unref(&source->base);
    }

    static gboolean check(GSource *source) { return (reinterpret_cast<Source *>(source)->wake.revents & G_IO_IN) != 0; }

    static gboolean dispatch(GSource *source, GSourceFunc, gpointer) {
        auto *self = reinterpret_cast<Source *>(source);
        ORV_GUARDED_VOID(self->owner->run_once(source););
        return G_SOURCE_CONTINUE;
    }

    // One turn of the inner context without waiting; then the outer source is due
    // again at the inner context's next deadline (at once after a dispatch, so that
    // the next turn learns the deadlines the dispatched sources set).
    void run_once(GSource *outer) {
        if (!g_main_context_acquire(inner_))
            return;
        gint priority = 0;
        g_main_context_prepare(inner_, &priority);
        gint timeout = -1;
        int count = 0;
        while ((count = g_main_context_query(inner_, priority, &timeout, polls_.data(),
                                             static_cast<gint>(polls_.size()))) > static_cast<int>(polls_.size()))
            polls_.resize(static_cast<size_t>(count));
        if (count > 0)
            g_poll(polls_.data(), static_cast<guint>(count), 0);
        const bool ready = g_main_context_check(inner_, priority, polls_.data(), count);
        if (ready)
            g_main_context_dispatch(inner_);
        g_main_context_release(inner_);
        if (!outer)
            return;
        if (ready || timeout == 0)
            g_source_set_ready_time(outer, 0);
        else if (timeout < 0)
            g_source_set_ready_time(outer, -1);
        else
            g_source_set_ready_time(outer, g_source_get_time(outer) + static_cast<gint64>(timeout) * 1000);
    }

    GMainContext *inner_;
    std::vector<GPollFD> polls_ = std::vector<GPollFD>(4);
};

} // namespace

// ---- DirectoryMonitorFileInfoMap ----

DirectoryMonitorFileInfoMap::BackingKey
DirectoryMonitorFileInfoMap::backing_key(const Glib::RefPtr<Gio::FileInfo> &info) {
    return BackingKey{static_cast<uint64_t>(info->get_size()), modified_seconds(info)};
}

std::string DirectoryMonitorFileInfoMap::folder_key(const Glib::RefPtr<Gio::File> &dir) {
    const char *path = g_file_peek_path(dir->gobj());
    return path ? std::string(path) : dir->get_uri();
}

std::optional<std::string> DirectoryMonitorFileInfoMap::parent_key(const Glib::RefPtr<Gio::File> &file) {
    // Local paths have no trailing separator and no empty parts, so the folder's
    // path is everything before the last one; "/" has no folder.
    if (const char *path = g_file_peek_path(file->gobj())) {
        const char *slash = strrchr(path, G_DIR_SEPARATOR);
        if (!slash || (slash == path && slash[1] == '\0'))
            return std::nullopt;
        return std::string(path, slash == path ? 1 : slash - path);
    }
    Glib::RefPtr<Gio::File> parent = file->get_parent();
    if (!parent)
        return std::nullopt;
    return folder_key(parent);
}

void DirectoryMonitorFileInfoMap::erase_info(const Glib::RefPtr<Gio::File> &file) {
    auto it = info_map_.find(file);
    if (it == info_map_.end())
        return;
    auto backing = by_backing_.find(backing_key(it->second));
    if (backing != by_backing_.end()) {
        backing->second.erase(it->first);
        if (backing->second.empty())
            by_backing_.erase(backing);
    }
    if (std::optional<std::string> parent = parent_key(it->first)) {
        auto siblings = by_parent_.find(*parent);
        if (siblings != by_parent_.end()) {
            siblings->second.erase(it->first);
            if (siblings->second.empty())
                by_parent_.erase(siblings);
        }
    }
    info_map_.erase(it);
}

std::optional<DirectoryMonitorFileInfoMap::Normalized>
DirectoryMonitorFileInfoMap::normalize_file(const Glib::RefPtr<Gio::File> &file,
                                            const Glib::RefPtr<Gio::FileInfo> &info) const {
    Glib::RefPtr<Gio::FileInfo> use = info ? info : get_info(file);
    if (!use)
        return std::nullopt;
    std::optional<std::string> id = get_file_info_id(use);
    if (!id)
        return std::nullopt;
    auto known = id_map_.find(*id);
    return Normalized{known != id_map_.end() ? known->second : file, *id};
}

bool DirectoryMonitorFileInfoMap::update(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN_VAL(file && info, false);
    erase_info(file);
    std::optional<std::string> id = get_file_info_id(info);
    if (!id)
        return false;
    // With its id taken out of the id map first, the information normalises to
    // the file itself, which was just taken out of the information map: store the
    // file under both.
    info_map_.emplace(file, info);
    by_backing_[backing_key(info)].insert(file);
    if (std::optional<std::string> parent = parent_key(file))
        by_parent_[std::move(*parent)].insert(file);
    id_map_.insert_or_assign(std::move(*id), file);
    return true;
}

bool DirectoryMonitorFileInfoMap::remove(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) {
    std::optional<Normalized> normalized = normalize_file(file, info);
    if (!normalized)
        return false;
    erase_info(normalized->file);
    id_map_.erase(normalized->id);
    return true;
}

std::optional<std::string> DirectoryMonitorFileInfoMap::get_id(const Glib::RefPtr<Gio::File> &file,
                                                               const Glib::RefPtr<Gio::FileInfo> &info) const {
    if (info)
        return get_file_info_id(info);
    std::optional<Normalized> normalized = normalize_file(file, info);
    if (!normalized)
        return std::nullopt;
    return normalized->id;
}

Glib::RefPtr<Gio::FileInfo> DirectoryMonitorFileInfoMap::get_info(const Glib::RefPtr<Gio::File> &file) const {
    auto it = info_map_.find(file);
    return it != info_map_.end() ? it->second : Glib::RefPtr<Gio::FileInfo>();
}

bool DirectoryMonitorFileInfoMap::contains(const Glib::RefPtr<Gio::File> &file,
                                           const Glib::RefPtr<Gio::FileInfo> &info) const {
    std::optional<Normalized> normalized = normalize_file(file, info);
    return normalized && id_map_.count(normalized->id) != 0;
}

int DirectoryMonitorFileInfoMap::get_children(const Glib::RefPtr<Gio::File> &dir, FileList &files,
                                              FileList &dirs) const {
    int count = 0;
    auto children = by_parent_.find(folder_key(dir));
    if (children == by_parent_.end())
        return 0;
    for (const Glib::RefPtr<Gio::File> &file : children->second) {
        switch (DirectoryMonitor::get_ftype(info_map_.at(file))) {
        case DirectoryMonitor::FType::REGULAR:
            files.push_back(file);
            count++;
            break;
        case DirectoryMonitor::FType::DIRECTORY:
            dirs.push_back(file);
            count++;
            break;
        case DirectoryMonitor::FType::UNSUPPORTED:
            break;
        }
    }
    return count;
}

Glib::RefPtr<Gio::File> DirectoryMonitorFileInfoMap::find_match(const Glib::RefPtr<Gio::FileInfo> &info) const {
    CHECK_OR_RETURN_VAL(info, Glib::RefPtr<Gio::File>());
    std::optional<std::string> id = get_file_info_id(info);
    if (!id)
        return {};
    // A known file with that id is the file itself, whatever others share its
    // size and second.
    auto by_id = id_map_.find(*id);
    if (by_id != id_map_.end() && info_map_.count(by_id->second) != 0)
        return by_id->second;
    auto backing = by_backing_.find(backing_key(info));
    if (backing == by_backing_.end() || backing->second.empty())
        return {};
    return *backing->second.begin();
}

FileSet DirectoryMonitorFileInfoMap::get_all() const {
    FileSet all;
    all.reserve(info_map_.size());
    for (const auto &entry : info_map_)
        all.insert(entry.first);
    return all;
}

// ---- DirectoryMonitor ----

struct DirectoryMonitor::QueueElement {
    Glib::RefPtr<Gio::File> file;
    Glib::RefPtr<Gio::File> other_file;
    GFileMonitorEvent event;
    uint64_t position;
    uint64_t time_created_msec;
    Glib::RefPtr<Gio::FileInfo> info;
    std::optional<Glib::Error> err;
    bool completed = false;

    QueueElement(Glib::RefPtr<Gio::File> file_, Glib::RefPtr<Gio::File> other_file_, GFileMonitorEvent event_)
        : file(std::move(file_)), other_file(std::move(other_file_)), event(event_), position(queue_position++),
          time_created_msec(now_ms()) {}

    std::string to_string() const {
        std::string text("[");
        text.append(std::to_string(position)).append("] ");
        text.append(enum_name(G_TYPE_FILE_MONITOR_EVENT, event)).append(" ").append(path_of(file));
        if (other_file)
            text.append(" -> ").append(path_of(other_file));
        return text;
    }
};

std::shared_ptr<DirectoryMonitor> DirectoryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                           bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<DirectoryMonitor>(new DirectoryMonitor(root, recurse, monitoring));
}

DirectoryMonitor::DirectoryMonitor(Glib::RefPtr<Gio::File> root, bool recurse, bool monitoring)
    : root_(std::move(root)), recurse_(recurse), monitoring_(monitoring), cancellable_(Gio::Cancellable::create()) {}

DirectoryMonitor::~DirectoryMonitor() {
    for (auto &[id, watch] : file_monitors_) {
        watch.connection.disconnect();
        watch.monitor->cancel();
    }
}

DirectoryMonitor::FType DirectoryMonitor::get_ftype(const Glib::RefPtr<Gio::FileInfo> &info) {
    Gio::FileType type = info->get_file_type();
    switch (type) {
    case Gio::FILE_TYPE_REGULAR:
        return FType::REGULAR;
    case Gio::FILE_TYPE_DIRECTORY:
        return FType::DIRECTORY;
    default:
        mdbg("query_ftype: Unknown file type " + enum_name(G_TYPE_FILE_TYPE, type));
        return FType::UNSUPPORTED;
    }
}

bool DirectoryMonitor::is_file_symlink_supported(const Glib::RefPtr<Gio::FileInfo> &info) {
    return !info->is_symlink() || get_ftype(info) == FType::DIRECTORY;
}

bool DirectoryMonitor::is_in_root(const Glib::RefPtr<Gio::File> &file) const {
    return file && file->has_prefix(root_);
}

Glib::RefPtr<Gio::FileInfo> DirectoryMonitor::get_file_info(const Glib::RefPtr<Gio::File> &file) const {
    return files_.get_info(file);
}

FileSet DirectoryMonitor::get_files() const {
    return files_.get_all();
}

bool DirectoryMonitor::is_watched(const Glib::RefPtr<Gio::File> &dir) const {
    std::optional<std::string> id = files_.get_id(dir);
    return id && file_monitors_.count(*id) != 0;
}

Glib::RefPtr<Gio::FileInfo> DirectoryMonitor::query_file_info(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, Glib::RefPtr<Gio::FileInfo>());
    if (Glib::RefPtr<Gio::FileInfo> known = files_.get_info(file))
        return known;
    Glib::RefPtr<Gio::FileInfo> info;
    try {
        info = file->query_info(cancellable_, G_FILE_ATTRIBUTE_ID_FILE, Gio::FILE_QUERY_INFO_NONE);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to query file ID of %s: %s", path_of(file).c_str(), err.what().c_str());
        return {};
    }
    std::optional<std::string> id = get_file_info_id(info);
    if (!id || !is_file_symlink_supported(info))
        return {};
    std::optional<DirectoryMonitorFileInfoMap::Normalized> normalized = files_.normalize_file(file, info);
    if (!normalized || !files_.contains(normalized->file, info))
        return {};
    return files_.get_info(normalized->file);
}

// ---- notifications ----

void DirectoryMonitor::notify_root_deleted(const Glib::RefPtr<Gio::File> &root) {
    mdbg("root deleted");
    root_deleted_.emit(root);
}

void DirectoryMonitor::notify_root_moved(const Glib::RefPtr<Gio::File> &old_root,
                                         const Glib::RefPtr<Gio::File> &new_root,
                                         const Glib::RefPtr<Gio::FileInfo> &new_root_info) {
    mdbg("root moved");
    root_moved_.emit(old_root, new_root, new_root_info);
}

void DirectoryMonitor::notify_discovery_started() {
    mdbg("discovery started");
    discovery_started_.emit();
}

void DirectoryMonitor::internal_notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                       const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(file, info));
    notify_file_discovered(file, info);
}

void DirectoryMonitor::notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                              const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("file discovered");
    file_discovered_.emit(file, info);
}

void DirectoryMonitor::internal_notify_directory_discovered(const Glib::RefPtr<Gio::File> &dir,
                                                            const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(dir, info));
    notify_directory_discovered(dir, info);
}

void DirectoryMonitor::notify_directory_discovered(const Glib::RefPtr<Gio::File> &dir,
                                                   const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("directory discovered");
    directory_discovered_.emit(dir, info);
}

void DirectoryMonitor::notify_discovery_failed(const std::string &reason) {
    LOG_WARNING("discovery failed: %s", reason.c_str());
    discovery_failed_.emit(reason);
}

void DirectoryMonitor::notify_discovery_completed() {
    mdbg("discovery completed");
    discovery_completed_.emit();
}

void DirectoryMonitor::notify_file_created(const Glib::RefPtr<Gio::File> &file,
                                           const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("file created");
    file_created_.emit(file, info);
}

void DirectoryMonitor::notify_file_moved(const Glib::RefPtr<Gio::File> &old_file,
                                         const Glib::RefPtr<Gio::File> &new_file,
                                         const Glib::RefPtr<Gio::FileInfo> &new_info) {
    mdbg("file moved");
    file_moved_.emit(old_file, new_file, new_info);
}

void DirectoryMonitor::notify_file_altered(const Glib::RefPtr<Gio::File> &file) {
    mdbg("file altered");
    file_altered_.emit(file);
}

void DirectoryMonitor::notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                        const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("file alteration completed");
    file_alteration_completed_.emit(file, info);
}

void DirectoryMonitor::notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) {
    mdbg("file attributes altered");
    file_attributes_altered_.emit(file);
}

void DirectoryMonitor::notify_file_deleted(const Glib::RefPtr<Gio::File> &file) {
    mdbg("file deleted");
    file_deleted_.emit(file);
}

void DirectoryMonitor::notify_directory_created(const Glib::RefPtr<Gio::File> &dir,
                                                const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("directory created");
    directory_created_.emit(dir, info);
}

void DirectoryMonitor::notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir,
                                              const Glib::RefPtr<Gio::File> &new_dir,
                                              const Glib::RefPtr<Gio::FileInfo> &new_info) {
    mdbg("directory moved");
    directory_moved_.emit(old_dir, new_dir, new_info);
    if (file_equal(old_dir, root_))
        internal_notify_root_moved(old_dir, new_dir, new_info);
}

void DirectoryMonitor::notify_directory_altered(const Glib::RefPtr<Gio::File> &dir) {
    mdbg("directory altered");
    directory_altered_.emit(dir);
}

void DirectoryMonitor::notify_directory_alteration_completed(const Glib::RefPtr<Gio::File> &dir,
                                                             const Glib::RefPtr<Gio::FileInfo> &info) {
    mdbg("directory alteration completed");
    directory_alteration_completed_.emit(dir, info);
}

void DirectoryMonitor::notify_directory_attributes_altered(const Glib::RefPtr<Gio::File> &dir) {
    mdbg("directory attributes altered");
    directory_attributes_altered_.emit(dir);
}

void DirectoryMonitor::notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir) {
    mdbg("directory deleted");
    directory_deleted_.emit(dir);
    if (file_equal(dir, root_))
        notify_root_deleted(dir);
}

void DirectoryMonitor::notify_closed() {
    mdbg("closed");
    closed_.emit();
}

void DirectoryMonitor::close() {
    cancellable_->cancel();
    for (auto &[id, watch] : file_monitors_) {
        watch.connection.disconnect();
        watch.monitor->cancel();
    }
    file_monitors_.clear();
    notify_closed();
}

// ---- internal notifications ----

void DirectoryMonitor::internal_notify_file_created(const Glib::RefPtr<Gio::File> &file,
                                                    const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(file, info));
    notify_file_created(file, info);
}

void DirectoryMonitor::internal_notify_file_moved(const Glib::RefPtr<Gio::File> &old_file,
                                                  const Glib::RefPtr<Gio::File> &new_file,
                                                  const Glib::RefPtr<Gio::FileInfo> &new_info) {
    files_.remove(old_file);
    ORV_ASSERT(files_.update(new_file, new_info));
    notify_file_moved(old_file, new_file, new_info);
}

void DirectoryMonitor::internal_notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                                 const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(file, info));
    notify_file_alteration_completed(file, info);
}

void DirectoryMonitor::internal_notify_directory_alteration_completed(const Glib::RefPtr<Gio::File> &dir,
                                                                      const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(dir, info));
    notify_directory_alteration_completed(dir, info);
}

void DirectoryMonitor::internal_notify_file_deleted(const Glib::RefPtr<Gio::File> &file) {
    ORV_ASSERT(files_.remove(file));
    notify_file_deleted(file);
}

void DirectoryMonitor::internal_notify_directory_created(const Glib::RefPtr<Gio::File> &dir,
                                                         const Glib::RefPtr<Gio::FileInfo> &info) {
    ORV_ASSERT(files_.update(dir, info));
    notify_directory_created(dir, info);
}

void DirectoryMonitor::internal_notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir) {
    // A folder that moves away is reported by its parent's monitor and by its own;
    // the second report must not start a second walk over the same known files.
    if (deleting_.count(dir) != 0) {
        mdbg("deletion of " + path_of(dir) + " already under way");
        return;
    }
    if (moving_.count(dir) != 0) {
        mdbg(path_of(dir) + " is being moved, not deleted");
        return;
    }
    Glib::RefPtr<Gio::FileInfo> info = files_.get_info(dir);
    ORV_ASSERT(info);
    remove_monitor(dir, info);
    // The folders below go too, at once: their GIO monitors follow the moved or
    // freed inodes, and a stored monitor would keep a new folder that reuses one
    // of those ids from ever being watched.
    FileList files, below;
    files_.get_children(dir, files, below);
    for (size_t next = 0; next < below.size(); next++) {
        const Glib::RefPtr<Gio::File> folder = below[next];
        files.clear();
        files_.get_children(folder, files, below);
    }
    for (const Glib::RefPtr<Gio::File> &known : below)
        remove_monitor(known, files_.get_info(known));
    deleting_.insert(dir);
    std::shared_ptr<DirectoryMonitor> self = shared_from_this();
    async_notify_directory_deleted(dir, [self, dir] { self->deleting_.erase(dir); });
}

void DirectoryMonitor::async_notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir, std::function<void()> done) {
    struct Walk {
        std::shared_ptr<DirectoryMonitor> self;
        Glib::RefPtr<Gio::File> dir;
        FileList files, dirs;
        size_t next_dir = 0, next_file = 0;
        std::function<void()> done;
    };
    auto walk = std::make_shared<Walk>();
    walk->self = shared_from_this();
    walk->dir = dir;
    walk->done = std::move(done);
    files_.get_children(dir, walk->files, walk->dirs);

    auto step = std::make_shared<std::function<void()>>();
    *step = [walk, weak_step = std::weak_ptr<std::function<void()>>(step)]() {
        std::shared_ptr<std::function<void()>> next = weak_step.lock();
        DirectoryMonitor &self = *walk->self;
        if (walk->next_dir < walk->dirs.size()) {
            self.async_notify_directory_deleted(walk->dirs[walk->next_dir++], [next] { (*next)(); });
            return;
        }
        if (walk->next_file < walk->files.size()) {
            const Glib::RefPtr<Gio::File> &file = walk->files[walk->next_file++];
            self.files_.remove(file);
            self.notify_file_deleted(file);
            idle_then([next] { (*next)(); });
            return;
        }
        self.files_.remove(walk->dir);
        self.notify_directory_deleted(walk->dir);
        walk->done();
    };
    // The step owns itself through the callbacks it hands on, until the walk ends.
    std::function<void()> first = [step] { (*step)(); };
    first();
}

void DirectoryMonitor::internal_notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir,
                                                       const Glib::RefPtr<Gio::FileInfo> &old_info,
                                                       const Glib::RefPtr<Gio::File> &new_dir,
                                                       const Glib::RefPtr<Gio::FileInfo> &new_info) {
    // The moved folder's own monitor reports it gone, half a second later, while
    // the walk below may still be handing on its files one by one: that report
    // must not start a deletion walk over the files that moved.
    moving_.insert(old_dir);
    std::shared_ptr<DirectoryMonitor> self = shared_from_this();
    async_internal_notify_directory_moved(old_dir, old_info, new_dir, new_info,
                                          [self, old_dir] { self->moving_.erase(old_dir); });
}

void DirectoryMonitor::async_internal_notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir,
                                                             const Glib::RefPtr<Gio::FileInfo> &old_info,
                                                             const Glib::RefPtr<Gio::File> &new_dir,
                                                             const Glib::RefPtr<Gio::FileInfo> &new_info,
                                                             std::function<void()> done) {
    struct Walk {
        std::shared_ptr<DirectoryMonitor> self;
        Glib::RefPtr<Gio::File> old_dir, new_dir;
        Glib::RefPtr<Gio::FileInfo> old_info, new_info;
        FileList files, dirs;
        size_t next_dir = 0, next_file = 0;
        std::function<void()> done;
    };
    auto walk = std::make_shared<Walk>();
    walk->self = shared_from_this();
    walk->old_dir = old_dir;
    walk->new_dir = new_dir;
    walk->old_info = old_info;
    walk->new_info = new_info;
    walk->done = std::move(done);
    files_.get_children(old_dir, walk->files, walk->dirs);

    auto step = std::make_shared<std::function<void()>>();
    *step = [walk, weak_step = std::weak_ptr<std::function<void()>>(step)]() {
        std::shared_ptr<std::function<void()>> next = weak_step.lock();
        DirectoryMonitor &self = *walk->self;
        while (walk->next_dir < walk->dirs.size()) {
            const Glib::RefPtr<Gio::File> &child = walk->dirs[walk->next_dir++];
            Glib::RefPtr<Gio::FileInfo> child_info = self.files_.get_info(child);
            if (!child_info) {
                LOG_WARNING("Unable to retrieve directory-moved info for %s", path_of(child).c_str());
                continue;
            }
            self.async_internal_notify_directory_moved(
                child, child_info, walk->new_dir->get_child(child->get_basename()), child_info, [next] { (*next)(); });
            return;
        }
        while (walk->next_file < walk->files.size()) {
            const Glib::RefPtr<Gio::File> &child = walk->files[walk->next_file++];
            Glib::RefPtr<Gio::FileInfo> child_info = self.files_.get_info(child);
            if (!child_info) {
                LOG_WARNING("Unable to retrieve directory-moved info for %s", path_of(child).c_str());
                continue;
            }
            self.internal_notify_file_moved(child, walk->new_dir->get_child(child->get_basename()), child_info);
            idle_then([next] { (*next)(); });
            return;
        }
        self.files_.remove(walk->old_dir);
        ORV_ASSERT(self.files_.update(walk->new_dir, walk->new_info));
        self.remove_monitor(walk->old_dir, walk->old_info);
        self.add_monitor(walk->new_dir, walk->new_info);
        self.notify_directory_moved(walk->old_dir, walk->new_dir, walk->new_info);
        walk->done();
    };
    std::function<void()> first = [step] { (*step)(); };
    first();
}

void DirectoryMonitor::internal_notify_root_moved(const Glib::RefPtr<Gio::File> &old_root,
                                                  const Glib::RefPtr<Gio::File> &new_root,
                                                  const Glib::RefPtr<Gio::FileInfo> &new_root_info) {
    // The walk of the move has recorded the new root already; the old one is gone.
    files_.remove(old_root);
    ORV_ASSERT(files_.update(new_root, new_root_info));
    root_ = new_root;
    notify_root_moved(old_root, new_root, new_root_info);
}

// ---- discovery ----

namespace {

// The entries of one folder, read in a worker thread, and the folder's
// modification time taken before the reading. The time tells a later change
// only when it lies clearly before the reading: file systems stamp with a coarse
// clock (a tick of a few milliseconds, or whole seconds where no nanoseconds
// are kept, two on FAT), so a change within the same tick may leave it as it was.
struct Listing : std::vector<GFileInfo *> {
    bool stamped = false;
    struct timespec modified {};
};

constexpr int64_t SETTLED_NSEC = 100 * 1000 * 1000;
constexpr int64_t SETTLED_WHOLE_SECONDS_NSEC = 3 * 1000 * 1000 * 1000LL;

int64_t nanoseconds(const struct timespec &time) {
    return static_cast<int64_t>(time.tv_sec) * 1000 * 1000 * 1000 + time.tv_nsec;
}

// Whether a change after the reading started would move the modification time.
bool settled(const struct timespec &modified, const struct timespec &started) {
    const int64_t margin = modified.tv_nsec != 0 ? SETTLED_NSEC : SETTLED_WHOLE_SECONDS_NSEC;
    return nanoseconds(started) - nanoseconds(modified) > margin;
}

// The folder's modification time, to the nanosecond the file system keeps.
bool modification_time(GFile *dir, struct timespec &modified) {
    gchar *path = g_file_get_path(dir);
    if (!path)
        return false;
    struct stat info;
    const bool known = stat(path, &info) == 0;
    g_free(path);
    if (known)
        modified = info.st_mtim;
    return known;
}

void free_listing(gpointer data) {
    auto *listing = static_cast<Listing *>(data);
    for (GFileInfo *info : *listing)
        g_object_unref(info);
    delete listing;
}

// A task's work: every entry of its folder, 10 per request to the enumeration,
// the token checked between requests.
void list_in_thread(GTask *task, gpointer source, gpointer, GCancellable *cancellable) {
    GError *error = nullptr;
    auto *listing = new Listing();
    struct timespec started {};
    clock_gettime(CLOCK_REALTIME, &started);
    listing->stamped = modification_time(G_FILE(source), listing->modified) && settled(listing->modified, started);
    GFileEnumerator *children = g_file_enumerate_children(G_FILE(source), DirectoryMonitor::SUPPLIED_ATTRIBUTES,
                                                          G_FILE_QUERY_INFO_NONE, cancellable, &error);
    if (!children) {
        delete listing;
        g_task_return_error(task, error);
        return;
    }
    bool exhausted = false;
    while (!exhausted && !error) {
        if (g_cancellable_set_error_if_cancelled(cancellable, &error))
            break;
        for (int i = 0; i < DirectoryMonitor::ENTRIES_PER_REQUEST; i++) {
            GFileInfo *info = g_file_enumerator_next_file(children, cancellable, &error);
            if (!info) {
                exhausted = true;
                break;
            }
            listing->push_back(info);
        }
    }
    g_file_enumerator_close(children, nullptr, nullptr);
    g_object_unref(children);
    if (error) {
        free_listing(listing);
        g_task_return_error(task, error);
        return;
    }
    hand_over::give(listing);
    g_task_return_pointer(task, listing, &free_listing);
}

void run_listing_task(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::Cancellable> &cancellable,
                      GAsyncReadyCallback done, gpointer data) {
    GTask *task = g_task_new(dir->gobj(), cancellable->gobj(), done, data);
    g_task_set_priority(task, DirectoryMonitor::DEFAULT_PRIORITY);
    g_task_run_in_thread(task, &list_in_thread);
    g_object_unref(task);
}

} // namespace

// The listing of a folder read ahead of its exploration: in the thread, or done
// (the entries, or the error that ended the reading), waiting for the
// exploration that takes it.
struct DirectoryMonitor::ReadAhead {
    bool done = false;
    Listing *listing = nullptr;
    GError *error = nullptr;
    std::function<void(Listing *, GError *)> waiter;

    ~ReadAhead() {
        if (listing)
            free_listing(listing);
        if (error)
            g_error_free(error);
    }

    static void read(GObject *, GAsyncResult *result, gpointer data) {
        auto *holder = static_cast<std::shared_ptr<ReadAhead> *>(data);
        std::shared_ptr<ReadAhead> me = std::move(*holder);
        delete holder;
        GError *error = nullptr;
        auto *listing = static_cast<Listing *>(g_task_propagate_pointer(G_TASK(result), &error));
        hand_over::take(listing);
        me->done = true;
        if (me->waiter) {
            std::function<void(Listing *, GError *)> waiter = std::move(me->waiter);
            me->waiter = nullptr;
            waiter(listing, error);
            return;
        }
        me->listing = listing;
        me->error = error;
    }
};

void DirectoryMonitor::queue_read_aheads(const FileList &dirs) {
    // In front of the queue, in their order: a folder's subfolders are explored
    // before the folders queued earlier, its parent's later subfolders.
    auto at = read_ahead_queue_.begin();
    for (const Glib::RefPtr<Gio::File> &dir : dirs) {
        if (read_ahead_queued_.insert(dir).second)
            read_ahead_queue_.insert(at, dir);
    }
    start_read_aheads();
}

void DirectoryMonitor::start_read_aheads() {
    while (static_cast<int>(read_aheads_.size()) < MAX_READ_AHEADS && !read_ahead_queue_.empty()) {
        if (cancellable_->is_cancelled()) {
            clear_read_aheads();
            return;
        }
        Glib::RefPtr<Gio::File> dir = std::move(read_ahead_queue_.front());
        read_ahead_queue_.pop_front();
        // A folder whose exploration listed it already is not read again.
        if (read_ahead_queued_.erase(dir) == 0 || read_aheads_.count(dir) != 0)
            continue;
        auto ahead = std::make_shared<ReadAhead>();
        read_aheads_.emplace(dir, ahead);
        run_listing_task(dir, cancellable_, &ReadAhead::read, new std::shared_ptr<ReadAhead>(ahead));
    }
}

std::shared_ptr<DirectoryMonitor::ReadAhead> DirectoryMonitor::take_read_ahead(const Glib::RefPtr<Gio::File> &dir) {
    read_ahead_queued_.erase(dir);
    auto it = read_aheads_.find(dir);
    if (it == read_aheads_.end())
        return nullptr;
    std::shared_ptr<ReadAhead> ahead = std::move(it->second);
    read_aheads_.erase(it);
    start_read_aheads();
    return ahead;
}

void DirectoryMonitor::clear_read_aheads() {
    // A listing still in its thread ends with its task, which holds it.
    read_aheads_.clear();
    read_ahead_queue_.clear();
    read_ahead_queued_.clear();
}

void DirectoryMonitor::start_discovery() {
    ORV_ASSERT_TEXT(!started_, "!started");
    started_ = true;
    notify_discovery_started();
    outstanding_exploration_dirs_ = 1;
    explore_async(root_, {}, true, [] {});
}

void DirectoryMonitor::explore_directory_completed(bool in_discovery) {
    ORV_ASSERT(outstanding_exploration_dirs_ > 0);
    outstanding_exploration_dirs_--;
    // A closed monitor tells nobody anything more: those who listened may be gone.
    if (in_discovery && outstanding_exploration_dirs_ == 0 && !cancellable_->is_cancelled()) {
        clear_read_aheads();
        notify_discovery_completed();
    }
}

// One exploration of a folder, as a chain of callbacks that each hold it.
struct DirectoryMonitor::Exploration : std::enable_shared_from_this<Exploration> {
    std::shared_ptr<DirectoryMonitor> self;
    Glib::RefPtr<Gio::File> dir;
    Glib::RefPtr<Gio::FileInfo> info;
    bool in_discovery = false;
    std::function<void()> done;
    std::vector<std::pair<Glib::RefPtr<Gio::File>, Glib::RefPtr<Gio::FileInfo>>> found_files, found_dirs;
    size_t next_file = 0, next_dir = 0;

    void finish() {
        self->explore_directory_completed(in_discovery);
        done();
    }

    void start() {
        if (self->files_.contains(dir, info)) {
            LOG_WARNING("Directory loop detected at %s, not exploring", path_of(dir).c_str());
            finish();
            return;
        }
        if (info) {
            examine();
            return;
        }
        auto me = shared_from_this();
        dir->query_info_async(
            [me](Glib::RefPtr<Gio::AsyncResult> &result) {
                try {
                    me->info = me->dir->query_info_finish(result);
                } catch (const Glib::Error &err) {
                    LOG_WARNING("Unable to retrieve info on %s: %s", path_of(me->dir).c_str(), err.what().c_str());
                    me->finish();
                    return;
                }
                me->examine();
            },
            self->cancellable_, SUPPLIED_ATTRIBUTES, Gio::FILE_QUERY_INFO_NONE, DEFAULT_PRIORITY);
    }

    void examine() {
        if (info->is_hidden()) {
            LOG_WARNING("Ignoring hidden directory %s", path_of(dir).c_str());
            finish();
            return;
        }
        if (!get_file_info_id(info)) {
            LOG_WARNING("Unable to retrieve file ID on %s: skipping", path_of(dir).c_str());
            finish();
            return;
        }
        if (info->get_file_type() != Gio::FILE_TYPE_DIRECTORY) {
            gchar *reason = g_strdup_printf(_("Unable to monitor %s: Not a directory (%s)"), path_of(dir).c_str(),
                                            enum_name(G_TYPE_FILE_TYPE, info->get_file_type()).c_str());
            std::string text = reason;
            g_free(reason);
            self->notify_discovery_failed(text);
            finish();
            return;
        }
        list_children();
    }

    void aborted(const Glib::Error &err) {
        LOG_WARNING("Aborted directory traversal of %s: %s", path_of(dir).c_str(), err.what().c_str());
        finish();
    }

    // The children are read by one task in a worker thread, 10 entries per
    // request to the enumeration and the token checked between requests, and come
    // back to the main loop at priority 300 when the folder is exhausted (or an
    // error ended the reading). A folder asked for 10 entries at a time from the
    // main loop waits for a worker and then for the main loop at every request, on
    // a busy machine far longer than the reading itself.
    //
    // Within discovery the listing may have been read ahead (queue_read_aheads):
    // then it is taken as it is, or awaited, and handed on at priority 300 like a
    // task's result.
    void list_children() {
        auto me = shared_from_this();
        if (std::shared_ptr<ReadAhead> ahead = self->take_read_ahead(dir)) {
            if (!ahead->done) {
                ahead->waiter = [me](Listing *listing, GError *error) {
                    ORV_GUARDED_VOID(me->read_ahead_listed(listing, error););
                };
                return;
            }
            Listing *listing = std::exchange(ahead->listing, nullptr);
            GError *error = std::exchange(ahead->error, nullptr);
            Glib::signal_idle().connect_once(
                [me, listing, error] { ORV_GUARDED_VOID(me->read_ahead_listed(listing, error);); }, DEFAULT_PRIORITY);
            return;
        }
        run_listing_task(dir, self->cancellable_, &Exploration::listed, new std::shared_ptr<Exploration>(me));
    }

    static void listed(GObject *, GAsyncResult *result, gpointer data) {
        auto *holder = static_cast<std::shared_ptr<Exploration> *>(data);
        std::shared_ptr<Exploration> me = std::move(*holder);
        delete holder;
        GError *error = nullptr;
        auto *listing = static_cast<Listing *>(g_task_propagate_pointer(G_TASK(result), &error));
        hand_over::take(listing);
        ORV_GUARDED_VOID(me->children_listed(listing, error););
    }

    // A listing read before the token was cancelled is the cancelled reading it
    // would have been had the folder been read now. A folder whose entries may
    // have changed since it was read ahead (its modification time moved, it is
    // gone, or it was changed just before the reading) is read again, so that
    // what is announced is what the folder holds when it is watched.
    void read_ahead_listed(Listing *listing, GError *error) {
        if (!error && g_cancellable_set_error_if_cancelled(self->cancellable_->gobj(), &error)) {
            free_listing(listing);
            listing = nullptr;
        }
        if (!error) {
            struct timespec now {};
            if (!listing->stamped || !modification_time(dir->gobj(), now) || now.tv_sec != listing->modified.tv_sec ||
                now.tv_nsec != listing->modified.tv_nsec) {
                free_listing(listing);
                run_listing_task(dir, self->cancellable_, &Exploration::listed,
                                 new std::shared_ptr<Exploration>(shared_from_this()));
                return;
            }
        }
        children_listed(listing, error);
    }

    void children_listed(Listing *listing, GError *error) {
        if (error) {
            aborted(Glib::Error(error));
            return;
        }
        // Each information is taken over by its wrapper.
        for (GFileInfo *child_info : *listing)
            sort_entry(Glib::wrap(child_info));
        delete listing;
        if (in_discovery && self->recurse_) {
            // Symbolic links to folders are read when explored: one may close a loop.
            FileList dirs;
            for (const auto &[child, child_info] : found_dirs) {
                if (!child_info->is_symlink())
                    dirs.push_back(child);
            }
            if (!dirs.empty())
                self->queue_read_aheads(dirs);
        }
        announce();
    }

    void sort_entry(const Glib::RefPtr<Gio::FileInfo> &child_info) {
        Glib::RefPtr<Gio::File> child = dir->get_child(child_info->get_name());
        if (child_info->is_hidden()) {
            LOG_WARNING("Skipping hidden file/directory %s", path_of(child).c_str());
            return;
        }
        if (!is_file_symlink_supported(child_info) || !get_file_info_id(child_info))
            return;
        switch (get_ftype(child_info)) {
        case FType::REGULAR:
            found_files.emplace_back(child, child_info);
            break;
        case FType::DIRECTORY:
            found_dirs.emplace_back(child, child_info);
            break;
        case FType::UNSUPPORTED:
            break;
        }
    }

    void announce() {
        if (!self->cancellable_->is_cancelled()) {
            if (in_discovery)
                self->internal_notify_directory_discovered(dir, info);
            else
                self->internal_notify_directory_created(dir, info);
            self->add_monitor(dir, info);
        }
        announce_files();
    }

    // The first file at once, then one per main-loop turn from one idle callback
    // that stays until the folder's files are announced.
    void announce_files() {
        if (!announce_next_file())
            return;
        auto me = shared_from_this();
        Glib::signal_idle().connect([me] { return me->announce_next_file(); }, DEFAULT_PRIORITY);
    }

    // Announces the next found file and tells whether the turn after it is to
    // come back; after the last one, goes on with the subfolders.
    bool announce_next_file() {
        // A closed monitor announces nothing more; its subfolders' reads end as
        // aborted, and the count of explorations stays balanced.
        if (self->cancellable_->is_cancelled())
            next_file = found_files.size();
        if (next_file >= found_files.size()) {
            explore_next_dir();
            return false;
        }
        const auto &[file, file_info] = found_files[next_file++];
        if (in_discovery)
            self->internal_notify_file_discovered(file, file_info);
        else
            self->internal_notify_file_created(file, file_info);
        return true;
    }

    void explore_next_dir() {
        if (!self->recurse_) {
            finish();
            return;
        }
        auto me = shared_from_this();
        while (next_dir < found_dirs.size()) {
            const auto &[child, child_info] = found_dirs[next_dir++];
            self->outstanding_exploration_dirs_++;
            if (self->outstanding_exploration_dirs_ > MAX_EXPLORATION_DIRS) {
                self->explore_async(child, child_info, in_discovery, [me] { me->explore_next_dir(); });
                return;
            }
            self->explore_async(child, child_info, in_discovery, [] {});
        }
        finish();
    }
};

void DirectoryMonitor::explore_async(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info,
                                     bool in_discovery, std::function<void()> done) {
    auto exploration = std::make_shared<Exploration>();
    exploration->self = shared_from_this();
    exploration->dir = dir;
    exploration->info = info;
    exploration->in_discovery = in_discovery;
    exploration->done = std::move(done);
    exploration->start();
}

// ---- platform monitors ----

void DirectoryMonitor::add_monitor(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info) {
    if (!monitoring_)
        return;
    std::optional<std::string> id = files_.get_id(dir, info);
    if (!id || file_monitors_.count(*id) != 0)
        return;
    Watch watch;
    try {
        watch.monitor = WatchContext::get().monitor_directory(dir);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to monitor %s: %s", path_of(dir).c_str(), err.what().c_str());
        return;
    }
    // The monitor is owned here and disconnected before it goes, so the handler
    // never outlives this object.
    watch.connection = watch.monitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File> &file,
                                                                      const Glib::RefPtr<Gio::File> &other_file,
                                                                      Gio::FileMonitorEvent event) {
        on_monitor_notification(file, other_file, static_cast<GFileMonitorEvent>(event));
    });
    file_monitors_.emplace(*id, std::move(watch));
}

void DirectoryMonitor::remove_monitor(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info) {
    if (!monitoring_)
        return;
    std::optional<std::string> id = files_.get_id(dir, info);
    if (!id)
        return;
    auto it = file_monitors_.find(*id);
    if (it == file_monitors_.end())
        return;
    Watch watch = std::move(it->second);
    file_monitors_.erase(it);
    watch.connection.disconnect();
    watch.monitor->cancel();
}

// ---- the event queue ----

void DirectoryMonitor::on_monitor_notification(const Glib::RefPtr<Gio::File> &file,
                                               const Glib::RefPtr<Gio::File> &other_file, GFileMonitorEvent event) {
    auto element = std::make_shared<QueueElement>(file, other_file, event);
    queue_.push_back(element);
    mdbg("queued " + element->to_string());
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
        query_element_info(element, file);
        break;
    case G_FILE_MONITOR_EVENT_MOVED:
        if (other_file) {
            query_element_info(element, other_file);
        } else {
            LOG_WARNING("Unable to process MOVED event: no other_file");
            queue_.remove(element);
        }
        break;
    case G_FILE_MONITOR_EVENT_DELETED:
        if (!delete_timer_.connected()) {
            auto self = shared_from_this();
            delete_timer_ = Glib::signal_timeout().connect(
                [self] { return ORV_GUARDED(false, return self->check_for_expired_delete_events();); }, 250,
                Glib::PRIORITY_DEFAULT);
        }
        break;
    default:
        element->completed = true;
        process_query_queue(element);
        break;
    }
}

void DirectoryMonitor::query_element_info(const std::shared_ptr<QueueElement> &element,
                                          const Glib::RefPtr<Gio::File> &file) {
    auto self = shared_from_this();
    file->query_info_async(
        [self, element, file](Glib::RefPtr<Gio::AsyncResult> &result) {
            try {
                element->info = file->query_info_finish(result);
            } catch (const Glib::Error &err) {
                element->err = err;
            }
            element->completed = true;
            self->process_query_queue(element);
        },
        cancellable_, SUPPLIED_ATTRIBUTES, Gio::FILE_QUERY_INFO_NONE, DEFAULT_PRIORITY);
}

void DirectoryMonitor::process_query_queue(const std::shared_ptr<QueueElement> &element) {
    if (element && element->info && element->event == G_FILE_MONITOR_EVENT_CREATED) {
        if (Glib::RefPtr<Gio::File> match = files_.find_match(element->info)) {
            for (const std::shared_ptr<QueueElement> &queued : queue_) {
                if (queued->event != G_FILE_MONITOR_EVENT_DELETED || queued->completed ||
                    !file_equal(queued->file, match))
                    continue;
                mdbg("converting " + queued->to_string() + " into a move to " + path_of(element->file));
                queued->event = G_FILE_MONITOR_EVENT_MOVED;
                queued->other_file = element->file;
                queued->info = element->info;
                queued->completed = true;
                queue_.remove(element);
                break;
            }
        }
    }

    while (!queue_.empty() && queue_.front()->completed) {
        std::shared_ptr<QueueElement> head = queue_.front();
        queue_.pop_front();
        if (head->err) {
            mdbg("dropping " + head->to_string() + ": " + head->err->what());
            continue;
        }
        if (head->info && (!get_file_info_id(head->info) || !is_file_symlink_supported(head->info))) {
            mdbg("dropping " + head->to_string() + ": no id or unsupported");
            continue;
        }
        mdbg("releasing " + head->to_string());
        on_monitor_notification_ready(head->file, head->other_file, head->info, head->event);
    }
}

void DirectoryMonitor::on_monitor_notification_ready(const Glib::RefPtr<Gio::File> &file,
                                                     const Glib::RefPtr<Gio::File> &other_file,
                                                     const Glib::RefPtr<Gio::FileInfo> &info, GFileMonitorEvent event) {
    Glib::RefPtr<Gio::FileInfo> known = files_.get_info(file);
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
        ORV_ASSERT(!info);
        if (!known)
            break;
        switch (get_ftype(known)) {
        case FType::REGULAR:
            notify_file_altered(file);
            break;
        case FType::DIRECTORY:
            notify_directory_altered(file);
            break;
        case FType::UNSUPPORTED:
            break;
        }
        break;
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        ORV_ASSERT(info);
        switch (get_ftype(info)) {
        case FType::REGULAR:
            internal_notify_file_alteration_completed(file, info);
            break;
        case FType::DIRECTORY:
            internal_notify_directory_alteration_completed(file, info);
            break;
        case FType::UNSUPPORTED:
            break;
        }
        break;
    case G_FILE_MONITOR_EVENT_DELETED:
        ORV_ASSERT(!info);
        if (!known) {
            LOG_WARNING("Deleted event for unknown file %s", path_of(file).c_str());
            break;
        }
        if (get_ftype(known) == FType::REGULAR)
            internal_notify_file_deleted(file);
        else if (get_ftype(known) == FType::DIRECTORY)
            internal_notify_directory_deleted(file);
        break;
    case G_FILE_MONITOR_EVENT_CREATED:
        ORV_ASSERT(info);
        switch (get_ftype(info)) {
        case FType::REGULAR:
            internal_notify_file_created(file, info);
            break;
        case FType::DIRECTORY:
            outstanding_exploration_dirs_++;
            explore_async(file, info, false, [] {});
            break;
        case FType::UNSUPPORTED:
            break;
        }
        break;
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        ORV_ASSERT(!info);
        if (!known) {
            LOG_WARNING("Attribute changed event for unknown file %s", path_of(file).c_str());
            break;
        }
        if (get_ftype(known) == FType::REGULAR)
            notify_file_attributes_altered(file);
        else if (get_ftype(known) == FType::DIRECTORY)
            notify_directory_attributes_altered(file);
        break;
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED:
        break;
    case G_FILE_MONITOR_EVENT_MOVED:
        ORV_ASSERT(info);
        switch (get_ftype(info)) {
        case FType::REGULAR:
            internal_notify_file_moved(file, other_file, info);
            break;
        case FType::DIRECTORY:
            if (!known) {
                LOG_WARNING("Directory moved event for unknown file %s", path_of(file).c_str());
                break;
            }
            internal_notify_directory_moved(file, known, other_file, info);
            break;
        case FType::UNSUPPORTED:
            break;
        }
        break;
    default:
        LOG_WARNING("Unknown directory monitor event %s", enum_name(G_TYPE_FILE_MONITOR_EVENT, event).c_str());
        break;
    }
}

bool DirectoryMonitor::check_for_expired_delete_events() {
    const uint64_t now = now_ms();
    bool any_deletion = false;
    bool any_expired = false;
    for (const std::shared_ptr<QueueElement> &element : queue_) {
        if (element->event != G_FILE_MONITOR_EVENT_DELETED)
            continue;
        any_deletion = true;
        if (now - 500 < element->time_created_msec)
            continue;
        if (!element->completed) {
            element->completed = true;
            any_expired = true;
        }
    }
    if (any_expired)
        process_query_queue(nullptr);
    if (!any_deletion) {
        delete_timer_ = sigc::connection();
        return false;
    }
    return true;
}
