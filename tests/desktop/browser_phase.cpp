// The browser phase of the desktop smoke test: child views driven through the page's own bridge in the real
// window. A child lies at the rectangle it was given and takes the clicks inside it while the interface gets
// those outside; it has no bridge; "browser:navigated" reports the start page, a followed link, both hops of
// a redirect, back, forward and pushState but never a frame inside the page; creating it again keeps its page;
// hide, park, show and close work; "main", file: and javascript: are refused. Last, a browser pane opened from
// the home screen shows a loopback page in its frame (the Linux mode), probed by the backend first.

#include "tests/desktop/browser_phase.h"

#include "tests/desktop/smoke_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using nlohmann::json;
using tesmoro::host::GtkHost;

namespace {

constexpr guint kDeadlineSeconds = 110;  // the whole phase, within the script's 120 s limit
constexpr gint64 kWaitSeconds = 30;       // one wait for GTK or a page; a busy machine can take seconds
// Names the one child view that the steps share, both in the page's browser_ calls and when a
// check looks up the native view.
constexpr const char* kLabel = "browser:smoke";

// Set before the first step runs. The captureless callbacks given to GTK and WebKit reach the
// window through it, so it must stay valid until the last step.
GtkHost* g_host = nullptr;
std::string g_site;  // http://127.0.0.1:PORT
// Serves as a base name: the steps replace its .png ending with -child.png and -pane.png.
std::string g_shot;
using smoke::expect;
using smoke::fail;

// Runs an async function body in the interface's top frame; it returns a JSON text.
void page_js(const std::string& body, std::function<void(json)> next) {
  smoke::run_js(g_host->main_view(), body, std::move(next));
}

// The same in a child view's page (a plain expression there: the child has nothing of ours to call).
void child_js(const std::string& expression, std::function<void(std::string)> next) {
  WebKitWebView* view = g_host->browser_views()->view(kLabel);
  if (!view) fail("the child view is gone");
  webkit_web_view_evaluate_javascript(
      view, expression.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer data) {
        // Takes ownership of the heap copy made for this call. The C interface carries only a raw
        // pointer, and the copy must live until the callback has run.
        std::unique_ptr<std::function<void(std::string)>> next(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), result, &error);
        if (!value) fail(std::string("child script failed: ") + (error ? error->message : "?"));
        // The result is turned into text whatever its type, so an expression that yields an object
        // has to call JSON.stringify itself to be readable here.
        char* text = jsc_value_to_string(value);
        std::string s = text ? text : "";
        g_free(text);
        g_object_unref(value);
        (*next)(s);
      },
      new std::function<void(std::string)>(std::move(next)));
}

// What the steps share in the interface's page: the bridge, a call helper and the navigations seen so far.
const char* kPrelude = R"JS(
  const deadline = Date.now() + 20000;
  while (!window.__TESMORO_INTERNALS__) {
    if (Date.now() > deadline) throw new Error("the page installed no host bridge");
    await new Promise((r) => setTimeout(r, 10));
  }
  const api = window.__TESMORO_INTERNALS__;
  const settle = (p) => p.then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ err: String(e) }));
  if (!window.__navs) {
    window.__navs = [];
    await api.listen("browser:navigated", (p) => window.__navs.push(p));
  }
  const until = Date.now() + 30000;
  const seen = (url) => window.__navs.some((n) => n.url === url);
  const waitSeen = async (url) => {
    while (!seen(url)) {
      if (Date.now() > until) throw new Error("no navigation to " + url + ": " + JSON.stringify(window.__navs));
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  // The navigations reported since `from` (a length of window.__navs taken before the step) reach `url`.
  const waitNext = async (from, url) => {
    while (!window.__navs.slice(from).some((n) => n.url === url)) {
      if (Date.now() > until) throw new Error("no navigation to " + url + ": " + JSON.stringify(window.__navs.slice(from)));
      await new Promise((r) => setTimeout(r, 20));
    }
  };
)JS";

std::string site(const std::string& path) { return g_site + path; }

// Answers every path: /redirect1 leads to /redirect2 and that one to /final, /start holds a link
// and a frame, and other paths get a page showing their own name. The body has no margin and the
// link is a block 120 px high at its top, so a point 30 px in from the child's corner lies on the
// link.
void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  const std::string p = path ? path : "";
  if (p == "/redirect1" || p == "/redirect2") {
    soup_server_message_set_redirect(msg, 302, p == "/redirect1" ? "/redirect2" : "/final");
    return;
  }
  std::string body = "<!doctype html><html><body style='margin:0;background:#fff'>";
  if (p == "/start")
    body += "<a id='link' href='/second' style='display:block;height:120px;background:#2a6'>next</a>"
            "<iframe src='/framed' style='width:200px;height:60px'></iframe>";
  else body += "<h1 style='font:40px sans-serif'>" + p + "</h1>";
  body += "</body></html>";
  soup_server_message_set_status(msg, 200, nullptr);
  // The body is a local string that ends with this function, so libsoup has to take a copy.
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
}

