#include "DragAndDropHandler.h"

#include <glibmm/i18n.h>

#include <cstring>

#include "AppWindow.h"
#include "Debug.h"
#include "Dimensions.h"
#include "Exporter.h"
#include "MediaDataRepresentation.h"
#include "Page.h"
#include "core/ThumbnailSource.h"
#include "core/ViewCollection.h"
#include "util/DragAndDrop.h"

static constexpr const char LOG_PREFIX[] = "DragAndDropHandler";

namespace {

GdkAtom xds_atom() {
    return gdk_atom_intern_static_string(DragAndDropHandler::XDS_TARGET);
}

GdkAtom text_atom() {
    return gdk_atom_intern_static_string("text/plain");
}

// The view's selected media, in view order.
MediaSourceList selected_media(Page &page) {
    MediaSourceList media;
    for (const auto &source : page.get_view()->get_selected_sources())
        if (auto m = std::dynamic_pointer_cast<MediaSource>(source))
            media.push_back(m);
    return media;
}

template <typename F> gulong connect(GtkWidget *widget, const char *signal, F callback, DragAndDropHandler *self) {
    return g_signal_connect(widget, signal, G_CALLBACK(callback), self);
}

} // namespace

DragAndDropHandler::DragAndDropHandler(Page &page) : page_(page) {
    Gtk::Widget *source = page.get_event_source();
    if (source == nullptr || !source->get_has_window())
        g_error("DragAndDropHandler: the page %s has no event source with a window of its own",
                page.get_page_name().c_str());
    event_source_ = GTK_WIDGET(source->gobj());
    g_object_ref(event_source_);

    static const GtkTargetEntry targets[] = {
        {const_cast<gchar *>(XDS_TARGET), GTK_TARGET_OTHER_APP, TARGET_TYPE_XDS},
        {const_cast<gchar *>(MEDIA_ID_TARGET), GTK_TARGET_SAME_APP, TARGET_TYPE_MEDIA_LIST},
    };
    gtk_drag_source_set(event_source_, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);

    handlers_.push_back(connect(
        event_source_, "drag-begin",
        +[](GtkWidget *, GdkDragContext *context, gpointer self) {
            ORV_GUARDED_VOID(static_cast<DragAndDropHandler *>(self)->on_drag_begin(context););
        },
        this));
    handlers_.push_back(connect(
        event_source_, "drag-data-get",
        +[](GtkWidget *, GdkDragContext *context, GtkSelectionData *data, guint info, guint, gpointer self) {
            ORV_GUARDED_VOID(static_cast<DragAndDropHandler *>(self)->on_drag_data_get(context, data, info););
        },
        this));
    handlers_.push_back(connect(
        event_source_, "drag-end",
        +[](GtkWidget *, GdkDragContext *context, gpointer self) {
            ORV_GUARDED_VOID(static_cast<DragAndDropHandler *>(self)->on_drag_end(context););
        },
        this));
    handlers_.push_back(connect(
        event_source_, "drag-failed",
        +[](GtkWidget *, GdkDragContext *context, GtkDragResult result, gpointer self) -> gboolean {
            return ORV_GUARDED(
                FALSE, return static_cast<DragAndDropHandler *>(self)->on_drag_failed(context, result) ? TRUE : FALSE;);
        },
        this));
}

DragAndDropHandler::~DragAndDropHandler() {
    for (gulong handler : handlers_)
        g_signal_handler_disconnect(event_source_, handler);
    g_object_unref(event_source_);
}

void DragAndDropHandler::on_drag_begin(GdkDragContext *context) {
    LOG_DEBUG("on_drag_begin (%s)", page_.get_page_name().c_str());
    if (page_.get_view()->get_selected_count() == 0 || exporter_)
        return;
    drag_destination_.reset();

    std::shared_ptr<DataSource> first = page_.get_view()->get_selected_source_at(0);
    if (auto thumbnail_source = std::dynamic_pointer_cast<ThumbnailSource>(first)) {
        try {
            Glib::RefPtr<Gdk::Pixbuf> icon = thumbnail_source->get_thumbnail(128);
            if (icon)
                gtk_drag_source_set_icon_pixbuf(event_source_, icon->gobj());
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to fetch icon for drag-and-drop from %s: %s", first->to_string().c_str(),
                        err.what().c_str());
        }
    }

    if (context && context->source_window)
        gdk_property_change(context->source_window, xds_atom(), text_atom(), 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar *>(XDS_FAKE_TARGET), strlen(XDS_FAKE_TARGET));
}

void DragAndDropHandler::on_drag_data_get(GdkDragContext *context, GtkSelectionData *selection_data, guint info) {
    LOG_DEBUG("on_drag_data_get (%s)", page_.get_page_name().c_str());
    if (page_.get_view()->get_selected_count() == 0)
        return;
    switch (info) {
    case TARGET_TYPE_XDS: {
        guchar *data = nullptr;
        gint length = 0;
        GdkAtom actual_type = GDK_NONE;
        gint format = 0;
        if (context && context->source_window &&
            gdk_property_get(context->source_window, xds_atom(), text_atom(), 0, 4096, FALSE, &actual_type, &format,
                             &length, &data) &&
            data != nullptr && length > 0) {
            const std::string uri(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
            Glib::RefPtr<Gio::File> target = Gio::File::create_for_uri(uri);
            drag_destination_ = target ? target->get_parent() : Glib::RefPtr<Gio::File>();
        }
        g_free(data);
        const std::string path = drag_destination_ ? drag_destination_->get_path() : std::string();
        LOG_DEBUG("on_drag_data_get (%s): %s", page_.get_page_name().c_str(),
                  path.empty() ? "(no path)" : path.c_str());
        const guchar answer = drag_destination_ ? 'S' : 'E';
        gtk_selection_data_set(selection_data, xds_atom(), 8, &answer, 1);
        break;
    }
    case TARGET_TYPE_MEDIA_LIST: {
        std::vector<uint8_t> bytes = serialize_media_sources(selected_media(page_));
        gtk_selection_data_set(selection_data, gdk_atom_intern_static_string(MEDIA_ID_TYPE), 8, bytes.data(),
                               static_cast<gint>(bytes.size()));
        break;
    }
    default:
        LOG_WARNING("on_drag_data_get (%s): unknown target type %u", page_.get_page_name().c_str(), info);
        break;
    }
}

void DragAndDropHandler::on_drag_end(GdkDragContext *) {
    LOG_DEBUG("on_drag_end (%s)", page_.get_page_name().c_str());
    if (page_.get_view()->get_selected_count() == 0 || !drag_destination_ || exporter_)
        return;
    const std::string path = drag_destination_->get_path();
    LOG_DEBUG("Exporting to %s", path.empty() ? drag_destination_->get_uri().c_str() : path.c_str());
    if (!path.empty()) {
        std::shared_ptr<Exporter> exporter =
            Exporter::create(selected_media(page_), drag_destination_, Scaling::for_original(),
                             ExportFormatParameters::current(), false, false);
        exporter_ = ExporterUI::create(exporter);
        std::weak_ptr<int> alive = lifetime_;
        exporter_->start_export([this, alive](Exporter &) {
            if (!alive.expired())
                exporter_.reset();
        });
    } else {
        AppWindow::error_message(_("Photos cannot be exported to this directory."));
    }
    drag_destination_.reset();
}

bool DragAndDropHandler::on_drag_failed(GdkDragContext *, GtkDragResult result) {
    LOG_DEBUG("on_drag_failed (%s): %d", page_.get_page_name().c_str(), static_cast<int>(result));
    drag_destination_.reset();
    return false;
}
