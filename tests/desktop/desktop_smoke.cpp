// Desktop smoke test: runs the real window, view, embedded interface and page bridge, and drives them from
// inside the process (as a person would from outside): the page answers ping through the bridge, host
// functions are allow-listed, a cross-origin frame and a page after a forced navigation cannot call a command,
// the main view refuses to leave the interface, local storage survives a restart, and the window closes with
// status 0. Run twice with the same HOME: `first` stores a value, `second` finds it, opens a live terminal from
// the home screen, copies and pastes through the X clipboard with real key presses, and closes through the window
// facility.
//   tesmoro-desktop-smoke first|second SCREENSHOT.png   (the second phase also writes SCREENSHOT-terminal.png)
//   tesmoro-desktop-smoke browser SCREENSHOT.png        child views and a browser pane (tests/desktop/browser_phase.cpp)
//   tesmoro-desktop-smoke unsaved SCREENSHOT.png        the window manager's close with unsaved editor text asks first
//   tesmoro-desktop-smoke gate SCREENSHOT.png           a HOME without a session registers through the sign-in gate
//                                                      (also writes SCREENSHOT-frame.png)
//   tesmoro-desktop-smoke ai_notify|ai_history_first|ai_history_second|ai_bench SCREENSHOT.png
//                                                      the AI panel on the provider peer (tests/desktop/ai_phase.cpp)
//   tesmoro-desktop-smoke collab_guest SCREENSHOT.png    the window as a collaboration guest (run_collab.sh)
// The `flood` phase, run on its own, cats a 200 MiB numbered file in a live terminal of the window: the END line
// shows its size, the rows above it are the file's last lines and the scrollback starts at the line it must.
//   tesmoro-desktop-smoke drop|plugin_drop SCREENSHOT.png DRAG-SOURCE   files dragged from another X client onto
//   the SFTP panel, or a plugin package onto the window (which also writes SCREENSHOT-overlay.png)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/gtk/gtk_host.h"
#include "host/gtk/render_device.h"
#include "support/sshd_fixture.h"
#include "support/zip_writer.h"
#include "tests/desktop/ai_phase.h"
#include "tests/desktop/browser_phase.h"
#include "tests/desktop/collab_phase.h"
#include "tests/desktop/smoke_support.h"
#include "tests/desktop/x_input.h"

using nlohmann::json;
using tesmoro::host::GtkHost;

namespace {

constexpr guint kDeadlineSeconds = 110;  // the whole run, within the scripts' 120 s; a hang fails instead of blocking ctest
constexpr guint kFloodDeadlineSeconds = 570;  // the flood phase: 200 MiB through the page on a busy machine

std::string g_phase;
std::string g_screenshot;
GtkHost* g_host = nullptr;
SoupServer* g_server = nullptr;
std::string g_origin;  // https://127.0.0.1:PORT
std::string g_plain;   // http://127.0.0.1:PORT, for requests the backend makes
std::string g_nav_target_seen;
std::function<void()> g_on_nav_refused;
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};
Box g_local_tile;  // the Localhost tile's card in the screenshot, in device pixels
using smoke::expect;
using smoke::fail;

void run_js(const std::string& body, std::function<void(json)> next) { smoke::run_js(g_host->main_view(), body, std::move(next)); }

// A self-signed certificate for 127.0.0.1, made for this run.
GTlsCertificate* make_certificate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  X509_set_version(cert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  GError* error = nullptr;
  GTlsCertificate* tls = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
  if (!tls) fail(std::string("certificate: ") + error->message);
  return tls;
}

// The probe page, served cross-origin: it tries the bridge every way a foreign page could and reports.
constexpr const char* kProbePage = R"HTML(<!doctype html><html><body><script>
(async () => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tesmoro;
  const r = { top: window.top === window, hasBridge: typeof window.__TESMORO_GTK__ !== "undefined" };
  try { r.parentBridge = typeof window.parent.__TESMORO_GTK__; } catch (e) { r.parentBridge = "blocked"; }
  const attempts = [{ cmd: "ping", payload: {} }, { token: "0".repeat(64), cmd: "ping", payload: {} },
                    { token: "", cmd: "plugin:window|close", payload: {} }];
  r.replies = h ? await Promise.all(attempts.map((a) => h.postMessage(JSON.stringify(a)).then(String, (e) => "rejected " + e)))
                : ["no handler"];
  r.notification = typeof Notification === "undefined" ? "absent" : await Notification.requestPermission();
  if (window.top !== window) window.parent.postMessage(JSON.stringify(r), "*");
  else window.__probe = r;
})();
</script></body></html>)HTML";

void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  std::string p = path ? path : "";
  if (p == "/nav-target.html") g_nav_target_seen = p;
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kProbePage, std::strlen(kProbePage));
}

void start_probe_server() {
  GTlsCertificate* cert = make_certificate();
  g_server = soup_server_new("tls-certificate", cert, nullptr);
  soup_server_add_handler(g_server, nullptr, serve, nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(g_server, 0,
                                static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
                                &error))
    fail(std::string("probe server: ") + error->message);
  if (!soup_server_listen_local(g_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
    fail(std::string("probe server: ") + error->message);
  GSList* uris = soup_server_get_uris(g_server);
  for (GSList* u = uris; u; u = u->next) {
    GUri* uri = static_cast<GUri*>(u->data);
    std::string port = std::to_string(g_uri_get_port(uri));
    if (std::string(g_uri_get_scheme(uri)) == "https") g_origin = "https://127.0.0.1:" + port;
    else g_plain = "http://127.0.0.1:" + port;
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // Test-only trust in this run's certificate; the product trusts the system's store alone.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(g_host->main_view()), cert,
                                                    "127.0.0.1");
  g_object_unref(cert);
}

const char* kWaitForInternals = R"JS(
  const deadline = Date.now() + 20000;
  while (!window.__TESMORO_INTERNALS__) {
    if (Date.now() > deadline) throw new Error("the page installed no host bridge");
    await new Promise((r) => setTimeout(r, 10));
  }
  const api = window.__TESMORO_INTERNALS__;
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
)JS";

// A page script's helper: submits a folder in the file panel's path field, as typed and entered at once.
const char* kGoToFolder = R"JS(
    const goToFolder = (folder) => {
      const input = document.querySelector('input[aria-label="Remote path"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, folder);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.form.requestSubmit();
    };
)JS";

void finish_with_close();

void step_screenshot_and_forced_navigation();
void step_forced_navigation();
void step_iframe();

void step_navigation_lock() {
  // A script sending the main view to a web page: the request may go out, the page never commits.
  g_on_nav_refused = [] {
    run_js(std::string(kWaitForInternals) + R"JS(
      return JSON.stringify({ href: location.href, ping: await settle(api.invoke("ping")) });)JS",
           [](json r) {
             expect(r["href"].get<std::string>().starts_with("app://localhost/"), "the main view stays on the interface");
             expect(r["ping"]["ok"] == "tesmoro-desk v1.1.2", "the interface still answers after the refused navigation");
             step_screenshot_and_forced_navigation();
           });
  };
  run_js("location.href = " + json(g_origin + "/nav-target.html").dump() + "; return 'null';", [](json) {});
}

gboolean on_load_failed_hook(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n >= 3) {
    const char* uri = g_value_get_string(&values[2]);
    if (uri && std::string(uri).ends_with("/nav-target.html") && g_on_nav_refused) {
      auto next = std::move(g_on_nav_refused);
      g_on_nav_refused = nullptr;
      g_idle_add([](gpointer p) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      }, new std::function<void()>(std::move(next)));
    }
  }
  return TRUE;
}

void step_iframe() {
  run_js(std::string(kWaitForInternals) + "const origin = " + json(g_origin).dump() + ";" + R"JS(
    const report = new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error("the frame never reported")), 20000);
      window.addEventListener("message", (e) => { if (e.origin === origin) { clearTimeout(t); resolve(e.data); } });
    });
    const frame = document.createElement("iframe");
    frame.src = origin + "/probe.html";
    document.body.appendChild(frame);
    const r = JSON.parse(await report);
    r.href = location.href;
    frame.remove();
    return JSON.stringify(r);)JS",
         [](json r) {
           expect(r["top"] == false, "the probe runs in a frame");
           expect(r["hasBridge"] == false, "a frame gets no bridge of its own");
           expect(r["parentBridge"] == "blocked", "a cross-origin frame cannot reach the top frame's bridge");
           bool all_refused = r["replies"].size() == 3;
           for (auto& reply : r["replies"])
             all_refused = all_refused && reply.get<std::string>().find("not found") != std::string::npos;
           expect(all_refused, "every call from the frame is refused as not found: " + r["replies"].dump());
           expect(r["notification"] == "denied", "a cross-origin frame is refused notifications: " + r["notification"].dump());
           expect(r["href"].get<std::string>().starts_with("app://localhost/"), "the frame left the main view alone");
           step_navigation_lock();
         });
}