void start_site() {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, so runs side by side do not collide. The server keeps
  // its reference for the rest of the process, because the child and the pane load from it until
  // the end.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
    fail(std::string("site: ") + error->message);
  // The chosen port is known only after listening has begun, so it is read back from the server's
  // own address. The list and its entries belong to the caller and are freed together.
  GSList* uris = soup_server_get_uris(server);
  g_site = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

// Where the child view lies, in logical pixels of the main view, and how big it is allocated.
struct Placed {
  int x = 0, y = 0, w = 0, h = 0;
  // Also tells where the numbers came from: the real allocation when true, the container's stored
  // position and the size request when false.
  bool visible = false;
};
// A hidden view has no allocation: its place is then what the container holds for it.
Placed placed() {
  WebKitWebView* view = g_host->browser_views()->view(kLabel);
  Placed p;
  // Without a view the result is all zeroes and hidden. None of the places the steps wait for
  // looks like that, so such a wait runs to its limit and the check after it reports the zeroes.
  if (!view) return p;
  p.visible = gtk_widget_get_visible(GTK_WIDGET(view));
  if (!p.visible) {
    gtk_container_child_get(GTK_CONTAINER(g_host->browser_views()->container()), GTK_WIDGET(view), "x", &p.x, "y",
                            &p.y, nullptr);
    gtk_widget_get_size_request(GTK_WIDGET(view), &p.w, &p.h);
    return p;
  }
  // Measured from the main view's own corner, the same origin as the rectangles the page passes to
  // the bridge, so the two can be compared directly.
  gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(g_host->main_view()), 0, 0, &p.x, &p.y);
  p.w = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  p.h = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  return p;
}

// Position first, then size: the first placement reads as 100,120 400x300.
std::string describe(const Placed& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) + "x" + std::to_string(p.h);
}

// Runs `next` once `ready` holds (GTK has laid the window out again), or after kWaitSeconds so the checks
// report it.
void when(std::function<bool()> ready, std::function<void()> next) {
  struct Wait {
    std::function<bool()> ready;
    std::function<void()> next;
    gint64 deadline;
  };
  // The timer outlives this call, so its state sits on the heap until the last tick deletes it.
  // Monotonic time counts microseconds, which makes the limit 30 x 1,000,000 from now.
  auto* w = new Wait{std::move(ready), std::move(next), g_get_monotonic_time() + kWaitSeconds * G_USEC_PER_SEC};
  // The first look comes after 10 ms even when the condition already holds, so next never runs
  // inside when() itself.
  g_timeout_add(10, [](gpointer p) -> gboolean {
    auto* w = static_cast<Wait*>(p);
    if (!w->ready() && g_get_monotonic_time() < w->deadline) return G_SOURCE_CONTINUE;
    // May call when() again. The new wait has a Wait of its own, so this one can be deleted
    // afterwards.
    w->next();
    delete w;
    return G_SOURCE_REMOVE;
  }, w);
}

// All five values must match exactly. The steps poll it through when(), since a bridge call can be
// answered before GTK has given the view its new allocation.
bool placed_at(int x, int y, int width, int height, bool visible) {
  const Placed p = placed();
  return p.x == x && p.y == y && p.w == width && p.h == height && p.visible == visible;
}

