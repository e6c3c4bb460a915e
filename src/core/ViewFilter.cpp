#include "core/ViewFilter.h"

#include "Config.h"
#include "MediaDataRepresentation.h"
#include "core/DataSource.h"
#include "core/DataView.h"

ViewManager::~ViewManager() = default;

bool ViewManager::include_in_view(const std::shared_ptr<DataSource> &) {
    return true;
}

ViewFilter::~ViewFilter() = default;

void ViewFilter::prefetch(const DataView &, bool) const {}

std::shared_ptr<BlockedFoldersFilter> BlockedFoldersFilter::get_instance() {
    // Held by a pointer that is never freed, so that no view collection outlives it.
    static auto *instance = new std::shared_ptr<BlockedFoldersFilter>(create());
    return *instance;
}

std::shared_ptr<BlockedFoldersFilter> BlockedFoldersFilter::create() {
    return std::shared_ptr<BlockedFoldersFilter>(new BlockedFoldersFilter());
}

bool BlockedFoldersFilter::predicate(const DataView &view) {
    // Without blocked folders every view passes; the media's file (and its reader)
    // is not worth making for each one.
    Config *config = Config::get_instance();
    if (config->get_blocked_folders().empty())
        return true;
    const std::shared_ptr<DataSource> &source = view.get_source();
    if (!source)
        return true;
    const auto *media = dynamic_cast<const MediaSource *>(source.get());
    if (media == nullptr)
        return true;
    Glib::RefPtr<Gio::File> file = media->get_file();
    if (!file)
        return true;
    return !config->is_file_blocked(file);
}