// Asked to shrink below its minimum, the window stops at 800 by 500. A configure event at the opening size
// may still be on its way from before the request: the answer is the first one that differs from it.
void step_minimum_size() {
  static gulong handler = 0;
  handler = g_signal_connect(g_host->window(), "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEventConfigure* e, gpointer) -> gboolean {
                               if (e->width == 1280 && e->height == 800) return FALSE;
                               g_signal_handler_disconnect(w, handler);
                               expect(e->width >= 800 && e->height >= 500 && e->width < 1280,
                                      "the window cannot shrink below 800 by 500 (" + std::to_string(e->width) + "x" +
                                          std::to_string(e->height) + ")");
                               g_idle_add([](gpointer) -> gboolean {
                                 step_iframe();
                                 return G_SOURCE_REMOVE;
                               }, nullptr);
                               return FALSE;
                             }),
                             nullptr);
  gtk_window_resize(g_host->window(), 400, 300);
}

void step_bridge() {
  run_js(std::string(kWaitForInternals) + "const plain = " + json(g_plain).dump() + ";" + R"JS(
    const r = {};
    // A request made by the backend, its body streamed back over a channel.
    const channel = api.createChannel();
    const chunks = [];
    channel.onmessage = (m) => chunks.push(atob(m.data));
    const rid = await api.invoke("plugin:http|fetch", { method: "GET", url: plain + "/probe.html" });
    r.fetchHead = await settle(api.invoke("plugin:http|fetch_send", { rid }));
    r.fetchDone = await settle(api.invoke("plugin:http|fetch_read_body", { rid, onChunk: channel }));
    r.fetchBody = chunks.join("");
    r.ftp = await settle(api.invoke("plugin:http|fetch", { method: "GET", url: "ftp://127.0.0.1/x" }));
    // A payload nested far deeper than any real one is refused whole; the bridge goes on serving.
    let deep = [];
    for (let i = 0; i < 20000; i++) deep = [deep];
    r.deep = await settle(api.invoke("ping", { deep }));
    r.ping = await settle(api.invoke("ping"));
    r.unknown = await settle(api.invoke("Ping"));
    r.notListed = await settle(api.invoke("plugin:window|set_decorations"));
    r.exit = await settle(api.invoke("plugin:process|exit"));
    r.unsupported = await settle(api.invoke("plugin:menu|new"));
    r.fileUrl = await settle(api.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    r.jsUrl = await settle(api.invoke("plugin:opener|open_url", { url: "javascript:alert(1)" }));
    r.maximized = await settle(api.invoke("plugin:window|is_maximized"));
    const got = new Promise((resolve) => api.listen("tesmoro-smoke", resolve));
    r.emit = await settle(api.invoke("plugin:event|emit", { event: "tesmoro-smoke", payload: { n: 1 } }));
    r.event = await got;
    const raw = window.webkit.messageHandlers.tesmoro;
    r.noToken = JSON.parse(await raw.postMessage(JSON.stringify({ cmd: "ping", payload: {} })));
    // The interface renders its frame (the caption buttons) into #root and its gateway reaches the backend.
    const until = Date.now() + 30000;
    while (!document.querySelector("#root .window-controls") && Date.now() < until)
      await new Promise((resolve) => setTimeout(resolve, 50));
    r.renderedFrame = !!document.querySelector("#root .window-controls");
    // The home screen with the built-in host's tile.
    const tileUntil = Date.now() + 30000;
    const tile = () => document.querySelector('#root .os-host-icon__card[aria-label="Connect to Localhost"]');
    while (!tile() && Date.now() < tileUntil) await new Promise((resolve) => setTimeout(resolve, 50));
    r.localTile = tile() ? tile().closest(".os-host-icon").querySelector(".os-host-icon__name").textContent : null;
    r.gatewayPing = window.api && window.api._ping ? await settle(window.api._ping()) : null;
    return JSON.stringify(r);)JS",
         [](json r) {
           expect(r["ping"]["ok"] == "tesmoro-desk v1.1.2", "the page's ping is answered through the bridge");
           expect(r["fetchHead"]["ok"]["status"] == 200 && r["fetchDone"].contains("ok") &&
                      r["fetchBody"].get<std::string>().find("messageHandlers") != std::string::npos,
                  "a host fetch streams its body to the page over a channel");
           expect(r["ftp"]["err"] == "url not allowed on the configured scope: ftp://127.0.0.1/x",
                  "the HTTP facility refuses an ftp address");
           expect(r["deep"]["err"] == "JSON nested deeper than 512 levels",
                  "a call nested 20,000 levels deep is refused with the nesting limit");
           expect(r["unknown"]["err"] == "Command Ping not found", "an unknown command is refused");
           expect(r["notListed"]["err"] == "Command plugin:window|set_decorations not found",
                  "a host function not on the permission list is refused");
           expect(r["exit"]["err"] == "Command plugin:process|exit not found", "process exit is not granted");
           expect(r["unsupported"]["err"] == "plugin:menu|new is not supported by this host",
                  "a granted function without use answers not supported");
           expect(r["fileUrl"]["err"] == "Not allowed to open url file:///etc/passwd", "the opener refuses file:");
           expect(r["jsUrl"].contains("err"), "the opener refuses javascript:");
           expect(r["maximized"]["ok"] == false, "the window opens unmaximized");
           expect(r["event"] == json{{"n", 1}}, "a global event reaches the page's listener");
           expect(r["noToken"]["err"] == "Command ping not found", "a call without the token is refused");
           expect(r["renderedFrame"] == true, "the interface rendered its frame with the caption buttons");
           expect(r["localTile"] == "Localhost", "the home screen shows the Localhost tile");
           expect(r["gatewayPing"].is_object() && r["gatewayPing"]["ok"] == "tesmoro-desk v1.1.2",
                  "window.api reaches the backend through the bridge");
           int w = 0, h = 0;
           gtk_window_get_size(g_host->window(), &w, &h);
           expect(w == 1280 && h == 800, "the window opens at 1280 by 800 (" + std::to_string(w) + "x" + std::to_string(h) + ")");
           expect(!gtk_window_get_decorated(g_host->window()), "the window has no native decorations");
           expect(std::string(gtk_window_get_title(g_host->window())) == "Tesmoro", "the window title");
           step_minimum_size();
         });
}

// The view's own rendering of what is on screen (the window's pixels hold no accelerated content), then `next`.
void take_screenshot(std::function<void()> next) {
  auto* cb = new std::function<void()>(std::move(next));
  webkit_web_view_get_snapshot(
      g_host->main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!shot) fail(std::string("no screenshot: ") + (error ? error->message : "?"));
        cairo_surface_flush(shot);
        // A page that rendered has more than one colour.
        const unsigned char* px = cairo_image_surface_get_data(shot);
        int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
        int stride = cairo_image_surface_get_stride(shot);
        bool varied = false;
        for (int y = 0; y < height && !varied; y += 2)
          for (int x = 0; x < width && !varied; x += 2)
            varied = std::memcmp(px + y * stride + x * 4, px, 4) != 0;
        expect(varied, "the screenshot shows a rendered page");
        // The tile's card is drawn lighter than the desktop around it: compare its inside with the strip
        // just left of it.
        auto mean_luma = [&](int x0, int y0, int x1, int y1) {
          double sum = 0;
          int n = 0;
          for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
              const unsigned char* p = px + y * stride + x * 4;  // BGRA
              sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
              ++n;
            }
          return n ? sum / n : -1.0;
        };
        const Box& t = g_local_tile;
        const int cx0 = static_cast<int>(t.x + t.w * 0.15), cx1 = static_cast<int>(t.x + t.w * 0.85);
        const int cy0 = static_cast<int>(t.y + t.h * 0.15), cy1 = static_cast<int>(t.y + t.h * 0.85);
        const double inside = mean_luma(cx0, cy0, cx1, cy1);
        const double beside = mean_luma(static_cast<int>(t.x - 24), cy0, static_cast<int>(t.x - 4), cy1);
        expect(t.w > 0 && inside > beside + 2,
               "the screenshot shows the Localhost tile's card (luma " + std::to_string(inside) + " over " +
                   std::to_string(beside) + ")");
        if (cairo_surface_write_to_png(shot, g_screenshot.c_str()) != CAIRO_STATUS_SUCCESS) fail("saving the screenshot");
        cairo_surface_destroy(shot);
        (*next)();
      },
      cb);
}

// The view's rendering written to `path`, then `next`.
void take_screenshot_to(const std::string& path, std::function<void()> next) { smoke::screenshot(*g_host, path, std::move(next)); }

std::string sftp_screenshot_path() { return g_screenshot; }

void step_screenshot_and_forced_navigation() {
  // Two frames later the page is on screen; the Localhost tile's card is measured then, for the check.
  run_js(R"JS(await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const card = document.querySelector('#root .os-host-icon__card[aria-label="Connect to Localhost"]');
    const b = card && card.getBoundingClientRect();
    return JSON.stringify(b ? { x: b.x, y: b.y, w: b.width, h: b.height, scale: window.devicePixelRatio } : null);)JS",
         [](json box) {
           if (box.is_object()) {
             const double k = box["scale"].get<double>();
             g_local_tile = {box["x"].get<double>() * k, box["y"].get<double>() * k, box["w"].get<double>() * k,
                             box["h"].get<double>() * k};
           }
           take_screenshot(step_forced_navigation);
         });
}