// Runs `next` once the child shows `url` loaded whole. Its URI moves as a load starts and at each redirect,
// before the page has come: a history step or a navigation taken then goes from the page before.
void when_loaded(const std::string& url, std::function<void()> next) {
  auto loaded = [url] {
    WebKitWebView* view = g_host->browser_views()->view(kLabel);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // The addresses are compared as whole text, so url has to be in full, with scheme, port and
    // path as site() builds it.
    return view && !webkit_web_view_is_loading(view) && uri && url == uri;
  };
  when(loaded, [loaded, url, next = std::move(next)] {
    // This also runs when the wait has timed out, so the condition is asked once more. If it does
    // not hold, the phase fails here and names the page the child is stuck on, and no later step
    // starts from the wrong page.
    if (loaded()) return next();
    WebKitWebView* view = g_host->browser_views()->view(kLabel);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    fail("the child did not finish loading " + url + " (it shows " + (uri ? uri : "nothing") +
         (view && webkit_web_view_is_loading(view) ? ", loading)" : ")"));
  });
}

// Needs GDK to be running on its X11 backend, as only then is there an Xlib display behind the
// default one.
Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// A click as the X server delivers it from a mouse, at a point of the main view in logical pixels.
void x_click(int x, int y) {
  GtkWidget* main = GTK_WIDGET(g_host->main_view());
  int ox = 0, oy = 0, vx = 0, vy = 0;
  // The window's origin on the screen, the view's offset inside the window and the point are added
  // up in logical pixels. The X server counts device pixels, so the sum is multiplied by the scale
  // factor: with the window at (0, 0), no offset and factor 2, the point (130, 150) is sent as
  // (260, 300).
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_host->window())), &ox, &oy);
  gtk_widget_translate_coordinates(main, GTK_WIDGET(g_host->window()), 0, 0, &vx, &vy);
  const int factor = gtk_widget_get_scale_factor(main);
  Display* d = x_display();
  // Screen -1 stands for the screen the pointer is already on. The motion has to precede the
  // button, because a press goes to whatever lies under the pointer.
  XTestFakeMotionEvent(d, -1, (ox + vx + x) * factor, (oy + vy + y) * factor, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  // Xlib buffers requests, so without the flush the click could stay unsent while the next script
  // waits for its effect.
  XFlush(d);
}

// The end of the chain. Failed checks are settled here: a count above zero fails the phase, and
// the window is closed only when the count is zero.
void step_close_window() {
  if (smoke::failures()) fail(std::to_string(smoke::failures()) + " check(s) failed");
  gtk_window_close(g_host->window());
}

// A pane from the home screen: on Linux the page shows in a frame once the backend said it may.
void step_pane_in_frame() {
  // The address is stored before the button is clicked, so the pane finds it as its default page
  // when it opens. Going through json().dump() makes it a quoted and escaped JavaScript literal.
  // The script waits until the frame exists and the progress bar is gone, then lets two animation
  // frames pass, so that the loaded state has had a chance to be painted before the snapshot
  // below.
  page_js(std::string(kPrelude) + "const start = " + json(site("/pane")).dump() + ";" + R"JS(
    localStorage.setItem("tesmoro.v2.browserDefaultUrl", start);
    const open = () => document.querySelector('#root button[aria-label="Open browser"]');
    while (!open()) {
      if (Date.now() > until) throw new Error("no Browser quick action");
      await new Promise((r) => setTimeout(r, 20));
    }
    open().click();
    const frame = () => document.querySelector("iframe.browser-panel__frame");
    while (!frame() || document.querySelector(".browser-panel__progress")) {
      if (Date.now() > until) throw new Error("the frame never loaded: " + (document.querySelector(".browser-panel") || document.body).innerText.slice(0, 300));
      await new Promise((r) => setTimeout(r, 20));
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return JSON.stringify({ src: frame().getAttribute("src"), field: document.querySelector(".browser-panel__url").value });)JS",
          [](json r) {
            expect(r["src"] == site("/pane") && r["field"] == site("/pane"),
                   "a browser pane from the home screen shows the default page in its frame: " + r.dump());
            // The snapshot is asynchronous, so the window is closed from its callback and not
            // after this call. Otherwise the view could go away before its picture is taken.
            webkit_web_view_get_snapshot(
                g_host->main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                [](GObject* view, GAsyncResult* result, gpointer) {
                  GError* error = nullptr;
                  cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
                  if (!shot) fail(std::string("no pane screenshot: ") + (error ? error->message : "?"));
                  // A g_shot of out.png gives out-pane.png. If the name has no .png in it, rfind
                  // returns npos, substr keeps the whole name and the ending is simply added.
                  std::string path = g_shot.substr(0, g_shot.rfind(".png")) + "-pane.png";
                  if (cairo_surface_write_to_png(shot, path.c_str()) != CAIRO_STATUS_SUCCESS) fail("saving the pane screenshot");
                  cairo_surface_destroy(shot);
                  step_close_window();
                },
                nullptr);
          });
}

