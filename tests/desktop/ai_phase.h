#pragma once
// The desktop smoke test's AI phases: the panel in the real window on the provider peer (tests/desktop/ai_phase.cpp).

#include <string>

#include "host/gtk/gtk_host.h"

bool is_ai_phase(const std::string& phase);
// Starts `phase` on the window's first load; it closes the window when every check passed, else exits 1. The
// phase's screenshot goes to `screenshot`.
void run_ai_phase(tesmoro::host::GtkHost& host, const std::string& phase, const std::string& screenshot);
