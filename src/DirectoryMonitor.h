// Watching a folder tree: the root it watches and the end of its first walk of
// the tree.
//
// Only what the media collections rely on stands here so far: a monitor knows
// its root and whether it would recurse and watch for changes. It neither walks
// nor watches anything yet, so discovery-completed is never emitted.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <memory>

class DirectoryMonitor {
public:
    static std::shared_ptr<DirectoryMonitor> create(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring);
    virtual ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor &) = delete;
    DirectoryMonitor &operator=(const DirectoryMonitor &) = delete;

    // The root folder watched.
    const Glib::RefPtr<Gio::File> &get_root() const { return root_; }
    // Whether the folders below the root are included.
    bool is_recursive() const { return recurse_; }
    // Whether changes are watched while the program runs.
    bool is_monitoring() const { return monitoring_; }

    // Stops watching; nothing is watched yet, so there is nothing to stop.
    virtual void close();

    // After the first walk of the tree has ended.
    sigc::signal<void()> &signal_discovery_completed() { return discovery_completed_; }

protected:
    DirectoryMonitor(Glib::RefPtr<Gio::File> root, bool recurse, bool monitoring);

private:
    Glib::RefPtr<Gio::File> root_;
    bool recurse_;
    bool monitoring_;
    sigc::signal<void()> discovery_completed_;
};