// The helper settle() turns a rejected call into an err field, so one script can gather all the
// refusals instead of stopping at the first. The order matters: the navigations tried on the child
// need it alive and come before browser_close, while the call stored as unknown uses the same
// label after the close.
void step_refusals_and_close() {
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + R"JS(
    const rect = { x: 10, y: 10, width: 100, height: 100 };
    const r = {
      main: await settle(api.invoke("browser_create", { label: "main", url: "https://127.0.0.1/", ...rect })),
      file: await settle(api.invoke("browser_create", { label: "browser:x", url: "file:///etc/passwd", ...rect })),
      js: await settle(api.invoke("browser_create", { label: "browser:x", url: "javascript:alert(1)", ...rect })),
      bare: await settle(api.invoke("browser_navigate", { label, url: "example.com" })),
      navFile: await settle(api.invoke("browser_navigate", { label, url: "file:///etc/passwd" })),
      mainBack: await settle(api.invoke("browser_back", { label: "main" })),
      close: await settle(api.invoke("browser_close", { label })),
      unknown: await settle(api.invoke("browser_navigate", { label, url: "not a url" })),
      href: location.href,
    };
    return JSON.stringify(r);)JS",
          [](json r) {
            // The address in this call is well formed, so the error can only be about the label.
            expect(r["main"]["err"] == "add_child webview: label main is taken", "\"main\" is never a child label");
            expect(r["file"]["err"] == "invalid url 'file:///etc/passwd': unsupported scheme", "file: is refused");
            expect(r["js"]["err"] == "invalid url 'javascript:alert(1)': unsupported scheme", "javascript: is refused");
            expect(r["bare"]["err"] == "invalid url 'example.com': relative URL without a base",
                   "a bare host name has no base to navigate by");
            expect(r["navFile"]["err"] == "invalid url 'file:///etc/passwd': unsupported scheme",
                   "navigate refuses file: too");
            // The command is expected to succeed without any effect: the reply holds ok, and the
            // interface's own address still begins with its app scheme.
            expect(r["mainBack"].contains("ok") && r["href"].get<std::string>().starts_with("app://localhost/"),
                   "commands on \"main\" leave the interface alone");
            // The reply alone would not prove that the view is gone, so the native lookup has to
            // come back empty as well.
            expect(r["close"].contains("ok") && !g_host->browser_views()->view(kLabel), "close destroys the child");
            expect(r["unknown"]["ok"].is_null(), "an unknown label is not even parsed");
            step_pane_in_frame();
          });
}

