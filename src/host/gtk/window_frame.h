#pragma once
// Resize edges for the frameless window: thin strips along the borders and corners, over the view, that start
// the window manager's resize when pressed. They step aside while the window is maximized.

#include <gtk/gtk.h>

namespace tesmoro::host {

// Returns the widget to add to `window` in place of `content`.
GtkWidget* add_resize_edges(GtkWindow* window, GtkWidget* content);

}  // namespace tesmoro::host
