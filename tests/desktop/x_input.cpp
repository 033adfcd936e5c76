/*
 * Drives the window with XTest events sent over GDK's own X connection, so they reach GTK through
 * the X server like real input. Page positions are turned into root-window pixels, and characters
 * into key codes of the current keyboard map. Xlib buffers requests, so the click and key
 * functions end with a flush. Snapshots are asynchronous and carry on through a callback.
 */
#include "tests/desktop/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <memory>

#include "tests/desktop/smoke_support.h"

namespace smoke {

static Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void x_focus(tesmoro::host::GtkHost& host) {
  // The window must already be realized and viewable: before that it has no X id, or the server
  // refuses the focus.
  XSetInputFocus(display(), gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(host.window()))), RevertToParent,
                 CurrentTime);
}

void x_click(tesmoro::host::GtkHost& host, double css_x, double css_y, double scale, unsigned button) {
  GtkWidget* view = GTK_WIDGET(host.main_view());
  GtkWidget* window = GTK_WIDGET(host.window());
  int ox = 0, oy = 0, vx = 0, vy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  gtk_widget_translate_coordinates(view, window, 0, 0, &vx, &vy);
  const int factor = gtk_widget_get_scale_factor(view);
  Display* d = display();
  // GTK's origin and offset are in logical units, the CSS point in page units, so each gets its
  // own scale before they are added. With ox 100, vx 10, factor 2, css_x 50 and scale 2, x is 110
  // * 2 + 100 = 320. Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(d, -1, (ox + vx) * factor + static_cast<int>(css_x * scale),
                       (oy + vy) * factor + static_cast<int>(css_y * scale), CurrentTime);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XFlush(d);
}

void x_click_at(tesmoro::host::GtkHost& host, const nlohmann::json& at, unsigned button) {
  // A script that found no element may answer null; stopping here shows that answer.
  if (!at.is_object()) fail("no point to click: " + at.dump());
  x_click(host, at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>(), button);
}

void x_chord(std::initializer_list<unsigned long> keysyms) {
  Display* d = display();
  for (KeySym k : keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k)
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
  XFlush(d);
}

void x_text(const std::string& text) {
  Display* d = display();
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : text) {
    const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));  // printable ASCII keysyms are the codes
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) fail(std::string("no key types '") + c + "'");
    // Compares with what the key gives unshifted: for 'A' that is 'a', so Shift is held; for 'a'
    // they match.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  }
  XFlush(d);
}

void screenshot(tesmoro::host::GtkHost& host, const std::string& path, std::function<void()> next) {
  struct Shot {
    std::string path;
    std::function<void()> next;
  };
  webkit_web_view_get_snapshot(
      host.main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the Shot allocated for this request, freeing it once `next` has
        // returned.
        std::unique_ptr<Shot> shot_to(static_cast<Shot*>(data));
        GError* error = nullptr;
        cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!shot) fail(std::string("no screenshot: ") + (error ? error->message : "?"));
        if (cairo_surface_write_to_png(shot, shot_to->path.c_str()) != CAIRO_STATUS_SUCCESS) fail("saving a screenshot");
        cairo_surface_destroy(shot);
        shot_to->next();
      },
      new Shot{path, std::move(next)});
}

}  // namespace smoke