// The child over the interface, both drawn by their views and put together where the child lies.
void step_screenshot(std::function<void()> next) {
  // Carries the interface's picture and the following step from the first snapshot callback to the
  // second.
  struct Shots {
    cairo_surface_t* main = nullptr;
    std::function<void()> next;
  };
  // Passed as a raw pointer through two C callbacks. The first only borrows it and hands it on;
  // the second takes it into a unique_ptr, which frees it.
  auto* shots = new Shots{nullptr, std::move(next)};
  webkit_web_view_get_snapshot(
      g_host->main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* shots = static_cast<Shots*>(data);
        cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!shot) fail("no screenshot of the interface");
        // Copied at once into a surface of our own; the view's may not outlive this callback.
        cairo_surface_flush(shot);
        // Has the same pixel size as the interface's snapshot. The child's page is later painted
        // onto this copy, which then becomes the saved picture.
        shots->main = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(shot),
                                                 cairo_image_surface_get_height(shot));
        cairo_t* copy = cairo_create(shots->main);
        cairo_set_source_surface(copy, shot, 0, 0);
        cairo_paint(copy);
        cairo_destroy(copy);
        cairo_surface_destroy(shot);
        // Asked for only once the interface's picture is copied, so that the second callback has
        // both. The child is still open and visible here, since the steps that hide and close it
        // come later in the chain.
        webkit_web_view_get_snapshot(
            g_host->browser_views()->view(kLabel), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
            nullptr,
            [](GObject* child, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Shots> shots(static_cast<Shots*>(data));
              cairo_surface_t* page = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(child), result, nullptr);
              if (!page) fail("no screenshot of the child");
              const Placed p = placed();
              // placed() counts logical pixels and the pictures are laid out in device pixels, so
              // the position is multiplied by the scale factor. With factor 2, a child at (100,
              // 120) is painted at (200, 240).
              const double k = gtk_widget_get_scale_factor(GTK_WIDGET(g_host->main_view()));
              cairo_surface_flush(page);
              cairo_surface_t* out = shots->main;
              cairo_t* cr = cairo_create(out);
              cairo_set_source_surface(cr, page, p.x * k, p.y * k);
              cairo_rectangle(cr, p.x * k, p.y * k, cairo_image_surface_get_width(page), cairo_image_surface_get_height(page));
              cairo_fill(cr);
              cairo_destroy(cr);
              std::string path = g_shot.substr(0, g_shot.rfind(".png")) + "-child.png";
              if (cairo_surface_write_to_png(out, path.c_str()) != CAIRO_STATUS_SUCCESS) fail("saving the child screenshot");
              cairo_surface_destroy(page);
              // This is the surface held in Shots, whose destructor does not release it, so it is
              // destroyed by hand.
              cairo_surface_destroy(out);
              // The unique_ptr keeps Shots alive until the lambda returns, so the stored function
              // can be called from inside it.
              shots->next();
            },
            shots);
      },
      shots);
}

// Hides, then parks, then shows, in that order. The child is still hidden when it is parked, so
// placed() reads the position kept by the container. When it comes back, the bounds are set before
// the show, so it does not appear at the parked place first.
void step_hide_park_show() {
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + R"JS(
    return JSON.stringify(await settle(api.invoke("browser_show", { label, visible: false })));)JS",
          [](json) {
            // GTK changes the visible flag without a layout pass, so this is read straight away,
            // while the checks on bounds go through when().
            expect(!placed().visible, "browser_show false hides the child");
            page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + R"JS(
              await api.invoke("browser_set_bounds", { label, x: -100000, y: -100000, width: 1200, height: 800 });
              return 'null';)JS",
                    [](json) {
                      // Only x is waited for. The other values are compared afterwards, so a wrong
                      // one is reported with the whole rectangle.
                      when([] { return placed().x == -100000; }, [] {
                        const Placed p = placed();
                        expect(p.x == -100000 && p.y == -100000 && p.w == 1200 && p.h == 800 && !p.visible, "parking moves it off screen, hidden: " + describe(p));
                        page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + R"JS(
                          await api.invoke("browser_set_bounds", { label, x: 50, y: 60, width: 300, height: 200 });
                          await api.invoke("browser_show", { label, visible: true });
                          return 'null';)JS",
                                [](json) {
                                  // Visible has to be true here, so the numbers compared are the
                                  // real allocation again and not the stored request.
                                  when([] { return placed_at(50, 60, 300, 200, true); }, [] {
                                    const Placed p = placed();
                                    expect(p.x == 50 && p.y == 60 && p.w == 300 && p.h == 200 && p.visible,
                                           "bounds and show put it back: " + describe(p));
                                    step_refusals_and_close();
                                  });
                                });
                      });
                    });
          });
}

