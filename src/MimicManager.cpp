#include "MimicManager.h"

#include "Debug.h"

std::shared_ptr<MimicManager> MimicManager::create(const std::shared_ptr<SourceCollection> &sources,
                                                   const Glib::RefPtr<Gio::File> &impersonators_dir) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(impersonators_dir, nullptr);
    return std::shared_ptr<MimicManager>(new MimicManager(sources, impersonators_dir));
}

void MimicManager::pause() {
    if (++pause_count_ == 1)
        progress_.emit(0, 0);
}

void MimicManager::resume() {
    if (pause_count_ >= 2) {
        --pause_count_;
        return;
    }
    // No work is held back yet: nothing to queue.
    pause_count_ = 0;
}
