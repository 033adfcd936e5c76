#pragma once
// The desktop smoke test's browser phase: child views and a browser pane in the real window.

#include <string>

#include "host/gtk/gtk_host.h"

// Starts the phase on the window's first load; it closes the window when every check passed, else exits 1.
// Screenshots go beside `screenshot`: "-child.png" (a child view over the interface) and "-pane.png".
void run_browser_phase(tesmoro::host::GtkHost& host, const std::string& screenshot);