// Starts with the child on /pushed. The call reuses its label with another address, a width of 0
// and a height of -5; the page must stay, while the view moves to (40, 30) and shrinks to 1 x 1,
// as each size below 1 is raised to 1.
void step_recreate() {
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + "const other = " +
              json(site("/other")).dump() + ";" + R"JS(
    const before = window.__navs.length;
    // A load it started would have been reported before this reply: events and replies come in order.
    const r = { again: await settle(api.invoke("browser_create", { label, url: other, x: 40, y: 30, width: 0, height: -5 })) };
    r.events = window.__navs.slice(before);
    return JSON.stringify(r);)JS",
          [](json r) {
            // Read before the wait for the layout. A load started by the call would show up now,
            // as a loading view or a different address, and waiting first could blur that.
            WebKitWebView* view = g_host->browser_views()->view(kLabel);
            const bool kept = !webkit_web_view_is_loading(view) && std::string(webkit_web_view_get_uri(view)) == site("/pushed");
            when([] { return placed_at(40, 30, 1, 1, true); }, [r, kept] {
              const Placed p = placed();
              expect(r["again"]["ok"].is_null() && kept && r["events"].empty(),
                     "creating again keeps the page and loads nothing: " + r.dump());
              expect(p.x == 40 && p.y == 30 && p.w == 1 && p.h == 1 && p.visible,
                     "creating again re-places it, at least 1 x 1: " + describe(p));
              step_hide_park_show();
            });
          });
}

// A pushState in the child's page is reported like a load, and no event ever names the frame inside it.
void step_pushed() {
  // The closing 'ok' gives the script a plain value to return, as pushState itself yields
  // undefined. The proof comes from the interface's page, where the navigation has to turn up in
  // the list.
  child_js("history.pushState({}, '', '/pushed'); 'ok'", [](std::string) {
    // A search of the whole list is enough here, because no earlier step went to /pushed and no
    // old entry can match.
    page_js(std::string(kPrelude) + "await waitSeen(" + json(site("/pushed")).dump() + ");" + R"JS(
      const framed = window.__navs.filter((n) => n.url.endsWith("/framed"));
      const labels = [...new Set(window.__navs.map((n) => n.label))];
      return JSON.stringify({ framed, labels, keys: Object.keys(window.__navs[0]) });)JS",
            [](json r) {
              // The script throws when the navigation does not come in time, so reaching this
              // callback is the check itself.
              expect(true, "pushState is reported");
              // The list goes back to the first load, so it covers /start, the page that holds the
              // frame.
              expect(r["framed"].empty(), "the frame inside the page is never reported");
              // With braces, json builds arrays here: one with the single label and one with the
              // two key names. The second comparison therefore checks the order of the keys too.
              expect(r["labels"] == json{kLabel} && r["keys"] == json{"label", "url"},
                     "every event carries the child's label and the url, in that order");
              step_screenshot(step_recreate);
            });
  });
}

// One history step (`command` "browser_back" or "browser_forward"), reported as the navigation to `url`;
// `next` runs once that page has loaded.
void history_step(const std::string& command, const std::string& url, std::function<void()> next) {
  // The length of the list is taken before the command, and only later entries count. Both /second
  // and /final were reported by earlier steps, so a search of the whole list would succeed at once
  // on an old entry.
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + R"JS(
    const m = window.__navs.length;
    await api.invoke()JS" + json(command).dump() + R"JS(, { label });
    await waitNext(m, )JS" + json(url).dump() + R"JS();
    return 'null';)JS",
          [url, next = std::move(next)](json) { when_loaded(url, next); });
}

// The child's history holds /start and /second when this begins, and the redirects end as one more
// entry, /final. Back therefore leads to /second and forward to /final again. Each move waits
// until the page before it has loaded whole.
void step_history() {
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + "const site = " +
              json(g_site).dump() + ";" + R"JS(
    const m = window.__navs.length;
    await api.invoke("browser_navigate", { label, url: site + "/redirect1" });
    await waitNext(m, site + "/final");
    return JSON.stringify({ redirect: window.__navs.slice(m).map((n) => n.url) });)JS",
          [](json r) {
            // Compared as text, so the order and the number count: exactly three addresses, with
            // no hop missing, doubled or swapped.
            const std::string want = json({site("/redirect1"), site("/redirect2"), site("/final")}).dump();
            expect(r["redirect"].dump() == want, "both redirect hops and the end are reported: " + r.dump());
            when_loaded(site("/final"), [] {
              history_step("browser_back", site("/second"), [] {
                history_step("browser_forward", site("/final"), [] {
                  expect(true, "back and forward are reported");
                  step_pushed();
                });
              });
            });
          });
}

