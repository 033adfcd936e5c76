#pragma once
// The desktop smoke test's collaboration phase: the window as a guest of a share (tests/desktop/collab_phase.cpp).

#include <string>

#include "host/gtk/gtk_host.h"

// Starts the phase on the window's first load; it closes the window when every check passed, else exits 1.
void run_collab_phase(tesmoro::host::GtkHost& host, const std::string& screenshot);
