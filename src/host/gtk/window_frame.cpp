/*
 * Lays eight input strips over the content in an overlay, so a window without a system frame can
 * still be resized by its borders. Each strip carries a pointer to its table row, from which the
 * press handler takes the drag direction and the realize handler the cursor. A window-state
 * handler hides the strips while the window fills the screen.
 */
#include "host/gtk/window_frame.h"

#include <array>

namespace tesmoro::host {

static constexpr int kEdge = 5;     // px: wide enough to hit, narrow enough to leave the page its controls
static constexpr int kCorner = 12;  // px

struct Edge {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  int width;  // -1: stretch
  int height;
  const char* cursor;
};

// Corners come after the sides because later overlay children lie on top: in the first 12 px of
// the top border the north-west strip covers the north one, giving a diagonal resize.
static constexpr std::array<Edge, 8> kEdges = {{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
}};

static gboolean on_press(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  const Edge* edge = static_cast<const Edge*>(data);
  // A double click also sends GDK_2BUTTON_PRESS; only the plain primary press starts a drag, and
  // other events propagate further.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
  gtk_window_begin_resize_drag(window, edge->edge, static_cast<int>(event->button), static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
  return TRUE;
}

// The cursor belongs to the GdkWindow, which exists only once the strip is realized, so it cannot
// be set when the strip is created.
static void on_realize(GtkWidget* strip, gpointer data) {
  const Edge* edge = static_cast<const Edge*>(data);
  GdkWindow* w = gtk_widget_get_window(strip);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(w), edge->cursor);
  gdk_window_set_cursor(w, cursor);
  if (cursor) g_object_unref(cursor);
}

static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  bool fills_screen = event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  // Strips are recognised by widget type, and the list includes the content too, so content must
  // not itself be an event box or it would be hidden with them.
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_EVENT_BOX(c->data)) gtk_widget_set_visible(GTK_WIDGET(c->data), !fills_screen);
  g_list_free(children);
  return FALSE;
}

GtkWidget* add_resize_edges(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Edge& edge : kEdges) {
    GtkWidget* strip = gtk_event_box_new();
    gtk_widget_set_halign(strip, edge.halign);
    gtk_widget_set_valign(strip, edge.valign);
    gtk_widget_set_size_request(strip, edge.width, edge.height);
    gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK);
    // The handlers keep this address for the strip's lifetime, which works because kEdges is
    // static and the loop binds by reference; a copy would dangle.
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), const_cast<Edge*>(&edge));
    g_signal_connect(strip, "realize", G_CALLBACK(on_realize), const_cast<Edge*>(&edge));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
  }
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), overlay);
  return overlay;
}

}  // namespace tesmoro::host
