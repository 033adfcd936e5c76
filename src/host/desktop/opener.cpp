/*
 * Launches the desktop's default handler through GIO and copies a GError's message into the
 * returned failure text before freeing the error.
 */
#include "host/desktop/opener.h"

#include <gio/gio.h>

namespace tesmoro::host {

std::expected<void, std::string> open_with_system(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = "Failed to open " + url + ": " + (error ? error->message : "no handler");
  if (error) g_error_free(error);
  return std::unexpected(text);
}

}  // namespace tesmoro::host
