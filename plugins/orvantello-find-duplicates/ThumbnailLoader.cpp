#include "ThumbnailLoader.h"

#include <glibmm/main.h>

#include <algorithm>

#include "Debug.h"

namespace orvdup {

// What a scheduled step owns: the loader (which lives until the step ended) and
// what the request was started with.
struct ThumbnailLoader::Request {
    std::shared_ptr<ThumbnailLoader> loader;
    int generation;
    int size;
    int column;
};

std::shared_ptr<ThumbnailLoader> ThumbnailLoader::create(const std::shared_ptr<VespViewsHostInterface> &host) {
    CHECK_OR_RETURN_VAL(host != NULL, nullptr);
    return std::shared_ptr<ThumbnailLoader>(new ThumbnailLoader(host));
}

void ThumbnailLoader::start(const Glib::RefPtr<Gtk::ListStore> &model, const std::vector<int64_t> &photo_ids, int size,
                            int column) {
    CHECK_OR_RETURN(model);
    auto request = std::make_shared<Request>(Request{shared_from_this(), ++generation_, size, column});
    model_ = model;
    photo_ids_ = photo_ids;
    size_ = size;
    column_ = column;
    next_index_ = 0;
    // Without ids the raised generation alone stops an older request.
    if (photo_ids_.empty())
        return;
    Glib::signal_idle().connect([request] { return request->loader->step(*request); }, PRIORITY);
}

void ThumbnailLoader::cancel() {
    ++generation_;
}

bool ThumbnailLoader::step(const Request &request) {
    if (request.generation != generation_)
        return false;
    if (!model_)
        return false;
    const size_t first = next_index_;
    const size_t end = std::min(first + BATCH, photo_ids_.size());
    next_index_ = end;
    for (size_t i = first; i < end; i++) {
        Glib::RefPtr<Gdk::Pixbuf> thumbnail = host_->get_photo_thumbnail(photo_ids_[i], request.size);
        if (!thumbnail)
            continue;
        // A missing row keeps nothing: the model may hold fewer rows than ids.
        GtkTreeIter iter;
        const std::string path = std::to_string(i);
        if (gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(model_->gobj()), &iter, path.c_str()))
            gtk_list_store_set(model_->gobj(), &iter, request.column, thumbnail->gobj(), -1);
    }
    return next_index_ < photo_ids_.size();
}

} // namespace orvdup
