#pragma once
// The child webview commands: web pages laid over the main window at a browser pane's rectangle, found by the
// label the page chose ("browser:" and the pane id). The host keeps the views; these bodies keep nothing.
// Unknown labels are ignored by every command but browser_create; only create and navigate can fail.

#include <expected>
#include <string>

#include "app/app.h"

namespace tesmoro::commands {

// Re-places and shows an existing view (its page kept, `url` unread), or adds one loading `url`. Fails with
// "invalid url '{url}': {reason}", "no main window" or "add_child webview: {reason}".
[[nodiscard]] std::expected<void, std::string> browser_create(App& app, std::string label, std::string url, double x,
                                                              double y, double width, double height);
void browser_set_bounds(App& app, std::string label, double x, double y, double width, double height);
// Fails with "invalid url '{url}': {reason}" for a known label; an unknown one is not even parsed.
[[nodiscard]] std::expected<void, std::string> browser_navigate(App& app, std::string label, std::string url);
void browser_back(App& app, std::string label);
void browser_forward(App& app, std::string label);
void browser_reload(App& app, std::string label);
void browser_stop(App& app, std::string label);
void browser_show(App& app, std::string label, bool visible);
void browser_close(App& app, std::string label);

}  // namespace tesmoro::commands
