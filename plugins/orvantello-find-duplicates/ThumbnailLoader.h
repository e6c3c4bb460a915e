// Fills the thumbnail column of a list store from the views host, a few rows per
// low-priority idle step on the main loop.
#pragma once

#include <gtkmm/liststore.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/ViewInterfaces.h"

namespace orvdup {

class ThumbnailLoader : public std::enable_shared_from_this<ThumbnailLoader> {
public:
    // Thumbnails fetched per idle step.
    static constexpr int BATCH = 4;
    // Less urgent than the default idle priority, so the window stays responsive.
    static constexpr int PRIORITY = G_PRIORITY_LOW;

    // Null, with a critical, without a host.
    static std::shared_ptr<ThumbnailLoader> create(const std::shared_ptr<VespViewsHostInterface> &host);

    // Replaces whatever request ran: row i of the model gets the thumbnail of
    // photo_ids[i] at size pixels in the column, from the next idle steps on. The
    // rows must not be reordered or removed while it runs (cancel first).
    void start(const Glib::RefPtr<Gtk::ListStore> &model, const std::vector<int64_t> &photo_ids, int size, int column);
    // Stops the running request; the rows filled keep their thumbnails.
    void cancel();

private:
    struct Request;

    explicit ThumbnailLoader(const std::shared_ptr<VespViewsHostInterface> &host) : host_(host) {}
    bool step(const Request &request);

    std::shared_ptr<VespViewsHostInterface> host_;
    Glib::RefPtr<Gtk::ListStore> model_;
    std::vector<int64_t> photo_ids_;
    int size_ = 0;
    int column_ = 0;
    size_t next_index_ = 0;
    // Raised by every start and cancel; a step started under another one ends.
    int generation_ = 0;
};

} // namespace orvdup
