#pragma once
// What every phase of the desktop smoke test uses: checks that report and count, a fatal failure that ends the
// run, and scripts run in a view's top frame.

#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace smoke {

// Ends the run with status 1.
[[noreturn]] void fail(const std::string& what);
// Reports one check; a failed one is counted.
void expect(bool ok, const std::string& what);
int failures();
// The start of a page script: `wait` (what, probe) resolves once probe() is truthy or throws naming `what` a
// minute after the script began; `at` (element) is its centre {x, y, scale} and `steadyAt` the same once it has
// stopped moving; `paint` resolves after two frames.
inline constexpr const char* kPageSteps = R"JS(
  const until = Date.now() + 60000;
  const wait = async (what, probe) => {
    while (!(await probe())) {
      if (Date.now() > until) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 300));
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const at = (el) => {
    const b = el.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2, scale: window.devicePixelRatio };
  };
  // Where `el` is once it has stopped moving (the panel slides in): the same centre three frames running.
  const steadyAt = async (el) => {
    let last = null, same = 0;
    while (same < 3) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = JSON.stringify(at(el));
      same = now === last ? same + 1 : 0;
      last = now;
      if (Date.now() > until) throw new Error("the element never stopped moving");
    }
    return at(el);
  };
  const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
)JS";
// Runs an async JS function body in the view's top frame; it returns a JSON text, handed to `next` parsed.
void run_js(WebKitWebView* view, const std::string& body, std::function<void(nlohmann::json)> next);
// Ends the run when a check failed; else the page closes the window through its window facility.
void close_through_page(WebKitWebView* view);
// Fails the run once `deadline_s` passes, and calls `start` once, when the view's first page has loaded.
void start_on_first_load(WebKitWebView* view, guint deadline_s, void (*start)());

}  // namespace smoke