void step_forced_navigation() {
  {
    // Forced navigation: with the host's navigation lock taken away, the view goes to a web page. That page
    // must find no bridge, and even this launch's token must not let it call.
    guint removed = g_signal_handlers_disconnect_matched(
        g_host->main_view(), static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
        g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, g_host);
    if (removed != 1) fail("the navigation lock was not found");
    g_signal_connect(g_host->main_view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer) {
                       static bool done = false;
                       if (e != WEBKIT_LOAD_FINISHED || done) return;
                       done = true;
                       (void)view;
                       run_js("const token = " + json(g_host->bridge_token()).dump() + ";" + R"JS(
                         const h = window.webkit.messageHandlers.tesmoro;
                         const r = { href: location.href, hasBridge: typeof window.__TESMORO_GTK__ !== "undefined" };
                         r.withToken = JSON.parse(await h.postMessage(JSON.stringify({ token, cmd: "ping", payload: {} })));
                         r.notification = await Notification.requestPermission();
                         return JSON.stringify(r);)JS",
                              [](json r) {
                                expect(r["href"].get<std::string>().starts_with("https://127.0.0.1:"),
                                       "the forced navigation reached the web page: " + r.dump());
                                expect(r["hasBridge"] == false, "a foreign top-frame page gets no bridge");
                                expect(r["withToken"]["err"] == "Command ping not found",
                                       "a foreign page is refused even with this launch's token");
                                expect(r["notification"] == "denied", "a foreign page is refused notifications");
                                finish_with_close();
                              });
                     }),
                     nullptr);
    webkit_web_view_load_uri(g_host->main_view(), (g_origin + "/forced.html").c_str());
  }
}

void finish_with_close() {
  if (smoke::failures()) fail(std::to_string(smoke::failures()) + " check(s) failed");
  gtk_window_close(g_host->window());
}

void run_first_phase() {
  run_js(std::string(kWaitForInternals) + R"JS(
    localStorage.setItem("tesmoro.smoke", "kept across restarts");
    return 'null';)JS",
         [](json) { step_bridge(); });
}

std::string terminal_screenshot_path() {
  std::string path = g_screenshot;
  const auto dot = path.rfind(".png");
  return (dot == std::string::npos ? path : path.substr(0, dot)) + "-terminal.png";
}

void step_clipboard();

// Input as the X server delivers it from a keyboard and mouse (the test extension), not page events.
Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void x_keys(std::initializer_list<KeySym> chord) {
  Display* d = x_display();
  for (KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  for (auto k = std::rbegin(chord); k != std::rend(chord); ++k)
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
  XFlush(d);
}

// A double click at a point of the view, in CSS pixels.
void x_double_click(double css_x, double css_y, double scale) {
  GtkWidget* view = GTK_WIDGET(g_host->main_view());
  int ox = 0, oy = 0, vx = 0, vy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_host->window())), &ox, &oy);
  gtk_widget_translate_coordinates(view, GTK_WIDGET(g_host->window()), 0, 0, &vx, &vy);
  const int factor = gtk_widget_get_scale_factor(view);
  Display* d = x_display();
  XTestFakeMotionEvent(d, -1, (ox + vx) * factor + static_cast<int>(css_x * scale),
                       (oy + vy) * factor + static_cast<int>(css_y * scale), CurrentTime);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
  }
  XFlush(d);
}

// What the X clipboard holds, read by xclip, another X client; `next` gets it.
void xclip(std::function<void(std::string)> next) {
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
      "xclip", "-selection", "clipboard", "-o", nullptr);
  if (!p) fail(std::string("xclip: ") + error->message);
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* proc, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> next(static_cast<std::function<void(std::string)>*>(data));
        char* out = nullptr;
        GError* error = nullptr;
        if (!g_subprocess_communicate_utf8_finish(G_SUBPROCESS(proc), result, &out, nullptr, &error))
          fail(std::string("xclip: ") + error->message);
        std::string text = out ? out : "";
        g_free(out);
        g_object_unref(proc);
        (*next)(text);
      },
      new std::function<void(std::string)>(std::move(next)));
}

// Asks the clipboard until it holds `want` or the deadline passes; `next` gets whether it did.
void await_clipboard(std::string want, gint64 deadline, std::function<void(bool, std::string)> next) {
  xclip([want, deadline, next](std::string got) {
    if (got == want || g_get_monotonic_time() > deadline) return next(got == want, got);
    g_timeout_add(50, [](gpointer p) -> gboolean {
      std::unique_ptr<std::function<void()>> again(static_cast<std::function<void()>*>(p));
      (*again)();
      return G_SOURCE_REMOVE;
    }, new std::function<void()>([want, deadline, next] { await_clipboard(want, deadline, next); }));
  });
}

// Rows of the terminal grid, and a wait on them, for the scripts below.
const char* kTerminalRows = R"JS(
  const until = Date.now() + 30000;
  const rows = () => [...document.querySelectorAll(".pane-chrome .xterm-rows > div")].map((r) => r.textContent.trim());
  const wait = async (what, probe) => {
    while (!probe()) {
      if (Date.now() > until) throw new Error("timed out waiting for " + what + ": " + JSON.stringify(rows()));
      await new Promise((r) => setTimeout(r, 20));
    }
  };
)JS";

void close_window() {
  if (smoke::failures()) fail(std::to_string(smoke::failures()) + " check(s) failed");
  run_js(std::string(kWaitForInternals) + R"JS(
    setTimeout(() => api.invoke("plugin:window|close"), 0);
    return 'null';)JS",
         [](json) {});
}

// A pasted command, then Enter: the shell runs what came from the clipboard.
constexpr const char* kPasted = "echo pasted-$((6*8))";

void step_paste() {
  // Set as any GTK program does it, offering every text target; xclip then reads it as another X client would.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), kPasted, -1);
    await_clipboard(kPasted, g_get_monotonic_time() + 30 * G_USEC_PER_SEC, [](bool held, std::string got) {
      expect(held, "a text is on the X clipboard (" + got + ")");
      x_keys({XK_Control_L, XK_Shift_L, XK_v});
      run_js(std::string(kTerminalRows) + "const pasted = " + json(kPasted).dump() + ";" + R"JS(
        await wait("the pasted text at the prompt", () => rows().some((r) => r.endsWith(pasted)));
        return 'true';)JS",
             [](json) {
               x_keys({XK_Return});
               run_js(std::string(kTerminalRows) + R"JS(
                 await wait("the pasted command's answer", () => rows().includes("pasted-48"));
                 return 'true';)JS",
                      [](json) {
                        expect(true, "Ctrl+Shift+V pastes the clipboard into the shell, which runs it");
                        close_window();
                      });
             });
  });
}

// The answer on the grid is selected by a double click and copied with Ctrl+Shift+C; xclip must then read it.
void step_clipboard() {
  XSetInputFocus(x_display(), gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(g_host->window()))),
                 RevertToParent, CurrentTime);
  run_js(std::string(kTerminalRows) + R"JS(
    const row = [...document.querySelectorAll(".pane-chrome .xterm-rows > div")].find((r) => r.textContent.trim() === "smoke-42");
    const b = row.getBoundingClientRect();
    return JSON.stringify({ x: b.x + 4, y: b.y + b.height / 2, scale: window.devicePixelRatio });)JS",
         [](json at) {
           x_double_click(at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>());
           run_js(std::string(kTerminalRows) + R"JS(
             await wait("a selection", () => document.querySelector(".pane-chrome .xterm-selection div"));
             return 'true';)JS",
                  [](json) {
                    x_keys({XK_Control_L, XK_Shift_L, XK_c});
                    await_clipboard("smoke-42", g_get_monotonic_time() + 30 * G_USEC_PER_SEC,
                                    [](bool held, std::string got) {
                                      expect(held, "Ctrl+Shift+C copies the selected answer to the X clipboard (" +
                                                       got + ")");
                                      if (smoke::failures()) fail(std::to_string(smoke::failures()) + " check(s) failed");
                                      step_paste();
                                    });
                  });
         });
}

