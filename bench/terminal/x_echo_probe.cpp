// Keystroke echo as a user sees it, the same way for any X window: the key goes in through XTest, as a real
// keyboard's would, and the echo counts from the first drawing the X server reports in the window (DAMAGE) after
// it. Used on the desktop window and on terminal emulators alike, so their figures compare.
//
//   tesmoro_x_echo_probe WINDOW ROUNDS [X Y WIDTH HEIGHT]
//
// With a rectangle (in the window's pixels), only drawings that touch it count: the part of a window that shows
// the terminal, where the rest of the window may draw for other reasons.
// Prints "quiet N" (drawings seen in the window over one second with no key: anything but 0 means the window draws
// on its own, a blinking cursor say, and the echo figures are unsound), then one line per round with its
// milliseconds, then "done". The remote side must echo each key ('x'); every 60 keys it gets a Return, untimed,
// so the echo never wraps to a new line. Exits 1 with a reason on stderr when an echo never shows.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

Display* g_display = nullptr;
int g_damage_event = 0;
Window g_window = 0;
bool g_clip = false;
XRectangle g_rect{};  // in g_window's pixels, when g_clip

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "x echo probe: %s\n", what);
  std::exit(1);
}

// The window and everything inside it: an emulator draws into a child window, and DAMAGE reports per window.
void watch_tree(Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(g_display, w, &a)) return;
  if (a.c_class == InputOutput) XDamageCreate(g_display, w, XDamageReportRawRectangles);  // input-only ones never draw
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(g_display, w, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) watch_tree(children[i]);
  if (children) XFree(children);
}

bool touches(const XDamageNotifyEvent& e) {
  if (!g_clip) return true;
  int x = e.area.x, y = e.area.y;
  Window child = 0;
  if (e.drawable != g_window) XTranslateCoordinates(g_display, e.drawable, g_window, e.area.x, e.area.y, &x, &y, &child);
  return x < g_rect.x + g_rect.width && g_rect.x < x + e.area.width && y < g_rect.y + g_rect.height &&
         g_rect.y < y + e.area.height;
}

// Waits up to `ms` for a drawing in the window; true once one came. Other events are read and dropped.
bool wait_for_damage(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    while (XPending(g_display) > 0) {
      XEvent e;
      XNextEvent(g_display, &e);
      if (e.type == g_damage_event + XDamageNotify && touches(reinterpret_cast<const XDamageNotifyEvent&>(e)))
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(g_display), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left) + 1);
  }
}

// Reads drawings until none has come for `quiet_ms`, so a round starts with nothing left over from the last.
void settle(int quiet_ms) {
  while (wait_for_damage(quiet_ms)) {
  }
}

void key(KeySym sym) {
  const KeyCode code = XKeysymToKeycode(g_display, sym);
  XTestFakeKeyEvent(g_display, code, True, CurrentTime);
  XTestFakeKeyEvent(g_display, code, False, CurrentTime);
  XFlush(g_display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tesmoro_x_echo_probe WINDOW ROUNDS\n", stderr);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const int rounds = std::atoi(argv[2]);
  if (argc >= 7) {
    g_clip = true;
    g_rect = {static_cast<short>(std::atoi(argv[3])), static_cast<short>(std::atoi(argv[4])),
              static_cast<unsigned short>(std::atoi(argv[5])), static_cast<unsigned short>(std::atoi(argv[6]))};
  }
  g_display = XOpenDisplay(nullptr);
  if (!g_display) fail("no X display");
  // A window can go while the tree is walked: its requests fail, the rest stands.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int error_base = 0, major = 0, minor = 0, event_base = 0;
  if (!XDamageQueryExtension(g_display, &g_damage_event, &error_base)) fail("the X server has no DAMAGE");
  if (!XTestQueryExtension(g_display, &event_base, &error_base, &major, &minor)) fail("the X server has no XTEST");

  // The pointer over the window, the window on top and the focus in it, as when a user clicked into it.
  XWindowAttributes a;
  if (!XGetWindowAttributes(g_display, g_window, &a)) fail("no such window");
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(g_display, g_window, a.root, a.width / 2, a.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(g_display, -1, x, y, CurrentTime);
  XRaiseWindow(g_display, g_window);
  XSetInputFocus(g_display, g_window, RevertToParent, CurrentTime);
  watch_tree(g_window);
  XSync(g_display, False);
  settle(300);

  int quiet = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;)
    if (wait_for_damage(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count())))
      ++quiet;
  std::printf("quiet %d\n", quiet);

  for (int i = 0; i < rounds; ++i) {
    if (i % 60 == 59) {
      key(XK_Return);
      wait_for_damage(5000);
    }
    settle(20);  // also the pacing: each key meets an idle session, like typing
    const auto t = Clock::now();
    key(XK_x);
    if (!wait_for_damage(30000)) fail("an echo never showed");
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::printf("done\n");
  XCloseDisplay(g_display);
  return 0;
}
