#pragma once
// Input as the X server delivers it from a keyboard and a mouse (its test extension), not page events, and the
// view's own pictures, for the desktop phases kept in files of their own.

#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "host/gtk/gtk_host.h"

namespace smoke {

// Gives the window the keyboard focus.
void x_focus(tesmoro::host::GtkHost& host);
// A press and release of a mouse button (1 the primary, 3 the secondary) at a point of the view, in CSS pixels.
void x_click(tesmoro::host::GtkHost& host, double css_x, double css_y, double scale, unsigned button = 1);
// The same at a page script's answer {x, y, scale}.
void x_click_at(tesmoro::host::GtkHost& host, const nlohmann::json& at, unsigned button = 1);
// Presses the keys in order, then releases them in reverse: a chord, or one key.
void x_chord(std::initializer_list<unsigned long> keysyms);
// Types printable ASCII as a keyboard would, holding Shift for the characters that need it.
void x_text(const std::string& text);
// Writes the view's rendering of what is on screen to `path`, then runs `next`.
void screenshot(tesmoro::host::GtkHost& host, const std::string& path, std::function<void()> next);

}  // namespace smoke