// The home screen's Terminal opens a live local shell in the window: text typed into the terminal runs and
// its answer appears on the grid. The window is shot with the terminal, then closed through the window
// facility.
void step_terminal_and_close() {
  run_js(R"JS(
    const until = Date.now() + 30000;
    const wait = async (what, probe) => {
      while (!probe()) {
        if (Date.now() > until)
          throw new Error("timed out waiting for " + what + ": " + JSON.stringify({ rows: rows(),
            pane: (document.querySelector(".pane-chrome") || document.body).innerText.slice(0, 400) }));
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    const rows = () => [...document.querySelectorAll(".pane-chrome .xterm-rows > div")].map((r) => r.textContent.trim());
    const button = () => document.querySelector('#root button[aria-label="Open terminal"]');
    // The host tiles come after the frame has loaded the host list, so the frame is listening by then.
    await wait("the home screen", () => button() && document.querySelector('#root [aria-label="Connect to Localhost"]'));
    button().click();
    await wait("a prompt", () => document.querySelector('.pane-chrome__toolbar[data-connected="true"]') &&
                                 rows().some((r) => /[$#]$/.test(r)));
    const input = document.querySelector(".pane-chrome .xterm textarea");
    input.focus();
    input.dispatchEvent(new InputEvent("input", { data: "echo smoke-$((6*7))\r", inputType: "insertText", bubbles: true }));
    await wait("the command's answer", () => rows().includes("smoke-42"));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({ title: document.querySelector(".pane-chrome__title").textContent });)JS",
         [](json r) {
           expect(r["title"] == "Localhost", "the Terminal button opens a live terminal titled Localhost");
           webkit_web_view_get_snapshot(
               g_host->main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
               [](GObject* view, GAsyncResult* result, gpointer) {
                 GError* error = nullptr;
                 cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
                 if (!shot) fail(std::string("no terminal screenshot: ") + (error ? error->message : "?"));
                 if (cairo_surface_write_to_png(shot, terminal_screenshot_path().c_str()) != CAIRO_STATUS_SUCCESS)
                   fail("saving the terminal screenshot");
                 cairo_surface_destroy(shot);
                 step_clipboard();
               },
               nullptr);
         });
}

void run_second_phase() {
  run_js(std::string(kWaitForInternals) + R"JS(
    return JSON.stringify({ kept: localStorage.getItem("tesmoro.smoke") });)JS",
         [](json r) {
           expect(r["kept"] == "kept across restarts", "local storage survives a restart");
           if (smoke::failures()) fail("local storage was lost");
           step_terminal_and_close();
         });
}

// Line i (from 1) of the flood file: its number in eight digits, a space and 54 letters that shift with i; 64
// bytes with the LF, so a lost, doubled or torn stretch shows in the rows around it.
constexpr std::int64_t kFloodLines = 200LL * 1024 * 1024 / 64;
constexpr std::int64_t kFloodScrollback = 5000;  // the terminal's default scrollback of a fresh HOME

std::string flood_line(std::int64_t i) {
  static const std::string letters = [] {
    std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return abc + abc + abc;
  }();
  char number[24];
  std::snprintf(number, sizeof number, "%08" PRId64 " ", i);
  return number + letters.substr(static_cast<std::size_t>(i % 26), 54);
}

std::string write_flood_file() {
  const std::string path = std::string(g_get_home_dir()) + "/flood.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) fail("cannot write " + path);
  std::string block;
  for (std::int64_t i = 1; i <= kFloodLines; ++i) {
    block += flood_line(i);
    block += '\n';
    if (block.size() >= (1u << 20) || i == kFloodLines) {
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) fail("short write to " + path);
      block.clear();
    }
  }
  if (std::fclose(f) != 0) fail("closing " + path);
  return path;
}

void run_flood_phase() {
  const std::string file = write_flood_file();
  const std::int64_t size = kFloodLines * 64;
  run_js(std::string(kWaitForInternals) + "const command = " +
             json("cat " + file + "; echo END-$(wc -c < " + file + ")\r").dump() + "; const end = " +
             json("END-" + std::to_string(size)).dump() + ";" + R"JS(
    const until = Date.now() + 540000;
    const rows = () => [...document.querySelectorAll(".pane-chrome .xterm-rows > div")].map((r) =>
      r.textContent.replace(/\u00a0/g, " ").trimEnd());
    const wait = async (what, probe) => {
      while (!probe()) {
        if (Date.now() > until) throw new Error("timed out waiting for " + what + ": " + JSON.stringify(rows().slice(-4)));
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    const button = () => document.querySelector('#root button[aria-label="Open terminal"]');
    await wait("the home screen", () => button() && document.querySelector('#root [aria-label="Connect to Localhost"]'));
    button().click();
    await wait("a prompt", () => document.querySelector('.pane-chrome__toolbar[data-connected="true"]') &&
                                 rows().some((r) => /[$#]$/.test(r)));
    const errors = [];
    window.addEventListener("error", (e) => errors.push(String(e.message)));
    window.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));
    const input = document.querySelector(".pane-chrome .xterm textarea");
    input.focus();
    const t0 = performance.now();
    input.dispatchEvent(new InputEvent("input", { data: command, inputType: "insertText", bubbles: true }));
    await wait("the END line", () => rows().includes(end));
    const seconds = (performance.now() - t0) / 1000;
    await wait("the prompt after END", () => /[$#]$/.test(rows().at(-1)) && rows().at(-2) === end);
    const screen = rows();
    // Up to the top of the scrollback: wheel turns until the top row stays put.
    const target = document.querySelector(".pane-chrome .xterm-screen");
    let top = null, still = 0;
    while (still < 3) {
      target.dispatchEvent(new WheelEvent("wheel", { deltaY: -100000, deltaMode: 0, bubbles: true, cancelable: true }));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const now = rows()[0];
      still = now === top ? still + 1 : 0;
      top = now;
      if (Date.now() > until) throw new Error("the scrollback never reached its top");
    }
    return JSON.stringify({ screen, top, seconds, errors });)JS",
         [size](json r) {
           const auto screen = r["screen"].get<std::vector<std::string>>();
           const auto n = static_cast<std::int64_t>(screen.size());
           const double seconds = r["seconds"].get<double>();
           std::fprintf(stderr, "     200 MiB on screen in %.1f s (%.1f MB/s)\n", seconds, size / 1e6 / seconds);
           bool last_lines = n >= 3;
           for (std::int64_t k = 0; k + 2 < n; ++k)
             last_lines = last_lines && screen[static_cast<std::size_t>(k)] == flood_line(kFloodLines - (n - 3) + k);
           expect(last_lines, "the rows above END are the file's last lines: " + json(screen).dump().substr(0, 400));
           const std::string first = flood_line(kFloodLines - (kFloodScrollback + n - 2) + 1);
           expect(r["top"] == first, "the scrollback starts at " + first + ", found " + r["top"].dump());
           expect(r["errors"].empty(), "the page reported no error: " + r["errors"].dump());
           close_window();
         });
}

// ---- drop: files and a folder dragged from another X client onto the SFTP panel ----
//
// A GTK drag source in its own process offers file URIs; real pointer events (the X test extension) drag them
// onto the panel of a pane on a loopback sshd. The uploads must run with progress and the server's files must
// hold the dropped bytes exactly. The first drag carries the same file twice; it is sent once.

struct DropRun {
  std::unique_ptr<tesmoro::testing::SshdFixture> sshd;
  std::string helper;         // the drag source executable
  std::filesystem::path local;   // the dropped files, under HOME
  std::filesystem::path remote;  // the panel's folder on the server
};
DropRun g_drop;

std::string slurp_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  unsigned x = seed;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// Everything the drop run needs before the window starts: the server, its folder, the files, the host list.
void prepare_drop_run(const std::string& helper) {
  namespace fs = std::filesystem;
  g_drop.helper = helper;
  g_drop.sshd = std::make_unique<tesmoro::testing::SshdFixture>();
  const fs::path home = std::getenv("HOME");
  const fs::path key = g_drop.sshd->make_user_key(home / ".ssh", "ed25519");
  g_drop.local = home / "to-drop";
  write_file(g_drop.local / "one.bin", random_bytes(3 * 1024 * 1024 + 11, 1));
  write_file(g_drop.local / "tree/a.txt", "first file of the tree\n");
  write_file(g_drop.local / "tree/sub/b.bin", random_bytes(700 * 1024, 2));
  write_file(g_drop.local / "tree/sub/empty", "");
  g_drop.remote = fs::path(g_drop.sshd->user_home()) / "uploads";
  fs::create_directories(g_drop.remote);
  struct stat owner {};
  if (::stat(g_drop.sshd->user_home().c_str(), &owner) == 0 && ::chown(g_drop.remote.c_str(), owner.st_uid, owner.st_gid) != 0)
    fail("cannot hand the upload folder to the server's user");
  const json hosts = json::array({
      {{"id", "tesmoro-localhost"}, {"name", "Localhost"}, {"hostname", "127.0.0.1"}, {"port", 22},
       {"username", "smoke"}, {"authType", "local"}},
      {{"id", "box"}, {"name", "Box"}, {"hostname", "127.0.0.1"}, {"port", g_drop.sshd->port()},
       {"username", g_drop.sshd->user()}, {"authType", "key"}, {"privateKeyPath", key.string()}},
  });
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path folder = fs::path(data ? data : (home / ".local/share").string()) / "com.tesmoro.app";
  fs::create_directories(folder);
  write_file(folder / "hosts.json", hosts.dump(2));
}

// Pointer position of a point of the view, in the X server's pixels.
std::pair<int, int> view_point(double css_x, double css_y, double scale) {
  GtkWidget* view = GTK_WIDGET(g_host->main_view());
  int ox = 0, oy = 0, vx = 0, vy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_host->window())), &ox, &oy);
  gtk_widget_translate_coordinates(view, GTK_WIDGET(g_host->window()), 0, 0, &vx, &vy);
  const int factor = gtk_widget_get_scale_factor(view);
  return {(ox + vx) * factor + static_cast<int>(css_x * scale), (oy + vy) * factor + static_cast<int>(css_y * scale)};
}

// A person's drag: press on the source, move in small steps (each a main-loop turn apart, so both clients
// see the motion), release over the target; `next` runs after the release. `at_target`, when set, runs while
// the pointer hovers over the target and resumes the drag by calling what it is given.
struct PointerDrag {
  int x0, y0, x1, y1;
  int step = 0;
  std::function<void()> next;
  std::function<void(std::function<void()>)> at_target;
};
constexpr int kDragSteps = 40;

gboolean drag_step(gpointer data) {
  auto* d = static_cast<PointerDrag*>(data);
  Display* x = x_display();
  if (d->step == 0) {
    XTestFakeMotionEvent(x, -1, d->x0, d->y0, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
  } else if (d->step <= kDragSteps) {
    const double f = static_cast<double>(d->step) / kDragSteps;
    XTestFakeMotionEvent(x, -1, d->x0 + static_cast<int>((d->x1 - d->x0) * f), d->y0 + static_cast<int>((d->y1 - d->y0) * f),
                         CurrentTime);
  } else if (d->step <= kDragSteps + 5) {
    XTestFakeMotionEvent(x, -1, d->x1 + (d->step % 2), d->y1, CurrentTime);  // hover so the target settles
    if (d->step == kDragSteps + 5 && d->at_target) {
      XFlush(x);
      ++d->step;
      auto hover = std::move(d->at_target);
      d->at_target = nullptr;
      hover([d] { g_timeout_add(15, drag_step, d); });
      return G_SOURCE_REMOVE;
    }
  } else {
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    auto next = std::move(d->next);
    delete d;
    next();
    return G_SOURCE_REMOVE;
  }
  XFlush(x);
  ++d->step;
  return G_SOURCE_CONTINUE;
}

// Starts the drag source with `uris` at (x, y) and, once it shows, drags from it to the target point.
void drag_from_source(const std::vector<std::string>& uris, int tx, int ty, std::function<void()> next,
                      std::function<void(std::function<void()>)> at_target = nullptr) {
  constexpr int kSourceX = 1340, kSourceY = 120;
  std::vector<const char*> argv{g_drop.helper.c_str(), "1340", "120"};
  for (auto& u : uris) argv.push_back(u.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!p) fail(std::string("drag source: ") + error->message);
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(p));
  struct Pending {
    GSubprocess* p;
    GDataInputStream* out;
    int tx, ty;
    std::function<void()> next;
    std::function<void(std::function<void()>)> at_target;
  };
  g_data_input_stream_read_line_async(
      out, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* stream, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, nullptr, nullptr);
        const bool ready = line && std::string(line) == "ready";
        g_free(line);
        if (!ready) fail("the drag source did not show");
        g_object_unref(pending->out);
        auto* drag = new PointerDrag{kSourceX + 100, kSourceY + 60, pending->tx, pending->ty};
        drag->at_target = std::move(pending->at_target);
        GSubprocess* proc = pending->p;
        drag->next = [proc, next = std::move(pending->next)] {
          // The source ends once its drag has ended, after the drop was taken.
          g_subprocess_wait_async(proc, nullptr, [](GObject* sp, GAsyncResult*, gpointer n) {
            std::unique_ptr<std::function<void()>> again(static_cast<std::function<void()>*>(n));
            g_object_unref(sp);
            (*again)();
          }, new std::function<void()>(next));
        };
        g_timeout_add(15, drag_step, drag);
      },
      new Pending{p, out, tx, ty, std::move(next), std::move(at_target)});
}

std::string file_uri(const std::filesystem::path& p) {
  char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Waits in the page until `count` uploads have answered and the listing that follows them shows `names` (or a
// deadline passes), then reports the uploads with the progress seen.
std::string wait_uploads(int count, const json& names) {
  return std::string(R"JS(
    const until = Date.now() + 60000;
    while ((window.__uploads || []).filter((u) => u.reply).length < )JS") + std::to_string(count) + R"JS() {
      if (Date.now() > until) throw new Error("the drop uploaded nothing: " + JSON.stringify({ types: window.__dropTypes, uploads: window.__uploads, error: (document.querySelector(".sftp-error") || {}).textContent }));
      await new Promise((r) => setTimeout(r, 50));
    }
    const rows = () => [...document.querySelectorAll(".sftp-row__name")].map((r) => r.textContent);
    const listed = Date.now() + 20000;
    while (!)JS" + names.dump() + R"JS(.every((n) => rows().includes(n)) && Date.now() < listed)
      await new Promise((r) => setTimeout(r, 50));
    return JSON.stringify({ uploads: window.__uploads, progress: window.__progress, types: window.__dropTypes,
                            error: (document.querySelector(".sftp-error") || {}).textContent || null,
                            rows: rows() });)JS";
}

void check_upload(const json& upload, const std::string& name) {
  const std::string id = upload["transferId"].get<std::string>();
  bool started = false, finished = false;
  for (const json& p : upload["progressOf"]) {
    if (p["transferred"] == 0 && !p.contains("done")) started = true;
    if (p.value("done", false) && p["transferred"] == p["total"] && p["total"].get<std::uint64_t>() > 0) finished = true;
  }
  expect(upload["reply"] == json{{"ok", true}}, name + " was uploaded: " + upload["reply"].dump());
  expect(started && finished, name + " reported its start and its end (" + id + ")");
}

void finish_drop_run(json r) {
  namespace fs = std::filesystem;
  const json& uploads = r["uploads"];
  expect(uploads.size() == 2, "one upload for the duplicated file and one for the folder: " + uploads.dump());
  if (uploads.size() == 2) {
    json with_progress = uploads;
    for (json& u : with_progress) {
      u["progressOf"] = json::array();
      for (const json& p : r["progress"])
        if (p["transferId"] == u["transferId"]) u["progressOf"].push_back(p);
    }
    check_upload(with_progress[0], "the dropped file");
    check_upload(with_progress[1], "the dropped folder");
    expect(uploads[0]["localPath"] == (g_drop.local / "one.bin").string() &&
               uploads[1]["localPath"] == (g_drop.local / "tree").string(),
           "the host handed the page the dropped files' own paths");
  }
  const fs::path& remote = g_drop.remote;
  expect(slurp_file(remote / "one.bin") == slurp_file(g_drop.local / "one.bin"), "the server holds the file's bytes");
  for (const char* rel : {"tree/a.txt", "tree/sub/b.bin", "tree/sub/empty"})
    expect(fs::exists(remote / rel) && slurp_file(remote / rel) == slurp_file(g_drop.local / rel),
           std::string("the server holds the folder's ") + rel);
  expect(r["error"].is_null(), "the panel shows no error");
  const auto rows = r["rows"];
  expect(std::find(rows.begin(), rows.end(), "tree") != rows.end() && std::find(rows.begin(), rows.end(), "one.bin") != rows.end(),
         "the panel lists what was dropped: " + rows.dump());
  // The pane's close ends its SFTP channel and the SSH login that no terminal holds any more.
  take_screenshot_to(sftp_screenshot_path(), [] {
    const std::size_t from = g_drop.sshd->log_size();
    run_js(R"JS(
      document.querySelector('.pane-chrome__close[aria-label="Close pane"]').click();
      const until = Date.now() + 20000;
      while (document.querySelector(".sftp-panel")) {
        if (Date.now() > until) throw new Error("the pane stayed");
        await new Promise((r) => setTimeout(r, 20));
      }
      return 'true';)JS",
           [from](json) {
             expect(g_drop.sshd->wait_log("Received disconnect from", from, std::chrono::seconds(20)),
                    "closing the SFTP pane ended the SSH login");
             close_window();
           });
  });
}

void run_drop_phase() {
  run_js(std::string(kWaitForInternals) + "const dir = " + json(g_drop.remote.string()).dump() + ";" + R"JS(
    const until = Date.now() + 30000;
    const wait = async (what, probe) => {
      while (!probe()) {
        if (Date.now() > until) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
        await new Promise((r) => setTimeout(r, 50));
      }
    };
)JS" + std::string(kGoToFolder) + R"JS(
    const tile = () => document.querySelector('#root [aria-label="Connect to Box"]');
    await wait("the Box tile", tile);
    tile().click();
    await wait("a connected terminal", () => document.querySelector('.pane-chrome__toolbar[data-connected="true"]'));
    document.querySelector('.pane-chrome__seg[aria-label="SFTP"]').click();
    await wait("the SFTP panel", () => document.querySelector(".sftp-panel") &&
                                     document.querySelector('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]'));
    const inFolder = () => document.querySelector(".sftp-breadcrumb.is-active")?.textContent === "uploads" &&
                           document.querySelector(".sftp-empty");
    goToFolder(dir);
    await wait("the upload folder", inFolder);
    window.__uploads = [];
    window.__progress = [];
    const upload = window.api.sftp.upload;
    window.api.sftp.upload = async (sessionId, localPath, remotePath, transferId) => {
      const record = { localPath, remotePath, transferId };
      window.__uploads.push(record);
      record.reply = await upload(sessionId, localPath, remotePath, transferId);
      return record.reply;
    };
    window.api.sftp.onProgress((p) => window.__progress.push(p));
    document.addEventListener("drop", (e) => { window.__dropTypes = [...e.dataTransfer.types]; }, true);
    const b = document.querySelector(".sftp-list").getBoundingClientRect();
    return JSON.stringify({ x: b.x + b.width / 2, y: b.y + b.height / 2, scale: window.devicePixelRatio });)JS",
         [](json at) {
           auto [tx, ty] = view_point(at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>());
           const std::string one = file_uri(g_drop.local / "one.bin");
           drag_from_source({one, one}, tx, ty, [tx, ty] {
             run_js(wait_uploads(1, json::array({"one.bin"})), [tx, ty](json) {
               drag_from_source({file_uri(g_drop.local / "tree")}, tx, ty,
                                [] { run_js(wait_uploads(2, json::array({"one.bin", "tree"})), finish_drop_run); });
             });
           });
         });
}

// Opens `file` of the folder `dir` in the editor the way a person does: the Localhost tile, the pane's SFTP
// button, the folder's path, the file's Edit. Defines `wait` (what, probe, by): resolves once probe() is truthy,
// or throws naming `what` once the time `by` has passed (90 s after the script began unless given), and
// `workers`: each worker the page has started since, with its script, when it started and first answered, and
// the error it raised.
std::string open_in_editor_script(const std::filesystem::path& dir, const std::string& file) {
  return std::string(kWaitForInternals) + "const dir = " + json(dir.string()).dump() + "; const file = " + json(file).dump() + ";" + R"JS(
    const until = Date.now() + 90000;
    const wait = async (what, probe, by = until) => {
      while (!probe()) {
        if (Date.now() > by) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    // Watched from before the editor's code loads: a wait on a worker tells a slow start from a failed one.
    const workers = [];
    const PageWorker = window.Worker;
    window.Worker = class extends PageWorker {
      constructor(url, options) {
        super(url, options);
        const record = { url: String(url), started: Date.now(), answered: 0, error: "" };
        workers.push(record);
        this.addEventListener("message", () => { record.answered ||= Date.now(); });
        this.addEventListener("error", (e) => { record.error ||= e.message || "its script did not load"; });
      }
    };
)JS" + std::string(kGoToFolder) + R"JS(
    const tile = () => document.querySelector('#root [aria-label="Connect to Localhost"]');
    await wait("the Localhost tile", tile);
    tile().click();
    await wait("a connected terminal", () => document.querySelector('.pane-chrome__toolbar[data-connected="true"]'));
    document.querySelector('.pane-chrome__seg[aria-label="SFTP"]').click();
    await wait("the SFTP panel", () => document.querySelector('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]') &&
                                     document.querySelector('input[aria-label="Remote path"]'));
    const row = () => document.querySelector(`.sftp-row[data-path$="/${file}"]`);
    goToFolder(dir);
    await wait("the file's row", row);
    const box = row().getBoundingClientRect();
    row().dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 5 }));
    const edit = () => [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "Edit");
    await wait("the Edit item", edit);
    edit().click();
    const edited = Date.now();
  )JS";
}

