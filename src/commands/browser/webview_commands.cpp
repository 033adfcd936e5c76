/*
 * Runs the browser pane commands against the host's child views, addressed by label. Each command
 * looks up ChildViews anew and makes its host calls inside a BlockingScope, so no view pointer
 * outlives a command. Without a window, create and navigate report an error while the other
 * commands quietly do nothing. A URL reaches the host only in the form parse_browser_url returns.
 */
#include "commands/browser/webview_commands.h"

#include <algorithm>

#include "app/view_host.h"
#include "commands/browser/browser_url.h"
#include "runtime/blocking.h"

namespace tesmoro::commands {

namespace {

// A view is never smaller than one logical pixel each way.
ViewRect rect_of(double x, double y, double width, double height) {
  // A pane collapsed to 0 by 0 at (40, 90) gives {40, 90, 1, 1}; the position is not clamped.
  return {x, y, std::max(width, 1.0), std::max(height, 1.0)};
}

// The host's views, waited on as any other slow peer; null without a window.
ChildViews* views(App& app) { return app.host().child_views(); }

void run_script(App& app, const std::string& label, const char* script) {
  ChildViews* v = views(app);
  if (!v) return;
  runtime::BlockingScope waiting_for_the_window;
  v->run_script(label, script);
}

}  // namespace

std::expected<void, std::string> browser_create(App& app, std::string label, std::string url, double x, double y,
                                                double width, double height) {
  const ViewRect rect = rect_of(x, y, width, height);
  ChildViews* v = views(app);
  runtime::BlockingScope waiting_for_the_window;
  // A true answer ends the command here, so create runs only for a label the host could not place.
  if (v && v->place(label, rect)) return {};
  auto address = parse_browser_url(url);
  if (!address) return std::unexpected(std::move(address).error());
  // Tested after the URL, so a bad address is reported as such even when the window is missing
  // too.
  if (!v) return std::unexpected("no main window");
  auto created = v->create(label, *address, rect);
  if (!created) return std::unexpected("add_child webview: " + created.error());
  return {};
}

void browser_set_bounds(App& app, std::string label, double x, double y, double width, double height) {
  ChildViews* v = views(app);
  if (!v) return;
  runtime::BlockingScope waiting_for_the_window;
  v->set_bounds(label, rect_of(x, y, width, height));
}

std::expected<void, std::string> browser_navigate(App& app, std::string label, std::string url) {
  ChildViews* v = views(app);
  if (!v) {
    // Without a window nothing can load the page: say so, as browser_create does, instead of a silent success.
    if (auto address = parse_browser_url(url); !address) return std::unexpected(std::move(address).error());
    return std::unexpected("no main window");
  }
  runtime::BlockingScope waiting_for_the_window;
  // The label matters only when there is a window; the branch above fails for any label.
  if (!v->exists(label)) return {};
  auto address = parse_browser_url(url);
  if (!address) return std::unexpected(std::move(address).error());
  // The host's own error passes through without a prefix, unlike the one from create.
  return v->navigate(label, *address);
}

void browser_back(App& app, std::string label) { run_script(app, label, "history.back()"); }
void browser_forward(App& app, std::string label) { run_script(app, label, "history.forward()"); }
void browser_reload(App& app, std::string label) { run_script(app, label, "location.reload()"); }
void browser_stop(App& app, std::string label) { run_script(app, label, "window.stop()"); }

void browser_show(App& app, std::string label, bool visible) {
  ChildViews* v = views(app);
  if (!v) return;
  runtime::BlockingScope waiting_for_the_window;
  v->show(label, visible);
}

void browser_close(App& app, std::string label) {
  ChildViews* v = views(app);
  if (!v) return;
  runtime::BlockingScope waiting_for_the_window;
  v->close(label);
}

}  // namespace tesmoro::commands
