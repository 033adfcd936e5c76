// One start of the desktop window, timed from the window being mapped to the first paint of the first screen
// (run under Xvfb by run_startup_bench.sh, which starts it five times per side and prints the medians):
//   app    the real program: backend, page bridge, the embedded interface;
//   bare   a plain WebKitGTK window showing the same embedded index page over the same scheme, with no
//          backend and no bridge, so the page runs on its local substitute: the floor a start can reach.
//          `bare signed-in` gives the substitute its pretend account first, so it too shows the home screen.
// The first screen is the sign-in form when the page shows one, else the home screen. A script added before the
// page's own records when that screen's element is first in the document and the frame after it, in wall-clock
// milliseconds, beside the time the window was mapped.
//   tesmoro_startup_bench app|bare [signed-in]
// prints one line: "first-paint-ms N screen NAME"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "host/assets/asset_table.h"
#include "host/desktop/navigation_policy.h"
#include "host/gtk/gtk_host.h"
#include "page_script.h"
#include "wiring/run.h"

using nlohmann::json;
using tesmoro::host::GtkHost;

namespace {

constexpr guint kDeadlineSeconds = 120;

// Runs before the page's own scripts: waits for the first screen's element, then for the frame that shows it.
constexpr const char* kFirstScreenProbe = R"JS(
(() => {
  const screens = [["sign-in", ".auth-gate form, .auth-screen form"], ["home", '[aria-label="Connect to Localhost"]']];
  const found = () => screens.find(([, selector]) => document.querySelector(selector));
  // What came before, on the same clock: the page's start, its scripts run (DOMContentLoaded follows the entry
  // module), anything in the root, and the modules the page asked for while it booted.
  const marks = [["page start", performance.timeOrigin]];
  const mark = (what) => marks.push([what, performance.timeOrigin + performance.now()]);
  document.addEventListener("DOMContentLoaded", () => mark("entry script run"));
  window.addEventListener("load", () => mark("load event"));
  const steps = () => marks;
  const record = (name) => requestAnimationFrame(() => requestAnimationFrame(() => {
    window.__firstScreen = { name, at: performance.timeOrigin + performance.now(), steps: steps() };
  }));
  let rooted = false;
  const observer = new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.localName === "link" || n.localName === "script") mark((n.href || n.src || "").replace(/^.*\//, "") + " asked for");
    if (!rooted && document.getElementById("root")?.firstChild) { rooted = true; mark("first render into #root"); }
    const screen = found();
    if (!screen) return;
    observer.disconnect();
    record(screen[0]);
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)JS";

constexpr const char* kAwaitFirstScreen = R"JS(
  while (!window.__firstScreen) await new Promise((r) => setTimeout(r, 20));
  return JSON.stringify(window.__firstScreen);
)JS";

double g_mapped_ms = 0;  // wall clock, ms since the epoch
GtkWindow* g_window = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "startup bench FAILED: %s\n", what.c_str());
  std::_Exit(1);
}

// The substitute's pretend account, as its own sign-in stores it.
constexpr const char* kSubstituteSignedIn =
    R"JS(localStorage.setItem("tesmoro-v2-dev-account", JSON.stringify({ email: "bench@example.org" }));)JS";

void add_script(WebKitWebView* view, const char* source) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void add_probe(WebKitWebView* view) { add_script(view, kFirstScreenProbe); }

// Starts timing at the window's map and answers once the page has painted its first screen.
void time_first_screen(GtkWindow* window, WebKitWebView* view) {
  g_window = window;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     g_mapped_ms = static_cast<double>(g_get_real_time()) / 1000.0;
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     tesmoro::desktop::call_page_function(
                         v, kAwaitFirstScreen,
                         [](json r) {
                           if (g_mapped_ms == 0) fail("the window was never mapped");
                           std::printf("first-paint-ms %.1f screen %s\n", r["at"].get<double>() - g_mapped_ms,
                                       r["name"].get<std::string>().c_str());
                           for (auto& step : r["steps"])
                             std::printf("  at %8.1f ms  %s\n", step[1].get<double>() - g_mapped_ms,
                                         step[0].get<std::string>().c_str());
                           std::fflush(stdout);
                           gtk_widget_destroy(GTK_WIDGET(g_window));
                         },
                         fail);
                   }),
                   nullptr);
  g_timeout_add_seconds(kDeadlineSeconds, [](gpointer) -> gboolean { fail("deadline passed"); }, nullptr);
}

// The embedded files over the same scheme as the program's, and nothing else.
void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request) ?: "";
  auto served = tesmoro::assets::embedded_assets().serve(path);
  if (!served) {
    GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not an embedded file", path.c_str());
    webkit_uri_scheme_request_finish_error(request, missing);
    return g_error_free(missing);
  }
  auto* bytes = new std::string(std::move(served->bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()),
                                                             [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "bytes", bytes, [](gpointer p) { delete static_cast<std::string*>(p); });
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   std::string(served->content_type).c_str());
  g_object_unref(stream);
}

int run_bare(bool signed_in) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "app", serve_embedded, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  if (signed_in) add_script(view, kSubstituteSignedIn);
  add_probe(view);
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window, 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  time_first_screen(window, view);
  webkit_web_view_load_uri(view, (std::string(tesmoro::host::kAppOrigin) + "/index.html").c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}

int run_app() {
  tesmoro::host::GtkLauncher launcher([](GtkHost& host) {
    add_probe(host.main_view());
    time_first_screen(host.window(), host.main_view());
  });
  return tesmoro::run(launcher);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const std::string account = argc == 3 ? argv[2] : "";
  if (mode == "app" && argc == 2) return run_app();
  if (mode == "bare" && (argc == 2 || account == "signed-in")) return run_bare(argc == 3);
  std::fputs("usage: tesmoro_startup_bench app|bare [signed-in]\n", stderr);
  return 2;
}