// The TypeScript worker's first start on a loaded machine: each step has its own deadline, counted from the
// step before it, so a slow step does not use up a later one's time; a worker that raises an error fails at once.
constexpr int kWorkerStartSeconds = 60;    // from the Edit click: the editor's code loads and starts the worker
constexpr int kWorkerAnswerSeconds = 120;  // from its start: its script, several MB, is read and run
constexpr int kWorkerMarkerSeconds = 120;  // from its first answer: the compiler checks the file and its library
constexpr int kGrammarSeconds = 60;        // from the marker: the grammars and their WebAssembly engine load
// The editor phase's whole run: the window's start, the opening's 90 s and every step above, with room.
constexpr guint kEditorDeadlineSeconds = 30 + 90 + kWorkerStartSeconds + kWorkerAnswerSeconds + kWorkerMarkerSeconds +
                                         kGrammarSeconds;

// The editor in the real window: a TypeScript file opened with the file panel's Edit gets the TypeScript
// worker's marker in the problems strip, and the grammar colours its line. Workers, grammars and the
// regular-expression engine's WebAssembly all come from the embedded files over app://.
void run_editor_phase() {
  const std::filesystem::path dir = std::filesystem::path(g_get_home_dir()) / "editor-smoke";
  write_file(dir / "smoke.ts", "const x: number = 'a';\n");
  run_js(open_in_editor_script(dir, "smoke.ts") + "const seconds = " +
             json({{"start", kWorkerStartSeconds}, {"answer", kWorkerAnswerSeconds}, {"marker", kWorkerMarkerSeconds},
                   {"grammar", kGrammarSeconds}}).dump() + ";" + R"JS(
    // The latest: changed TypeScript settings end the worker and start another.
    const ts = () => workers.findLast((w) => new URL(w.url, location.href).pathname.includes("/ts.worker"));
    const alive = (probe) => () => {
      if (ts()?.error) throw new Error("the TypeScript worker failed: " + ts().error);
      return probe();
    };
    const where = () => document.querySelector(".editor-problems__where")?.textContent;
    await wait("the TypeScript worker's start", ts, edited + seconds.start * 1000);
    await wait("the TypeScript worker's first answer", alive(() => ts().answered), ts().started + seconds.answer * 1000);
    await wait("the TypeScript marker", alive(where), ts().answered + seconds.marker * 1000);
    const marked = Date.now();
    const colours = () => new Set([...document.querySelectorAll(".editor-panel .view-line span > span")].map((s) => getComputedStyle(s).color)).size;
    await wait("grammar colours", () => colours() >= 4, marked + seconds.grammar * 1000);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const after = (t) => ((t - edited) / 1000).toFixed(1);
    return JSON.stringify({ where: where(), colours: colours(),
                            steps: `started ${after(ts().started)} s, answered ${after(ts().answered)} s, marked ${after(marked)} s after the Edit click` });)JS",
         [](json r) {
           expect(r["where"] == "error · L1:7",
                  "the TypeScript worker marks the wrong assignment at L1:7 (" + r["steps"].get<std::string>() + ")");
           expect(r["colours"].get<int>() >= 4, "the grammar colours the TypeScript line");
           take_screenshot_to(g_screenshot, [] { close_window(); });
         });
}

