/*
 * Keeps the tally of a smoke run and turns it into an exit status. A failed check only raises the
 * counter, so later checks still report; the count becomes fatal when the window is about to
 * close. Script errors and the deadline end the process at once.
 */
#include "tests/desktop/smoke_support.h"

#include "tests/desktop/page_script.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace smoke {

static int g_failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "desktop smoke FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void expect(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

int failures() { return g_failures; }

void run_js(WebKitWebView* view, const std::string& body, std::function<void(nlohmann::json)> next) {
  tesmoro::desktop::call_page_function(view, body, std::move(next), [](const std::string& why) { fail(why); });
}

void start_on_first_load(WebKitWebView* view, guint deadline_s, void (*start)()) {
  g_timeout_add_seconds(deadline_s, [](gpointer) -> gboolean { fail("deadline passed"); }, nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     // Disconnects before calling, so a later load can't start the steps again.
                     // The match is on the handler's data, which is the address of `start`.
                     g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
                     reinterpret_cast<void (*)()>(data)();
                   }),
                   reinterpret_cast<gpointer>(start));
}

void close_through_page(WebKitWebView* view) {
  if (failures()) fail(std::to_string(failures()) + " check(s) failed");
  // The zero timer lets this script return its answer before the close is asked for.
  run_js(view, "setTimeout(() => window.__TESMORO_INTERNALS__.invoke('plugin:window|close'), 0); return 'null';", [](nlohmann::json) {});
}

}  // namespace smoke
