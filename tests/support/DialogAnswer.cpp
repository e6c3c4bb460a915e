#include "support/DialogAnswer.h"

#include <gtk/gtk.h>

namespace orvtest {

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
            GList *toplevels = gtk_window_list_toplevels();
            GtkWidget *dialog = nullptr;
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    dialog = GTK_WIDGET(l->data);
            g_list_free(toplevels);
            if (dialog == nullptr)
                return TRUE;
            if (answer->seen != nullptr) {
                GtkWidget *label = GTK_MESSAGE_DIALOG(dialog)->label;
                answer->seen->text = gtk_label_get_text(GTK_LABEL(label));
                answer->seen->use_markup = gtk_label_get_use_markup(GTK_LABEL(label));
                const char *title = gtk_window_get_title(GTK_WINDOW(dialog));
                answer->seen->title = title != nullptr ? title : "";
                answer->seen->buttons.clear();
                // Packed from the end: the children list runs right to left.
                GList *buttons =
                    g_list_reverse(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)));
                for (GList *b = buttons; b != nullptr; b = b->next)
                    if (GTK_IS_BUTTON(b->data) && gtk_button_get_label(GTK_BUTTON(b->data)) != nullptr)
                        answer->seen->buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
                g_list_free(buttons);
            }
            if (answer->answered != nullptr)
                ++*answer->answered;
            gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
            return FALSE;
        },
        new Answer{response, seen, answered}, [](gpointer data) { delete static_cast<Answer *>(data); });
}

} // namespace orvtest