// ---- unsaved: the window closed by the window manager while the editor holds unsaved text ----
//
// Typed with real keys, then closed as a window manager closes a window (WM_DELETE_WINDOW) while the page is
// busy: the window stays and the page asks; Escape keeps everything; the second close's Discard, clicked with the pointer, ends the
// window, and the file on disk is as it was.

constexpr const char* kUnsavedOriginal = "kept as it was\n";
struct UnsavedRun {
  std::filesystem::path file;
  bool discarded = false;  // Discard was clicked: the window may go now
};
UnsavedRun g_unsaved;

void x_click(double css_x, double css_y, double scale) {
  auto [x, y] = view_point(css_x, css_y, scale);
  Display* d = x_display();
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

// What a window manager sends when its close button is pressed.
void wm_close_window() {
  Display* d = x_display();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(g_host->window())));
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XFlush(d);
}

// Waits for the card and answers where its buttons are, with the editor's first line.
constexpr const char* kAwaitDiscardCard = R"JS(
  const until = Date.now() + 30000;
  const card = () => document.querySelector('[role="alertdialog"]');
  while (!card()) {
    if (Date.now() > until) throw new Error("no card after the window's close");
    await new Promise((r) => setTimeout(r, 20));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const at = (text) => {
    const b = [...card().querySelectorAll("button")].find((x) => x.textContent === text).getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  return JSON.stringify({ title: card().querySelector(".ui-confirm__title").textContent,
                          body: card().querySelector(".ui-confirm__body").textContent,
                          focused: document.activeElement?.textContent, discard: at("Discard"), scale: window.devicePixelRatio });)JS";

void unsaved_discard() {
  wm_close_window();
  run_js(kAwaitDiscardCard, [](json r) {
    take_screenshot_to(g_screenshot, [r] {
      g_unsaved.discarded = true;
      x_click(r["discard"]["x"].get<double>(), r["discard"]["y"].get<double>(), r["scale"].get<double>());
    });
  });
}

// The first close arrives while the page is busy for half a second, as it is on a loaded machine: the window
// waits for the page's answer however late it comes.
constexpr const char* kBusyPage = R"JS(
  setTimeout(() => { const end = Date.now() + 500; while (Date.now() < end); }, 0);
  return "null";)JS";

void unsaved_close_then_escape() {
  run_js(kBusyPage, [](json) {
    wm_close_window();
    run_js(kAwaitDiscardCard, [](json r) {
      expect(r["title"] == "Discard unsaved changes?" && r["body"] == "Changes to notes.txt are not saved.",
             "the window's close asks about the unsaved file: " + r.dump());
      expect(r["focused"] == "Cancel", "Cancel has the focus");
      x_keys({XK_Escape});
      run_js(R"JS(
        const until = Date.now() + 30000;
        while (document.querySelector('[role="alertdialog"]')) {
          if (Date.now() > until) throw new Error("Escape left the card");
          await new Promise((r) => setTimeout(r, 20));
        }
        return JSON.stringify(document.querySelector(".editor-panel .view-line")?.textContent.replace(/\u00a0/g, " "));)JS",
             [](json line) {
               expect(line == "xy" + std::string(kUnsavedOriginal, std::strlen(kUnsavedOriginal) - 1),
                      "Escape kept the window and the typed text: " + line.dump());
               unsaved_discard();
             });
    });
  });
}

void run_unsaved_phase() {
  const std::filesystem::path dir = std::filesystem::path(g_get_home_dir()) / "unsaved-smoke";
  g_unsaved.file = dir / "notes.txt";
  write_file(g_unsaved.file, kUnsavedOriginal);
  run_js(open_in_editor_script(dir, "notes.txt") + R"JS(
    const line = () => document.querySelector(".editor-panel .view-line");
    await wait("the file's text", () => line()?.textContent.startsWith("kept"));
    const b = document.querySelector(".editor-panel .view-lines").getBoundingClientRect();
    return JSON.stringify({ x: b.x + 2, y: b.y + 8, scale: window.devicePixelRatio });)JS",
         [](json at) {
           XSetInputFocus(x_display(), gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(g_host->window()))),
                          RevertToParent, CurrentTime);
           x_click(at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>());
           x_keys({XK_Control_L, XK_Home});
           x_keys({XK_x});
           x_keys({XK_y});
           run_js(R"JS(
             const until = Date.now() + 30000;
             const line = () => document.querySelector(".editor-panel .view-line")?.textContent;
             while (!line()?.startsWith("xykept")) {
               if (Date.now() > until) throw new Error("the keys never reached the editor: " + line());
               await new Promise((r) => setTimeout(r, 20));
             }
             return 'null';)JS",
                  [](json) { unsaved_close_then_escape(); });
         });
}

