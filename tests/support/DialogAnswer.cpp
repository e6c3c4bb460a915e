#include "support/DialogAnswer.h"

#include <gtk/gtk.h>

namespace orvtest {

GtkWidget *find_visible_message_dialog() {
    GList *toplevels = gtk_window_list_toplevels();
    GtkWidget *dialog = nullptr;
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return dialog;
}

SeenDialog read_dialog(GtkWidget *dialog) {
    SeenDialog seen;
    GtkWidget *label = GTK_MESSAGE_DIALOG(dialog)->label;
    seen.text = gtk_label_get_text(GTK_LABEL(label));
    seen.use_markup = gtk_label_get_use_markup(GTK_LABEL(label));
    const char *title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen.title = title != nullptr ? title : "";
    // Packed from the end: the children list runs right to left.
    GList *buttons = g_list_reverse(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)));
    for (GList *b = buttons; b != nullptr; b = b->next)
        if (GTK_IS_BUTTON(b->data) && gtk_button_get_label(GTK_BUTTON(b->data)) != nullptr)
            seen.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
    g_list_free(buttons);
    return seen;
}

unsigned answer_next_dialog(int response, SeenDialog *seen, int *answered) {
    struct Answer {
        int response;
        SeenDialog *seen;
        int *answered;
    };
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto *answer = static_cast<Answer *>(data);
            GtkWidget *dialog = find_visible_message_dialog();
            if (dialog == nullptr)
                return TRUE;
            if (answer->seen != nullptr)
                *answer->seen = read_dialog(dialog);
            if (answer->answered != nullptr)
                ++*answer->answered;
            gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
            return FALSE;
        },
        new Answer{response, seen, answered}, [](gpointer data) { delete static_cast<Answer *>(data); });
}

} // namespace orvtest
