/*
 * Turns the recorded drag URIs into local paths on demand, keeping only file URIs whose host is
 * absent, empty or localhost, and frees both GLib strings each round.
 */
#include "host/desktop/dropped_files.h"

#include <glib.h>

namespace tesmoro::host {

std::vector<std::string> DroppedFiles::local_paths() const {
  std::vector<std::string> paths;
  for (const std::string& uri : uris_) {
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &hostname, nullptr);
    const bool local = path && (!hostname || !*hostname || g_str_equal(hostname, "localhost"));
    if (local) paths.emplace_back(path);
    g_free(path);
    g_free(hostname);
  }
  return paths;
}

}  // namespace tesmoro::host
