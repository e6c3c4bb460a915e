// Dragging a page's selected media out of it: to a file manager, which names the
// folder of the drop through the direct-save protocol and gets the media exported
// there at full size, or within the program, which gets the packed media ids.
#pragma once

#include <giomm/file.h>
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include <sigc++/connection.h>

class ExporterUI;
class Page;

class DragAndDropHandler {
public:
    // The target infos: the direct save, offered to other programs only, and the
    // media ids, offered to this program only.
    static constexpr guint TARGET_TYPE_XDS = 0;
    static constexpr guint TARGET_TYPE_MEDIA_LIST = 1;
    // The names of the two targets and of the media-id data.
    static constexpr const char XDS_TARGET[] = "XdndDirectSave0";
    static constexpr const char MEDIA_ID_TARGET[] = "orvantello/media-id-atom";
    static constexpr const char MEDIA_ID_TYPE[] = "SourceIDAtom";
    // The name the drop site is offered for the saved file; it only serves to learn the folder.
    static constexpr const char XDS_FAKE_TARGET[] = "orvantello.txt";

    // The page's event source becomes a drag source of its selection. It must exist
    // and have a window of its own.
    explicit DragAndDropHandler(Page &page);
    ~DragAndDropHandler();
    DragAndDropHandler(const DragAndDropHandler &) = delete;
    DragAndDropHandler &operator=(const DragAndDropHandler &) = delete;

    // The four steps of a drag, as the event source's signals run them.
    void on_drag_begin(GdkDragContext *context);
    void on_drag_data_get(GdkDragContext *context, GtkSelectionData *selection_data, guint info);
    void on_drag_end(GdkDragContext *context);
    bool on_drag_failed(GdkDragContext *context, GtkDragResult result);

    // The folder the drop site named, or none.
    const Glib::RefPtr<Gio::File> &get_drag_destination() const { return drag_destination_; }
    // The export of the last drop while it runs, or none.
    const std::shared_ptr<ExporterUI> &get_exporter() const { return exporter_; }

private:
    Page &page_;
    GtkWidget *event_source_;
    Glib::RefPtr<Gio::File> drag_destination_;
    std::shared_ptr<ExporterUI> exporter_;
    std::vector<gulong> handlers_;
    // Expires with the handler: an export that ends later changes nothing.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