// After the window went: it went by the card's Discard, and the file holds what it held.
int finish_unsaved_phase(int status) {
  expect(g_unsaved.discarded, "the window stayed until Discard was clicked");
  expect(slurp_file(g_unsaved.file) == kUnsavedOriginal, "the file on disk is as it was: " + slurp_file(g_unsaved.file));
  return smoke::failures() ? 1 : status;
}

// ---- gate: a HOME without a session reaches the frame only through the sign-in gate ----
//
// The HOME points at the embedded account service, as scripts/run leaves it on a first start, and holds no
// session: the window shows the gate, and a registration typed and clicked there with the X server's keyboard
// and pointer reloads the window into the frame, signed in.

struct GateRun {
  std::string email, username;
  const std::string password = "gate password 8";
};
GateRun g_gate;

// `wait` (what, probe): resolves once probe() is truthy, or throws naming `what` a minute after the script began.
constexpr const char* kWaitAMinute = R"JS(
  const until = Date.now() + 60000;
  const wait = async (what, probe) => {
    while (!probe()) {
      if (Date.now() > until) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
)JS";

constexpr const char* kGateHelpers = R"JS(
  const card = () => document.querySelector(".auth-gate__card");
  const centre = (el) => {
    const b = el.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const fields = () => {
    const inputs = [...card().querySelectorAll("input")];
    return { email: inputs.find((i) => i.type === "email"), username: inputs.find((i) => i.autocomplete === "username"),
             password: inputs.filter((i) => i.autocomplete === "new-password")[0],
             confirm: inputs.filter((i) => i.autocomplete === "new-password")[1] };
  };
  const button = (text) => [...card().querySelectorAll("button")].find((b) => b.textContent.trim() === text);
)JS";

void gate_click(const json& at) { x_click(at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>()); }

// After the reload: the frame, and a session for the address typed.
void gate_check_frame() {
  run_js(std::string(kWaitForInternals) + kWaitAMinute + kGateHelpers + R"JS(
    await wait("the frame", () => document.querySelector(".app-frame"));
    const status = await window.api.account.status();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({ gate: !!card(), loggedIn: status.loggedIn, email: status.email, username: status.username });)JS",
         [](json r) {
           expect(r["gate"] == false, "the gate is gone after the reload");
           expect(r["loggedIn"] == true && r["email"] == g_gate.email && r["username"] == g_gate.username,
                  "signed in as the account typed at the gate: " + r.dump());
           const std::string shot = g_screenshot.substr(0, g_screenshot.size() - 4) + "-frame.png";
           take_screenshot_to(shot, close_window);
         });
}

void gate_submit() {
  run_js(std::string(kWaitAMinute) + kGateHelpers + "const want = " +
             json({{"email", g_gate.email}, {"username", g_gate.username}, {"password", g_gate.password}}).dump() + ";" + R"JS(
    const f = fields();
    const typed = () => ({ email: f.email.value, username: f.username.value, password: f.password.value, confirm: f.confirm.value });
    await wait("the typed registration", () => f.email.value === want.email && f.username.value === want.username &&
                 f.password.value === want.password && f.confirm.value === want.password && !button("Create account").disabled)
      .catch((e) => { throw new Error(e.message + ": " + JSON.stringify(typed())); });
    return JSON.stringify({ ...centre(button("Create account")), scale: window.devicePixelRatio });)JS",
         [](json at) {
           g_signal_connect(g_host->main_view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                              static bool done = false;
                              if (e != WEBKIT_LOAD_FINISHED || done) return;
                              done = true;
                              gate_check_frame();
                            }),
                            nullptr);
           gate_click(at);
         });
}

// Clicks each field and types into it, and goes on to the next once the page holds the text: the X server
// hands pointer events over sooner than keys, so a click sent behind typing would move the focus under it.
void gate_fill(json at, std::vector<std::pair<std::string, std::string>> fields) {
  if (fields.empty()) return gate_submit();
  const std::string name = fields.front().first, text = fields.front().second;
  fields.erase(fields.begin());
  const std::string field = std::string(kWaitAMinute) + kGateHelpers + "const name = " + json(name).dump() + ", text = " + json(text).dump() + ";";
  gate_click(at[name]);
  run_js(field + R"JS(
    await wait(name + " focused", () => document.activeElement === fields()[name]);
    return 'null';)JS",
         [at, fields, field, text](json) {
           smoke::x_text(text);
           run_js(field + R"JS(
             await wait(name + " typed", () => fields()[name].value === text)
               .catch((e) => { throw new Error(e.message + ": " + JSON.stringify(fields()[name].value)); });
             return 'null';)JS",
                  [at, fields](json) { gate_fill(at, fields); });
         });
}

void gate_register() {
  run_js(std::string(kWaitAMinute) + kGateHelpers + R"JS(
    await wait("the registration form", () => card().textContent.includes("Create your account"));
    const f = fields();
    const at = (el) => ({ ...centre(el), scale: window.devicePixelRatio });
    return JSON.stringify({ email: at(f.email), username: at(f.username), password: at(f.password), confirm: at(f.confirm) });)JS",
         [](json at) {
           gate_fill(at, {{"email", g_gate.email}, {"username", g_gate.username}, {"password", g_gate.password},
                          {"confirm", g_gate.password}});
         });
}

void run_gate_phase() {
  const std::string tag = std::to_string(g_random_int_range(100000, 999999));
  g_gate.email = "gate-" + tag + "@example.org";
  g_gate.username = "gate_" + tag;
  run_js(std::string(kWaitForInternals) + kWaitAMinute + kGateHelpers + R"JS(
    await wait("the sign-in gate", card);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({ frame: !!document.querySelector(".app-frame"), text: card().textContent,
                            firstFocused: document.activeElement === card().querySelector("input"),
                            create: { ...centre(button("Create one")), scale: window.devicePixelRatio } });)JS",
         [](json r) {
           expect(r["frame"] == false, "without a session the window shows no frame");
           expect(r["text"].get<std::string>().find("Sign in to your account") != std::string::npos &&
                      r["firstFocused"] == true,
                  "the gate asks to sign in, its first field focused");
           XSetInputFocus(x_display(), gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(g_host->window()))),
                          RevertToParent, CurrentTime);
           take_screenshot_to(g_screenshot, [create = r["create"]] {
             gate_click(create);
             gate_register();
           });
         });
}

// ---- plugin_drop: a plugin package dragged from another X client onto the window ----
//
// The drag carries the package and a text file, as a file manager's selection would. While it hovers, the
// window shows the drop overlay (the host tells the page the drag holds local files); the drop installs the
// package from its path, which the page gets from the host, and leaves the text file alone.

constexpr const char* kDroppedPluginId = "smoke-drop";

std::filesystem::path app_data_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path home = std::getenv("HOME");
  return std::filesystem::path(data ? data : (home / ".local/share").string()) / "com.tesmoro.app";
}

void prepare_plugin_drop_run(const std::string& helper) {
  g_drop.helper = helper;
  g_drop.local = std::filesystem::path(std::getenv("HOME")) / "to-drop";
  const json manifest = {{"id", kDroppedPluginId}, {"name", "Smoke drop"}, {"version", "1.0.0"}, {"main", "index.js"}};
  const std::string code = R"JS(module.exports = (api) => {
    window.__smokeDropRan = (window.__smokeDropRan || 0) + 1;
    api.notify.info("Smoke drop says hello");
  };)JS";
  write_file(g_drop.local / "Smoke-Drop.TMPLUGIN",
             tesmoro::testing::zip_archive({{.name = "manifest.json", .data = manifest.dump()}, {.name = "index.js", .data = code}}));
  write_file(g_drop.local / "notes.txt", "not a plugin\n");
}

void finish_plugin_drop_run(json r) {
  namespace fs = std::filesystem;
  expect(r["notice"] == "Smoke-Drop installed", "the drop's notice names the package: " + r["notice"].dump());
  expect(r["ran"] == 1 && r["said"] == true, "the dropped plugin ran in the page");
  expect(r["overlayAfter"] == false, "the overlay went with the drop");
  expect(r["installs"] == json::array({(g_drop.local / "Smoke-Drop.TMPLUGIN").string()}),
         "the package alone was installed, from its own path: " + r["installs"].dump());
  const fs::path folder = app_data_folder() / "plugins" / kDroppedPluginId;
  expect(fs::is_regular_file(folder / "index.js") && fs::is_regular_file(folder / "manifest.json"),
         "the package is unpacked into " + folder.string());
  const json state = json::parse(slurp_file(app_data_folder() / "plugins-state.json"), nullptr, false);
  expect(!state.is_discarded() && state.contains(kDroppedPluginId) && state[kDroppedPluginId]["enabled"] == true,
         "the state file has the plugin enabled: " + slurp_file(app_data_folder() / "plugins-state.json"));
  take_screenshot_to(g_screenshot, close_window);
}

