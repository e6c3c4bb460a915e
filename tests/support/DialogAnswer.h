// Answering the modal dialogs of the code under test: a timer finds the
// next visible one, reads what it shows and gives it a response.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace orvtest {

// What a dialog showed when it was answered.
struct SeenDialog {
    std::string text;
    bool use_markup = false;
    std::string title;
    // The button labels, left to right.
    std::vector<std::string> buttons;
};

// The last visible top-level window of that GTK type, or null.
GtkWidget *find_visible_window(GType type);
// The last visible message dialog among the top-level windows, or null.
GtkWidget *find_visible_message_dialog();
// What a message dialog shows: its text, title and button labels.
SeenDialog read_dialog(GtkWidget *dialog);

// Answers the next visible message dialog with the response, after reading it
// into *seen (when given); counts the dialogs answered in *answered (when given).
// Returns the timer's source id, for a test that removes it when no dialog came.
unsigned answer_next_dialog(int response, SeenDialog *seen = nullptr, int *answered = nullptr);
// Answers the next visible dialog of that GTK type (an about dialog, a plain
// dialog, ...) with the response, after handing it to read (when given).
unsigned answer_next_window(GType type, int response, std::function<void(GtkWidget *)> read = {});

} // namespace orvtest
