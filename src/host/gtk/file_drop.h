#pragma once
// Records the file URIs of drags onto the main view for the host's dropped-paths function: WebKitGTK gives
// the page neither file paths nor the URI list of a file drag, while the view's drag data carries them.

#include <webkit2/webkit2.h>

#include "host/desktop/dropped_files.h"

namespace tesmoro::host {

// Keeps `files` up to date for every drag over `view`; `files` must outlive the view.
void record_file_drops(WebKitWebView* view, DroppedFiles& files);

}  // namespace tesmoro::host