void step_clicks() {
  // A layer over the whole interface counts the presses it gets; the child lies above it.
  page_js(std::string(kPrelude) + R"JS(
    const layer = document.createElement("div");
    layer.style.cssText = "position:fixed;inset:0;z-index:99999";
    window.__presses = [];
    layer.addEventListener("mousedown", (e) => window.__presses.push([e.clientX, e.clientY]));
    document.body.appendChild(layer);
    return 'null';)JS",
          [](json) {
            // The child's corner is at (100, 120), so this presses (130, 150) in the main view,
            // which is (30, 30) in the child's page and lies on the link.
            x_click(100 + 30, 120 + 30);  // on the child's link
            page_js(std::string(kPrelude) + "await waitSeen(" + json(site("/second")).dump() + ");" + "return 'null';",
                    [](json) {
                      expect(true, "a click inside the child follows its link, reported as a navigation");
                      // The child ends at x 500 and y 420, so this point is clear of it. Had the
                      // first press leaked through to the layer, it would already stand in the
                      // list, so a single entry proves both halves.
                      x_click(900, 600);  // beside it
                      // The loop ends quietly at its time limit, and a click that never came then
                      // shows as an empty list in the check below. The layer is removed before the
                      // list is returned, as it would otherwise go on covering the interface and
                      // catch the later clicks.
                      page_js(std::string(kPrelude) + R"JS(
                        while (window.__presses.length === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
                        const presses = window.__presses;
                        document.body.lastChild.remove();
                        return JSON.stringify(presses);)JS",
                              [](json presses) {
                                expect(presses == json::parse("[[900,600]]"),
                                       "only the click beside the child reaches the interface: " + presses.dump());
                                // The followed link's page has loaded before the next navigation starts.
                                when_loaded(site("/second"), step_history);
                              });
                    });
          });
}

// The first step of a chain in which each step starts the next from its last callback: clicks,
// history, pushState, the child's screenshot, creating again, hide, park and show, the refusals
// with the close, and last the pane in its frame. They share one child and the list of navigations
// kept in the page, so a step relies on the page and place the one before it left behind.
void step_create() {
  // The prelude registers the navigation listener before browser_create is called, so the report
  // of the start page cannot be missed.
  page_js(std::string(kPrelude) + "const label = " + json(kLabel).dump() + ";" + "const start = " +
              json(site("/start")).dump() + ";" + R"JS(
    const r = { created: await settle(api.invoke("browser_create", { label, url: start, x: 100, y: 120, width: 400, height: 300 })) };
    await waitSeen(start);
    return JSON.stringify(r);)JS",
          [](json r) {
            expect(r["created"]["ok"].is_null(), "browser_create answers null: " + r.dump());
            expect(true, "the start page is reported");
            WebKitWebView* view = g_host->browser_views()->view(kLabel);
            if (!view) fail("no child view after browser_create");
            when([] {
                   WebKitWebView* v = g_host->browser_views()->view(kLabel);
                   // Both conditions are needed: the bridge check below has to run in the loaded
                   // page, and the rectangle can be compared only once GTK has allocated it.
                   return !webkit_web_view_is_loading(v) && placed_at(100, 120, 400, 300, true);
                 },
                 [] {
                   const Placed p = placed();
                   expect(p.x == 100 && p.y == 120 && p.w == 400 && p.h == 300 && p.visible,
                          "the child is allocated exactly its rectangle: " + describe(p));
                   // The typeof operator gives "undefined" for a missing name instead of throwing,
                   // and JSON.stringify keeps the keys in the order written, so the answer can be
                   // compared as exact text.
                   child_js("JSON.stringify({ webkit: typeof window.webkit, gtk: typeof window.__TESMORO_GTK__, "
                            "internals: typeof window.__TESMORO_INTERNALS__ })",
                            [](std::string s) {
                              expect(s == R"({"webkit":"undefined","gtk":"undefined","internals":"undefined"})",
                                     "the child's page has no bridge: " + s);
                              step_clicks();
                            });
                 });
          });
}

}  // namespace

// The site has to be listening before the first step, because its address with the chosen port is
// written into that step's script. The steps run later from the main loop, after this function has
// returned, so the caller must keep host alive until the window is closed.
void run_browser_phase(GtkHost& host, const std::string& screenshot) {
  g_host = &host;
  g_shot = screenshot;
  start_site();
  smoke::start_on_first_load(host.main_view(), kDeadlineSeconds, step_create);
}