// While the drag hovers: the overlay must come, then its picture is taken and the drag goes on.
void check_plugin_drop_overlay(std::function<void()> resume) {
  run_js(R"JS(
    const until = Date.now() + 30000;
    const badge = () => document.querySelector(".plugin-drop-overlay .plugin-drop-overlay__badge");
    while (!badge() && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({ badge: badge() ? badge().textContent : null, types: window.__enterTypes || null });)JS",
         [resume](json r) {
           expect(r["badge"] == "Drop .tmplugin to install plugin",
                  "the overlay shows while the files hover over the window (drag types " + r["types"].dump() + ")");
           const std::string shot = g_screenshot.substr(0, g_screenshot.size() - 4) + "-overlay.png";
           take_screenshot_to(shot, resume);
         });
}

// The package with a text file: the overlay while it hovers, then the install from the package's path.
void drag_plugin_package(int tx, int ty) {
  const std::vector<std::string> uris{file_uri(g_drop.local / "Smoke-Drop.TMPLUGIN"), file_uri(g_drop.local / "notes.txt")};
  drag_from_source(
      uris, tx, ty,
      [] {
        run_js(R"JS(
          const until = Date.now() + 30000;
          const notice = () => [...document.querySelectorAll(".ui-toast__message")].map((m) => m.textContent);
          while (!notice().includes("Smoke drop says hello") || !notice().some((t) => t.endsWith(" installed"))) {
            if (Date.now() > until) throw new Error("no notice of the drop: " + JSON.stringify({ notices: notice(), installs: window.__installs }));
            await new Promise((r) => setTimeout(r, 50));
          }
          return JSON.stringify({ notice: notice().find((t) => t.endsWith(" installed")), ran: window.__smokeDropRan,
                                  said: notice().includes("Smoke drop says hello"), installs: window.__installs,
                                  overlayAfter: !!document.querySelector(".plugin-drop-overlay") });)JS",
               finish_plugin_drop_run);
      },
      check_plugin_drop_overlay);
}

// A link from a web page is a URI list too, but the host holds no local file for it: no overlay, and its drop
// installs nothing.
void drag_link_then_package(int tx, int ty) {
  const auto hover = [](std::function<void()> resume) {
    run_js(std::string(kWaitForInternals) + R"JS(
      const until = Date.now() + 30000;
      while (!window.__enterTypes && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
      // Asked after the page asked the same at dragenter, so the page has its answer by the time this one comes.
      const paths = await api.invoke("plugin:drop|local_paths");
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return JSON.stringify({ types: window.__enterTypes, paths, overlay: !!document.querySelector(".plugin-drop-overlay") });)JS",
           [resume](json r) {
             expect(r["paths"] == json::array() && r["overlay"] == false,
                    "a dragged link shows no overlay (types " + r["types"].dump() + ", host paths " + r["paths"].dump() + ")");
             resume();
           });
  };
  drag_from_source({"https://example.com/demo.tmplugin"}, tx, ty, [tx, ty] {
    run_js(R"JS(
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const r = JSON.stringify({ installs: window.__installs, notices: document.querySelectorAll(".ui-toast").length });
      window.__enterTypes = null;
      return r;)JS",
           [tx, ty](json r) {
             expect(r["installs"] == json::array() && r["notices"] == 0, "the link's drop installed nothing: " + r.dump());
             drag_plugin_package(tx, ty);
           });
  }, hover);
}

void run_plugin_drop_phase() {
  run_js(std::string(kWaitForInternals) + R"JS(
    const until = Date.now() + 30000;
    while (!document.querySelector("#root .window-controls")) {
      if (Date.now() > until) throw new Error("the interface did not render");
      await new Promise((r) => setTimeout(r, 50));
    }
    window.__installs = [];
    const install = window.api.plugins.install;
    window.api.plugins.install = (filePath) => {
      window.__installs.push(filePath);
      return install(filePath);
    };
    document.addEventListener("dragenter", (e) => { window.__enterTypes ??= [...e.dataTransfer.types]; }, true);
    const b = document.querySelector(".app-frame__main").getBoundingClientRect();
    return JSON.stringify({ x: b.x + b.width / 2, y: b.y + b.height / 2, scale: window.devicePixelRatio });)JS",
         [](json at) {
           auto [tx, ty] = view_point(at["x"].get<double>(), at["y"].get<double>(), at["scale"].get<double>());
           drag_link_then_package(tx, ty);
         });
}

// The web process's own value of the CPU-painting variable, or "(unset)"; read where WebKit reads it.
std::string web_process_painting_variable() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, ppid, name;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) ppid = line.substr(5);
      if (line.starts_with("Name:")) name = line.substr(6);
    }
    if (ppid.empty() || std::stol(ppid) != getpid() || name.find("WebKitWebProces") == std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string key = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=";
    for (std::string var; std::getline(environ, var, '\0');)
      if (var.starts_with(key)) return var.substr(key.size());
    return "(unset)";
  }
  fail("no web process among this process's children");
}

// Painting: without a GPU the web process paints on the CPU (unless the user chose otherwise before the start,
// PAINTING_PRESET) and the interface's view is not composited, and a terminal still draws its text.
void run_painting_phase() {
  const char* preset = std::getenv("PAINTING_PRESET");
  const bool no_gpu = tesmoro::host::only_software_gl();
  const std::string expected = preset ? preset : no_gpu ? "1" : "(unset)";
  expect(web_process_painting_variable() == expected, "the web process paints as chosen: " + expected);
  const auto policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(g_host->main_view()));
  expect((policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) == no_gpu,
         std::string("the interface's view is composited ") + (no_gpu ? "never, without a GPU" : "with the GPU"));
  run_js(std::string(kWaitForInternals) + kWaitAMinute + R"JS(
    const tile = () => document.querySelector('#root [aria-label="Connect to Localhost"]');
    await wait("the Localhost tile", tile);
    tile().click();
    const rows = () => [...document.querySelectorAll(".xterm-rows > div")].map((r) => r.textContent);
    await wait("a prompt", () => rows().some((r) => /[$#]\s*$/.test(r.replace(/\u00a0/g, " "))));
    document.querySelector(".terminal-panel-host textarea").dispatchEvent(
      new InputEvent("input", { data: "echo painted-$((6*7))\r", inputType: "insertText", bubbles: true }));
    await wait("the echo", () => rows().some((r) => r.startsWith("painted-42")));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return "null";)JS",
         [](json) { take_screenshot_to(g_screenshot, [] { close_window(); }); });
}

void on_started(GtkHost& host) {
  g_host = &host;
  start_probe_server();
  g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_failed_hook, nullptr,
                             nullptr);
  g_timeout_add_seconds(g_phase == "flood" ? kFloodDeadlineSeconds : g_phase == "editor" ? kEditorDeadlineSeconds : kDeadlineSeconds,
                        [](gpointer) -> gboolean { fail("deadline passed"); }, nullptr);
  g_signal_connect(host.main_view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer) {
                     static bool done = false;
                     if (e != WEBKIT_LOAD_FINISHED || done) return;
                     done = true;
                     (void)view;
                     if (g_phase == "first") run_first_phase();
                     else if (g_phase == "flood") run_flood_phase();
                     else if (g_phase == "drop") run_drop_phase();
                     else if (g_phase == "editor") run_editor_phase();
                     else if (g_phase == "unsaved") run_unsaved_phase();
                     else if (g_phase == "plugin_drop") run_plugin_drop_phase();
                     else if (g_phase == "painting") run_painting_phase();
                     else if (g_phase == "gate") run_gate_phase();
                     else run_second_phase();
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool drop = (mode == "drop" || mode == "plugin_drop") && argc == 4;
  if (!drop && (argc != 3 || (mode != "first" && mode != "second" && mode != "browser" && mode != "flood" &&
                                   mode != "editor" && mode != "unsaved" && mode != "painting" && mode != "gate" &&
                                   mode != "collab_guest" && !is_ai_phase(mode)))) {
    std::fputs("usage: tesmoro-desktop-smoke first|second|browser|flood|editor|unsaved|painting|gate SCREENSHOT.png\n"
               "       tesmoro-desktop-smoke ai_notify|ai_history_first|ai_history_second|ai_bench|collab_guest SCREENSHOT.png\n"
               "       tesmoro-desktop-smoke drop|plugin_drop SCREENSHOT.png DRAG-SOURCE\n", stderr);
    return 2;
  }
  g_phase = mode;
  g_screenshot = argv[2];
  if (mode == "drop") prepare_drop_run(argv[3]);
  if (mode == "plugin_drop") prepare_plugin_drop_run(argv[3]);
  tesmoro::host::GtkLauncher launcher(mode == "browser" ? std::function<void(GtkHost&)>([](GtkHost& host) {
    run_browser_phase(host, g_screenshot);
  }) : is_ai_phase(mode) ? std::function<void(GtkHost&)>([](GtkHost& host) { run_ai_phase(host, g_phase, g_screenshot); })
     : mode == "collab_guest" ? std::function<void(GtkHost&)>([](GtkHost& host) { run_collab_phase(host, g_screenshot); })
     : std::function<void(GtkHost&)>(on_started));
  int status = tesmoro::run(launcher);
  if (mode == "unsaved") status = finish_unsaved_phase(status);
  std::fprintf(stderr, "desktop smoke %s: exit status %d\n", g_phase.c_str(), status);
  // The server goes while the process is whole, not among the static destructors.
  g_drop.sshd.reset();
  std::fflush(stderr);
  return status;
}
