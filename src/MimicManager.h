// The substitute JPEG files of photos whose format is shown through one.
//
// Only the manager's frame stands here so far: it knows its collection and its
// folder, and imports can pause and resume it. It makes, verifies and deletes no
// file, so no photo gets a substitute reader from it yet.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <memory>

class SourceCollection;

class MimicManager {
public:
    // Both required (a critical message and nullptr otherwise).
    static std::shared_ptr<MimicManager> create(const std::shared_ptr<SourceCollection> &sources,
                                                const Glib::RefPtr<Gio::File> &impersonators_dir);

    const std::shared_ptr<SourceCollection> &get_sources() const { return sources_; }
    const Glib::RefPtr<Gio::File> &get_impersonators_dir() const { return impersonators_dir_; }

    // Nestable: new work waits while paused. The first pause announces progress
    // (0, 0).
    void pause();
    void resume();
    bool is_paused() const { return pause_count_ > 0; }

    // (completed, total).
    sigc::signal<void(int, int)> &signal_progress() { return progress_; }

private:
    MimicManager(std::shared_ptr<SourceCollection> sources, Glib::RefPtr<Gio::File> impersonators_dir)
        : sources_(std::move(sources)), impersonators_dir_(std::move(impersonators_dir)) {}

    std::shared_ptr<SourceCollection> sources_;
    Glib::RefPtr<Gio::File> impersonators_dir_;
    int pause_count_ = 0;
    sigc::signal<void(int, int)> progress_;
};
