/*
 * Polls the top-level windows from a main loop timer, so that a dialog can be answered while the
 * code under test waits in the dialog's own nested loop. answer_next_dialog() builds on
 * answer_next_window() with a reader that fills the caller's variables. Those variables must
 * outlive the timer, which stays until it has answered one window or is removed.
 */
#include "support/DialogAnswer.h"

namespace orvtest {

GtkWidget *find_visible_window(GType type) {
    GList *toplevels = gtk_window_list_toplevels();
    GtkWidget *window = nullptr;
    // There is no break on a match, so a later window in the list replaces an earlier one.
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            window = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return window;
}

GtkWidget *find_visible_message_dialog() {
    return find_visible_window(GTK_TYPE_MESSAGE_DIALOG);
}

SeenDialog read_dialog(GtkWidget *dialog) {
    SeenDialog seen;
    GtkWidget *label = GTK_MESSAGE_DIALOG(dialog)->label;
    seen.text = gtk_label_get_text(GTK_LABEL(label));
    seen.use_markup = gtk_label_get_use_markup(GTK_LABEL(label));
    const char *title = gtk_window_get_title(GTK_WINDOW(dialog));
    // A window without a title gives null, which a std::string cannot be assigned from.
    seen.title = title != nullptr ? title : "";
    // Packed from the end: the children list runs right to left.
    GList *buttons = g_list_reverse(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)));
    for (GList *b = buttons; b != nullptr; b = b->next)
        if (GTK_IS_BUTTON(b->data) && gtk_button_get_label(GTK_BUTTON(b->data)) != nullptr)
            seen.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
    g_list_free(buttons);
    return seen;
}

unsigned answer_next_window(GType type, int response, std::function<void(GtkWidget *)> read) {
    struct Answer {
        GType type;
        int response;
        std::function<void(GtkWidget *)> read;
    };
    // The destroy notify frees the Answer in both cases: when the callback returns FALSE and when
    // the test removes the source.
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto *answer = static_cast<Answer *>(data);
            GtkWidget *dialog = find_visible_window(answer->type);
            if (dialog == nullptr)
                return TRUE;
            // Reading comes before the response, since the code waiting on the dialog may destroy
            // it once it is answered.
            if (answer->read)
                answer->read(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
            return FALSE;
        },
        new Answer{type, response, std::move(read)}, [](gpointer data) { delete static_cast<Answer *>(data); });
}

unsigned answer_next_dialog(int response, SeenDialog *seen, int *answered) {
    return answer_next_window(GTK_TYPE_MESSAGE_DIALOG, response, [seen, answered](GtkWidget *dialog) {
        if (seen != nullptr)
            *seen = read_dialog(dialog);
        if (answered != nullptr)
            ++*answered;
    });
}

} // namespace orvtest
