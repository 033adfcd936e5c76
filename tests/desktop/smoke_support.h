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
// Runs an async JS function body in the view's top frame; it returns a JSON text, handed to `next` parsed.
void run_js(WebKitWebView* view, const std::string& body, std::function<void(nlohmann::json)> next);

}  // namespace smoke
