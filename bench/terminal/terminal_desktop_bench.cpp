// Terminal speed in the real desktop window (run under Xvfb by run_desktop_bench.sh), against a loopback sshd,
// beside terminal emulators on the same X server and sshd, printed with each goal beside its figure:
//   page memory        four terminal tabs with 5,000 lines of scrollback each, added to the page's processes,
//                      per tab vs one of four xterm windows holding as many lines (goal: at most xterm's);
//   rendered throughput  a `cat` of a large numbered file until its END line is on screen, vs xterm and
//                      lxterminal (VTE) running the same cat over `ssh -tt` until a title printed after the file
//                      shows (goals: ahead of xterm, at least VTE's), vs an unopened xterm.js Terminal in the same
//                      page parsing the same bytes (goal: rendered at least 0.8 of it), and `ssh -tt host cat` into
//                      /dev/null for scale; during the cat, how far apart the page's frames and its timer turns
//                      come, and the share of the page thread's time in timer callbacks (parsing) and frame
//                      callbacks (drawing);
//   keystroke echo     on screen: a key typed through XTEST until the X server reports the window drawn
//                      (tesmoro_x_echo_probe), idle and while another tab floods its shell, vs xterm and
//                      lxterminal running `ssh -tt` idle and while another window of theirs floods (goal: p95 at
//                      most 50 ms and at most 1.5x the emulators'); in the page, a key put into the terminal
//                      until the frame that shows it, `ssh -tt` into a pipe idle and beside another `ssh -tt`
//                      flood, and a bare page in the same WebKit drawing the key itself, for scale.
//
//   tesmoro_terminal_desktop_bench XTERM_JS [MiB] [echo rounds]

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/gtk/gtk_host.h"
#include "page_script.h"
#include "support/child_process.h"
#include "support/remote_gate.h"
#include "support/sshd_fixture.h"

using nlohmann::json;
using tesmoro::bench::Child;
using tesmoro::bench::finish_child;
using tesmoro::bench::read_until;
using tesmoro::bench::stop_child;
using tesmoro::host::GtkHost;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double kVteRatioTarget = 1.0;          // rendered vs the VTE terminal's same cat (and ahead of xterm)
constexpr double kPeerRatioTarget = 0.8;         // rendered / parse-only
constexpr double kFloodEchoTarget = 50.0;        // ms, p95 during another tab's flood
constexpr double kFloodEchoVsPeerTarget = 1.5;   // that p95 over an emulator's beside a flood of its own

std::int64_t g_mib = 200;
int g_rounds = 100;
std::string g_xterm_js;  // the xterm library's script, for the parse-only peer
std::string g_file;
std::string g_probe;  // tesmoro_x_echo_probe, beside this bench; empty when it was not built
GtkHost* g_host = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "terminal bench FAILED: %s\n", what.c_str());
  std::_Exit(1);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::max(0.0, p / 100.0 * static_cast<double>(v.size()) - 1e-9));
  return v[std::min(v.size() - 1, i)];
}

// The flood file: line i is its number in eight digits, a space and 54 letters that shift with i (64 bytes).
std::string flood_line(std::int64_t i) {
  static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  char number[24];
  std::snprintf(number, sizeof number, "%08" PRId64 " ", i);
  return number + letters.substr(static_cast<std::size_t>(i % 26), 54);
}

void write_flood_file(const std::string& path, std::int64_t lines) {
  std::ofstream f(path, std::ios::binary);
  std::string block;
  for (std::int64_t i = 1; i <= lines; ++i) {
    block += flood_line(i) + "\n";
    if (block.size() >= (1u << 20) || i == lines) {
      f << block;
      block.clear();
    }
  }
  if (!f) fail("cannot write " + path);
}

// Resident and anonymous memory of this process's children (WebKit's web and network processes, the sshd), in
// MB by process name: file-backed pages are mostly shared libraries, anonymous ones what the page made.
struct ProcessMemory {
  double rss = 0, anonymous = 0;
};
using ChildrenMemory = std::map<std::string, ProcessMemory>;
ChildrenMemory g_memory_before;

double kb_field(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size()));
  return 0;
}

ChildrenMemory children_memory() {
  ChildrenMemory by_name;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, ppid, name;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) ppid = line.substr(5);
      if (line.starts_with("Name:")) name = line.substr(6);
    }
    if (ppid.empty() || std::stol(ppid) != getpid()) continue;
    ProcessMemory& m = by_name[name.substr(name.find_first_not_of(" \t"))];
    m.rss += kb_field(entry.path() / "status", "VmRSS:") / 1024.0;
    m.anonymous += kb_field(entry.path() / "smaps_rollup", "Anonymous:") / 1024.0;
  }
  return by_name;
}

double total_rss(const ChildrenMemory& m) {
  double mb = 0;
  for (const auto& [name, p] : m) mb += p.rss;
  return mb;
}

// --- the OpenSSH client beside us ---

// The OpenSSH client's child process; a client that cannot be started ends the run.
Child spawn_child(const std::vector<std::string>& argv, bool to_null) {
  Child c = tesmoro::bench::start_child(argv, to_null);
  if (c.pid < 0) fail("cannot start " + argv[0]);
  return c;
}

struct Reference {
  double cat_mbps = 0;
  std::vector<double> idle, flood;
};

std::vector<std::string> ssh(const tesmoro::testing::SshdFixture& sshd, const std::string& key,
                             std::vector<std::string> rest) {
  std::vector<std::string> a = {"/usr/bin/ssh", "-q", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i", key,
                                "-p", std::to_string(sshd.port()), "-tt", sshd.user() + "@127.0.0.1"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

std::vector<double> openssh_echo(const tesmoro::testing::SshdFixture& sshd, const std::string& key) {
  Child c = spawn_child(ssh(sshd, key, {"stty raw -echo; echo GO; cat"}), false);
  std::string seen;
  if (!read_until(c, "GO", seen)) fail("ssh -tt never answered");
  std::vector<double> rounds;
  for (int i = 0; i < g_rounds; ++i) {
    const auto t = Clock::now();
    seen.clear();
    if (write(c.in, "k", 1) != 1 || !read_until(c, "k", seen)) fail("ssh -tt echo lost");
    rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    usleep(20000);  // pacing: each key meets an idle session, like typing
  }
  stop_child(c);
  return rounds;
}

Reference measure_openssh(const tesmoro::testing::SshdFixture& sshd, const std::string& key) {
  Reference r;
  const auto t = Clock::now();
  Child cat = spawn_child(ssh(sshd, key, {"cat " + g_file}), true);
  finish_child(cat);
  r.cat_mbps = static_cast<double>(g_mib << 20) / 1e6 / std::chrono::duration<double>(Clock::now() - t).count();
  r.idle = openssh_echo(sshd, key);
  Child flood = spawn_child(ssh(sshd, key, {"while :; do cat " + g_file + "; done"}), true);
  r.flood = openssh_echo(sshd, key);
  stop_child(flood);
  return r;
}

Reference g_reference;

// --- terminal emulators beside us (xterm, and lxterminal for a VTE-based one) ---
// Each runs `ssh -tt` to the same sshd. The remote shell tells the bench it is logged in through a FIFO and waits
// on another for the go, so login is not timed; after its output it sets the window title, which the emulator
// applies only once it has parsed everything before it: `xprop -spy` on the window sees the end.

struct Emulator {
  std::string name;            // as printed
  std::string window_class;    // the window's WM_CLASS instance, to find it
  std::vector<std::string> (*argv)(const std::vector<std::string>& command);
};

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

const Emulator kEmulators[] = {
    {"xterm", "xterm",
     [](const std::vector<std::string>& command) {
       std::vector<std::string> a = {"/usr/bin/xterm", "-geometry", "130x35", "-sl", "5000", "-e"};
       a.insert(a.end(), command.begin(), command.end());
       return a;
     }},
    {"lxterminal (VTE)", "lxterminal",
     [](const std::vector<std::string>& command) {
       std::string line;
       for (const auto& c : command) line += (line.empty() ? "" : " ") + shell_quote(c);
       return std::vector<std::string>{"/usr/bin/lxterminal", "--no-remote", "--geometry=130x35", "-e", line};
     }},
};

struct EmulatorRun {
  Child emulator, spy;
  std::string window;
  double seconds = -1;
};

std::string g_shared;  // the folder the flood file and the FIFOs lie in, reachable by the server's login user

// Everything a command prints, once it ends.
std::string output_of(const std::vector<std::string>& argv) {
  Child c = spawn_child(argv, false);
  close(c.in);
  c.in = -1;
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(c.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  finish_child(c);
  return out;
}

// The emulator's top-level window: the largest window of its class not in `taken` (the other open ones; GTK
// adds a small leader window of the same class).
std::string find_window(const std::string& window_class, const std::vector<std::string>& taken) {
  std::istringstream tree(output_of({"/usr/bin/xwininfo", "-root", "-tree"}));
  std::string best;
  long best_area = 0;
  for (std::string line; std::getline(tree, line);) {
    if (line.find("(\"" + window_class + "\"") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id;
    fields >> id;
    const auto size = line.find_first_of("0123456789", line.find(") ") + 1);
    long w = 0, h = 0;
    if (size == std::string::npos || std::sscanf(line.c_str() + size, "%ldx%ld", &w, &h) != 2) continue;
    if (std::find(taken.begin(), taken.end(), id) == taken.end() && w * h > best_area) best = id, best_area = w * h;
  }
  return best;
}

// Starts the emulator on `ssh -tt … remote`, where the remote shell first waits for the go, and times from the
// go to the title `done` showing; the shell then runs `then`. The emulator stays open (for memory figures, or
// for typing into) until stopped.
EmulatorRun run_emulator(const Emulator& e, const tesmoro::testing::SshdFixture& sshd, const std::string& key,
                         const std::string& remote, std::vector<std::string>& taken,
                         const std::string& then = "exec sleep 3600") {
  static int serial = 0;
  const std::string done = "tesmoro-bench-done-" + std::to_string(serial);
  tesmoro::bench::RemoteGate gate(g_shared, "emulator" + std::to_string(serial++));
  if (!gate.usable()) fail("cannot make the FIFOs in " + g_shared);
  EmulatorRun run;
  run.emulator = spawn_child(e.argv(ssh(sshd, key, {gate.prefix() + remote + "; printf '\\033]2;" + done +
                                                      "\\007'; " + then})),
                             true);
  if (!gate.wait_ready(60000)) fail(e.name + " never logged in");
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i)
    if ((window = find_window(e.window_class, taken)).empty()) usleep(50000);
  if (window.empty()) fail("no " + e.name + " window among\n" + output_of({"/usr/bin/xwininfo", "-root", "-tree"}));
  taken.push_back(window);
  run.window = window;
  run.spy = spawn_child({"/usr/bin/xprop", "-spy", "-id", window, "WM_NAME"}, false);
  std::string seen;
  if (!read_until(run.spy, "WM_NAME", seen)) fail("xprop -spy saw nothing");  // spying from here on
  const auto t = Clock::now();
  if (!gate.open()) fail("the go to " + e.name);
  seen.clear();
  for (;;) {
    pollfd p{run.spy.out, POLLIN, 0};
    if (poll(&p, 1, 600000) <= 0) fail(e.name + " never showed the end");
    char buf[4096];
    const ssize_t n = read(run.spy.out, buf, sizeof buf);
    if (n <= 0) fail("xprop -spy ended");
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(done) != std::string::npos) break;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - t).count();
  return run;
}

void stop_emulator(EmulatorRun& r) {
  stop_child(r.spy);
  stop_child(r.emulator);
}

// --- keystroke echo on screen, through tesmoro_x_echo_probe ---

struct ScreenEcho {
  bool ok = false;
  int quiet = -1;  // drawings in the watched part of the window over a second with no key: 0 for a sound figure
  std::vector<double> rounds;
};

ScreenEcho parse_probe(const std::string& out) {
  ScreenEcho e;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("quiet ")) e.quiet = std::atoi(line.c_str() + 6);
    else if (line == "done") e.ok = true;
    else if (!line.empty()) e.rounds.push_back(std::atof(line.c_str()));
  }
  return e;
}

std::vector<std::string> probe_argv(const std::string& window, const std::vector<int>& rect = {}) {
  std::vector<std::string> a = {g_probe, window, std::to_string(g_rounds)};
  for (int v : rect) a.push_back(std::to_string(v));
  return a;
}

std::string describe(const ScreenEcho& e) {
  if (!e.ok) return "not measured (the probe failed)";
  char line[200];
  std::snprintf(line, sizeof line, "p50 %.1f ms p95 %.1f ms max %.1f ms", percentile(e.rounds, 50),
                percentile(e.rounds, 95), percentile(e.rounds, 100));
  std::string text = line;
  if (e.quiet != 0)
    text += " (UNSOUND: the window drew " + std::to_string(e.quiet) + " times in a second with no key)";
  return text;
}

struct EmulatorFigures {
  std::string name;
  double cat_mbps = -1;
  ScreenEcho idle_echo, flood_echo;
};
std::vector<EmulatorFigures> g_emulators;
double g_xterm_window_mb = -1;  // one xterm window holding 5,000 lines of scrollback, resident

double resident_mb(pid_t pid) { return kb_field("/proc/" + std::to_string(pid) + "/status", "VmRSS:") / 1024.0; }

void measure_emulators(const tesmoro::testing::SshdFixture& sshd, const std::string& key) {
  for (const Emulator& e : kEmulators) {
    if (access(e.argv({})[0].c_str(), X_OK) != 0) {
      std::printf("%s: not installed (bench/terminal/install_peers.sh installs it)\n", e.name.c_str());
      continue;
    }
    std::vector<std::string> taken;  // none open: the X server gives a closed window's id out again
    EmulatorRun r = run_emulator(e, sshd, key, "cat " + g_file, taken);
    g_emulators.push_back({e.name, static_cast<double>(g_mib << 20) / 1e6 / r.seconds, {}, {}});
    std::printf("%s: the %" PRId64 " MiB cat shown in %.2f s, %.1f MB/s\n", e.name.c_str(), g_mib, r.seconds,
                g_emulators.back().cat_mbps);
    stop_emulator(r);
    if (g_probe.empty()) continue;
    // Echo in one window, idle, then with a second window of the same emulator flooding behind it.
    std::vector<std::string> shown;
    EmulatorRun echo = run_emulator(e, sshd, key, "stty raw -echo", shown, "exec cat");
    EmulatorFigures& f = g_emulators.back();
    f.idle_echo = parse_probe(output_of(probe_argv(echo.window)));
    EmulatorRun flood = run_emulator(e, sshd, key, "true", shown, "while :; do cat " + g_file + "; done");
    usleep(2000000);  // well into the flood
    f.flood_echo = parse_probe(output_of(probe_argv(echo.window)));
    stop_emulator(flood);
    stop_emulator(echo);
    std::printf("%s keystroke echo on screen: idle %s; beside a flood %s\n", e.name.c_str(),
                describe(f.idle_echo).c_str(), describe(f.flood_echo).c_str());
  }
  // Four xterm windows with 5,000 lines of scrollback each, as the four tabs below.
  if (access(kEmulators[0].argv({})[0].c_str(), X_OK) != 0) return;
  std::vector<EmulatorRun> windows;
  std::vector<std::string> taken;
  for (int i = 0; i < 4; ++i) windows.push_back(run_emulator(kEmulators[0], sshd, key, "head -n 5100 " + g_file, taken));
  double mb = 0;
  for (auto& w : windows) mb += resident_mb(w.emulator.pid);
  g_xterm_window_mb = mb / 4;
  std::printf("four xterm windows with 5,000 lines of scrollback: %.1f MB resident each\n", g_xterm_window_mb);
  for (auto& w : windows) stop_emulator(w);
}


// --- the page ---

void run_js(const std::string& body, std::function<void(json)> next) {
  tesmoro::desktop::call_page_function(g_host->main_view(), body, std::move(next), fail);
}

// Helpers every step's script starts with: the terminals in tab order, their rows, typing into one, waiting.
const char* kPage = R"JS(
  const until = Date.now() + 600000;
  const wait = async (what, probe) => {
    while (!probe()) {
      if (Date.now() > until) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const terms = () => [...document.querySelectorAll(".workspace-single-stack__pane .terminal-panel-host")];
  const rows = (i) => [...(terms()[i]?.querySelectorAll(".xterm-rows > div") ?? [])].map((r) =>
    r.textContent.replace(/\u00a0/g, " ").trimEnd());
  const type = (i, data) => terms()[i].querySelector("textarea").dispatchEvent(
    new InputEvent("input", { data, inputType: "insertText", bubbles: true }));
  const prompt = (i) => rows(i).some((r) => /[$#]$/.test(r));
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // Tab i's terminal focused, and where its screen lies in the view, in device pixels (for the on-screen echo).
  const echoTarget = (i) => {
    terms()[i].querySelector("textarea").focus();
    const s = terms()[i].querySelector(".xterm-screen").getBoundingClientRect();
    return [s.x, s.y, s.width, s.height].map((v) => Math.round(v * devicePixelRatio));
  };
)JS";

std::string page(const std::string& body) { return std::string(kPage) + "const file = " + json(g_file).dump() + ";\n" + body; }

double g_panes_mb = -1;  // the page's processes' growth for four tabs with 5,000 lines of scrollback
json g_page_results;
ScreenEcho g_ours_idle, g_ours_flood;  // typed through the window, idle and while another tab floods
ScreenEcho g_bare;  // a bare page in a window of its own (bare_page_echo)

void print_results(const json& r) {
  const double mbps = r["mbps"].get<double>(), peer = r["peerMbps"].get<double>();
  std::printf("rendered throughput (%" PRId64 " MiB cat to its last line shown): %.1f MB/s; parse-only xterm in the"
              " same page %.1f MB/s; ssh -tt cat into /dev/null %.1f MB/s\n",
              g_mib, mbps, peer, g_reference.cat_mbps);
  for (const auto& e : g_emulators)
    std::printf("  %s, the same cat over the same sshd until its title after the file: %.1f MB/s\n", e.name.c_str(),
                e.cat_mbps);
  const auto idle = r["idle"].get<std::vector<double>>(), flood = r["flood"].get<std::vector<double>>();
  std::printf("keystroke echo in the page (put into the terminal until the frame that shows it), idle: p50 %.1f ms"
              " p95 %.1f ms; ssh -tt into a pipe p50 %.1f ms p95 %.1f ms\n", percentile(idle, 50), percentile(idle, 95),
              percentile(g_reference.idle, 50), percentile(g_reference.idle, 95));
  std::printf("  during another tab's flood: p50 %.1f ms p95 %.1f ms max %.1f ms; ssh -tt into a pipe beside a flood"
              " p50 %.1f ms p95 %.1f ms\n",
              percentile(flood, 50), percentile(flood, 95), percentile(flood, 100), percentile(g_reference.flood, 50),
              percentile(g_reference.flood, 95));
  const auto arrivals = r["floodArrivals"].get<std::vector<double>>();
  std::printf("  of which until its output reached the page: p50 %.1f ms p95 %.1f ms (%zu of %zu seen)\n",
              percentile(arrivals, 50), percentile(arrivals, 95), arrivals.size(), flood.size());
  std::printf("keystroke echo on screen (typed through the window until it is drawn): idle %s; while another tab"
              " floods %s\n", describe(g_ours_idle).c_str(), describe(g_ours_flood).c_str());
  for (const auto& e : g_emulators)
    std::printf("  %s: idle %s; beside a flood %s\n", e.name.c_str(), describe(e.idle_echo).c_str(),
                describe(e.flood_echo).c_str());
  if (!g_probe.empty())
    std::printf("  a bare page in the same WebKit drawing the key itself (no host, no terminal): %s\n",
                describe(g_bare).c_str());
  // The goals, each beside its figure.
  std::printf("\n| figure | ours | peer | ratio | goal |\n|---|---|---|---|---|\n");
  for (const auto& e : g_emulators) {
    const bool vte = e.name.find("VTE") != std::string::npos;
    std::printf("| cat of %" PRId64 " MiB shown, vs %s | %.1f MB/s | %.1f MB/s | %.2fx | %s %.1fx |\n", g_mib,
                e.name.c_str(), mbps, e.cat_mbps, mbps / e.cat_mbps, vte ? ">=" : "stay ahead, >", kVteRatioTarget);
  }
  std::printf("| rendered / in-page parse-only xterm | %.1f MB/s | %.1f MB/s | %.2f | >= %.1f |\n", mbps, peer,
              mbps / peer, kPeerRatioTarget);
  if (g_ours_flood.ok) {
    const double p95 = percentile(g_ours_flood.rounds, 95);
    for (const auto& e : g_emulators) {
      if (!e.flood_echo.ok) continue;
      const double peer_p95 = percentile(e.flood_echo.rounds, 95);
      std::printf("| keystroke echo p95 on screen while another tab floods, vs %s beside a flood | %.1f ms | %.1f ms |"
                  " %.2fx | <= %.0f ms and <= %.1fx |\n", e.name.c_str(), p95, peer_p95, p95 / peer_p95,
                  kFloodEchoTarget, kFloodEchoVsPeerTarget);
    }
  }
  if (g_xterm_window_mb > 0)
    std::printf("| page memory per tab, four tabs x 5,000 lines, vs one xterm window of four | %.1f MB | %.1f MB |"
                " %.2fx | <= 1.0x |\n", g_panes_mb / 4, g_xterm_window_mb, g_panes_mb / 4 / g_xterm_window_mb);
  std::printf("\n");
  const auto frames = r["frames"].get<std::vector<double>>(), turns = r["turns"].get<std::vector<double>>();
  std::printf("during the cat: %zu frames, apart p50 %.1f ms p95 %.1f ms; page timer turns apart p50 %.1f ms p95 %.1f ms\n",
              frames.size(), percentile(frames, 50), percentile(frames, 95), percentile(turns, 50), percentile(turns, 95));
  std::printf("during the cat, the page thread's time in timer callbacks (parsing) %.0f%%, in frame callbacks (drawing) %.0f%%\n",
              100 * r["timerShare"].get<double>(), 100 * r["frameShare"].get<double>());
  std::printf("dropped bytes: %s\n", r["whole"] == true ? "none (last rows and END size as written)" : "SOME");
}

void finish_page() {
  print_results(g_page_results);
  // Closed as the page closes it, through the window facility.
  run_js("setTimeout(() => window.__TESMORO_INTERNALS__.invoke(\"plugin:window|close\"), 0); return 'null';",
         [](json) {});
}

struct ProbeRun {
  Child child;
  std::string out;
  std::function<void(ScreenEcho)> next;
};

// The probe on the X window `xid`, watching `box` (its pixels); the main loop goes on meanwhile, and `next` gets
// the figures when the probe ends.
void probe_xid(unsigned long xid, const std::vector<int>& box, std::function<void(ScreenEcho)> next) {
  auto* run = new ProbeRun{spawn_child(probe_argv(std::to_string(xid), box), false), {}, std::move(next)};
  close(run->child.in);
  run->child.in = -1;
  g_unix_fd_add(run->child.out, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                [](gint fd, GIOCondition, gpointer p) -> gboolean {
                  auto* run = static_cast<ProbeRun*>(p);
                  char buf[4096];
                  const ssize_t n = read(fd, buf, sizeof buf);
                  if (n > 0) run->out.append(buf, static_cast<std::size_t>(n));
                  if (n > 0 || (n < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
                  finish_child(run->child);
                  const ScreenEcho e = parse_probe(run->out);
                  auto next = std::move(run->next);
                  delete run;
                  next(e);
                  return G_SOURCE_REMOVE;
                },
                run);
}

// The probe on this window, watching the terminal's screen at `rect` (device pixels in the view).
void probe_window(const json& rect, std::function<void(ScreenEcho)> next) {
  GtkWidget* view = GTK_WIDGET(g_host->main_view());
  GtkWidget* window = GTK_WIDGET(g_host->window());
  int vx = 0, vy = 0;
  gtk_widget_translate_coordinates(view, window, 0, 0, &vx, &vy);
  const int factor = gtk_widget_get_scale_factor(view);
  std::vector<int> box = rect.get<std::vector<int>>();
  box[0] += vx * factor;
  box[1] += vy * factor;
  probe_xid(gdk_x11_window_get_xid(gtk_widget_get_window(window)), box, std::move(next));
}

// A page that puts the key on screen itself, in a window of its own with the window's view settings: what
// WebKit alone costs here from a key to its drawing (no host, no terminal), for scale beside the emulators.
constexpr const char* kBarePage = R"HTML(<html><body style="margin:0;background:#000;color:#ddd">
<div id="line" style="font:15px monospace;height:20px;white-space:pre"></div><script>
const line = document.getElementById("line");
addEventListener("keydown", (e) => {
  e.preventDefault();
  line.textContent = e.key === "Enter" ? "" : line.textContent + e.key;
});
</script></body></html>)HTML";

void bare_page_echo(std::function<void()> next) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 200);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", webkit_web_view_get_settings(g_host->main_view()), nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  auto* pending = new std::function<void()>(std::move(next));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(v));
                     auto* next = static_cast<std::function<void()>*>(p);
                     probe_xid(gdk_x11_window_get_xid(gtk_widget_get_window(window)), {0, 0, 800, 20},
                               [window, next](ScreenEcho e) {
                                 g_bare = std::move(e);
                                 gtk_widget_destroy(window);
                                 auto then = std::move(*next);
                                 delete next;
                                 then();
                               });
                   }),
                   pending);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kBarePage, "about:blank");
}

// The echo tab idle, then with the tab before it flooding, typed into through the window.
void screen_echo() {
  if (g_probe.empty()) return finish_page();
  probe_window(g_page_results["rect"], [](ScreenEcho idle) {
    g_ours_idle = idle;
    run_js(page(R"JS(
      const t = terms().length - 1;
      type(t - 1, "while :; do cat " + file + "; done\r");
      await new Promise((r) => setTimeout(r, 2000));
      return JSON.stringify(echoTarget(t));)JS"),
           [](json rect) {
             probe_window(rect, [](ScreenEcho flood) {
               g_ours_flood = flood;
               run_js(page(R"JS(
                 const t = terms().length - 1;
                 type(t - 1, "\x03");
                 type(t, "\x03");
                 return "null";)JS"),
                      [](json) { bare_page_echo(finish_page); });
             });
           });
  });
}

void step_speed(double panes_mb) {
  g_panes_mb = panes_mb;
  std::printf("page memory, four tabs with 5,000 lines of scrollback: +%.1f MB (%.1f MB per tab); four xterm windows"
              " with as many lines: %.1f MB each\n", panes_mb, panes_mb / 4, g_xterm_window_mb);
  const std::int64_t lines = (g_mib << 20) / 64;
  run_js(page("const xtermSource = " + json(g_xterm_js).dump() + "; const lines = " + std::to_string(lines) +
              "; const last = " + json(flood_line(lines)).dump() + "; const rounds = " + std::to_string(g_rounds) +
              ";" + R"JS(
    const r = {};
    const t = terms().length - 1, floodTab = t - 1;
    // Rendered throughput: from the command to its END line on screen.
    const end = "END-" + lines * 64;
    let t0 = performance.now();
    type(t, "clear; cat " + file + "; echo END-$(wc -c < " + file + ")\r");
    // Where the page's time goes meanwhile: the gaps between its frames, and between turns of a zero-delay
    // timer (how long other work holds the page's one thread).
    r.frames = [];
    r.turns = [];
    let stamping = true;
    const stamp = (into, next) => {
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        into.push(now - last);
        last = now;
        if (stamping) next(tick);
      };
      next(tick);
    };
    stamp(r.frames, requestAnimationFrame);
    stamp(r.turns, (f) => setTimeout(f, 0));
    // The page thread's time in timer callbacks (xterm parses in timer turns) and in frame callbacks (xterm
    // draws in them), timed by wrapping the two for the length of the cat.
    const busy = { timers: 0, frames: 0 };
    const timed = (original, into) => function (f, ...rest) {
      if (typeof f !== "function") return original.call(this, f, ...rest);
      return original.call(this, function (...a) {
        const s = performance.now();
        try { return f.apply(this, a); } finally { busy[into] += performance.now() - s; }
      }, ...rest);
    };
    const plainTimeout = window.setTimeout, plainFrame = window.requestAnimationFrame;
    window.setTimeout = timed(plainTimeout, "timers");
    window.requestAnimationFrame = timed(plainFrame, "frames");
    await wait("END", () => rows(t).includes(end));
    window.setTimeout = plainTimeout;
    window.requestAnimationFrame = plainFrame;
    stamping = false;
    const catMs = performance.now() - t0;
    r.mbps = (lines * 64) / 1e6 / (catMs / 1000);
    r.timerShare = busy.timers / catMs;
    r.frameShare = busy.frames / catMs;
    const screen = rows(t);
    r.whole = screen[screen.indexOf(end) - 1] === last;
    // The parse-only peer: an xterm Terminal never opened, parsing the same bytes as the pty sends them.
    // The library ends in a source-map comment: the return goes on a line of its own.
    const XTerm = new Function("define", "exports", "module", xtermSource + "\n;return globalThis.Terminal;")();
    delete globalThis.Terminal;
    const peer = new XTerm({ cols: 130, rows: 35, scrollback: 5000, allowProposedApi: true });
    const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz".repeat(2);
    const line = (i) => String(i).padStart(8, "0") + " " + letters.slice(i % 26, i % 26 + 54) + "\r\n";
    // Its writes are kept a few megabytes ahead of its parsing, as a fast shell keeps a terminal fed: awaiting
    // every write would time the page's timer turns between them, not the parser.
    const ahead = 4 << 20;
    let pending = 0, resume = null;
    t0 = performance.now();
    for (let first = 1; first <= lines; first += 1024) {
      let chunk = "";
      for (let i = first; i < first + 1024 && i <= lines; i++) chunk += line(i);
      const units = chunk.length;
      pending += units;
      peer.write(chunk, () => {
        pending -= units;
        if (resume && pending <= ahead / 2) resume = (resume(), null);
      });
      if (pending > ahead) await new Promise((r) => (resume = r));
    }
    await new Promise((done) => peer.write("", done));
    r.peerMbps = (lines * 64) / 1e6 / ((performance.now() - t0) / 1000);
    peer.dispose();
    // Echo: a key typed into raw `cat` until the frame that shows it.
    const count = (i) => rows(i).join("").split("x").length - 1;
    // When each echo's output reaches the page: the tab's session is learnt from its first input.
    let echoSession = null, arrived = null;
    const sendInput = window.api.ssh.sendInput;
    window.api.ssh.sendInput = (id, data) => {
      if (!echoSession && data === "x") {
        echoSession = id;
        window.api.ssh.onData(id, (chunk) => { if (arrived === null && chunk.includes("x")) arrived = performance.now(); });
      }
      return sendInput(id, data);
    };
    const arrivals = [];
    const echo = async () => {
      const before = count(t);
      const start = performance.now();
      arrived = null;
      type(t, "x");
      while (count(t) === before) {
        await frame();
        if (performance.now() - start > 30000) throw new Error("an echo never came");
      }
      if (arrived !== null) arrivals.push(arrived - start);
      return performance.now() - start;
    };
    type(t, "clear; stty raw -echo; cat\r");
    await wait("raw cat", () => !rows(t).some((r) => r.includes(end)));
    await new Promise((r) => setTimeout(r, 500));
    const measure = async () => {
      const out = [];
      for (let i = 0; i < rounds; i++) {
        if (i % 60 === 59) { type(t, "\r\n"); await frame(); }
        out.push(await echo());
        await new Promise((r) => setTimeout(r, 20));
      }
      return out;
    };
    r.idle = await measure();
    // The tab before floods its shell without end; it stays mounted behind this one.
    type(floodTab, "while :; do cat " + file + "; done\r");
    await new Promise((r) => setTimeout(r, 2000));
    arrivals.length = 0;
    r.flood = await measure();
    r.floodArrivals = arrivals.slice();
    type(floodTab, "\x03");
    // The echo tab stays in raw cat for the on-screen echo, typed through the window.
    await new Promise((r) => setTimeout(r, 1000));
    r.rect = echoTarget(t);
    return JSON.stringify(r);)JS"),
         [](json r) {
           g_page_results = r;
           screen_echo();
         });
}

void step_panes() {
  run_js(page(R"JS(
    const tile = () => document.querySelector('#root [aria-label="Connect to Bench"]');
    await wait("the Bench tile", () => tile());
    for (let i = 0; i < 4; i++) {
      if (i === 0) tile().click();
      else {
        window.dispatchEvent(new CustomEvent("tesmoro:home:open-new-tab-picker"));
        // The picker lists quick tabs and saved workspaces beside the hosts: the Bench host's entry by name.
        const entry = () => [...document.querySelectorAll(".new-tab-picker__entry")].find((e) =>
          e.querySelector(".new-tab-picker__entry-name")?.textContent === "Bench");
        await wait("the picker's Bench entry", entry);
        entry().click();
      }
      await wait("tab " + (i + 1) + "'s prompt", () => terms().length === i + 1 && prompt(i));
      type(i, "head -n 5100 " + file + "\r");
      await wait("tab " + (i + 1) + "'s scrollback", () => rows(i).some((r) => r.startsWith("00005100 ")));
    }
    for (let i = 0; i < 10; i++) await frame();
    return "null";)JS"),
         [](json) {
           // Give the page's collector a moment, as a user would, before reading the processes' memory.
           g_timeout_add_seconds(3, [](gpointer) -> gboolean {
             const ChildrenMemory after = children_memory();
             step_speed(total_rss(after) - total_rss(g_memory_before));
             // Where it went: WebKit names its processes (the web process holds the page).
             std::printf("  by process:");
             for (const auto& [name, m] : after) {
               const ProcessMemory before = g_memory_before.count(name) ? g_memory_before.at(name) : ProcessMemory{};
               std::printf(" %s %+.1f MB (anonymous %+.1f MB);", name.c_str(), m.rss - before.rss,
                           m.anonymous - before.anonymous);
             }
             std::printf("\n");
             return G_SOURCE_REMOVE;
           }, nullptr);
         });
}

void on_started(GtkHost& host) {
  g_host = &host;
  // The page's text caret blinks with the desktop's setting: off, so the window draws only what it is sent.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  g_signal_connect(host.main_view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     static int loads = 0;
                     if (e != WEBKIT_LOAD_FINISHED || ++loads > 2) return;
                     if (loads == 1) {
                       // A blinking cursor would draw with no key under the on-screen echo: off, as a user can
                       // set it, and the page loaded again to take it.
                       run_js(R"JS(
                         const key = "tesmoro.v2.terminalPrefs";
                         const prefs = JSON.parse(localStorage.getItem(key) ?? "{}");
                         localStorage.setItem(key, JSON.stringify({ ...prefs, cursorBlink: false }));
                         return "null";)JS",
                              [](json) { webkit_web_view_reload(g_host->main_view()); });
                       return;
                     }
                     run_js(page(R"JS(
                       await wait("the home screen", () => document.querySelector('#root [aria-label="Connect to Bench"]'));
                       for (let i = 0; i < 10; i++) await frame();
                       // Whether a canvas or WebGL renderer could get its drawing context here (the page names no
                       // real GPU: WebKit masks it).
                       return JSON.stringify({ webgl: !!document.createElement("canvas").getContext("webgl2"),
                         canvas2d: !!document.createElement("canvas").getContext("2d") });)JS"),
                            [](json gl) {
                              std::printf("drawing contexts in the page: WebGL2 %s, 2D canvas %s\n",
                                          gl["webgl"] == true ? "yes" : "no", gl["canvas2d"] == true ? "yes" : "no");
                              g_memory_before = children_memory();
                              step_panes();
                            });
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fputs("usage: tesmoro_terminal_desktop_bench XTERM_JS [MiB] [echo rounds]\n", stderr);
    return 2;
  }
  std::ifstream lib(argv[1]);
  std::stringstream source;
  source << lib.rdbuf();
  g_xterm_js = source.str();
  if (g_xterm_js.empty()) fail(std::string("cannot read ") + argv[1]);
  if (argc > 2) g_mib = std::atoll(argv[2]);
  if (argc > 3) g_rounds = std::atoi(argv[3]);
  const char* home = std::getenv("HOME");
  if (!home) fail("no HOME");

  tesmoro::testing::SshdFixture sshd;
  const std::string key = sshd.make_user_key(fs::path(home) / ".ssh", "ed25519").string();
  // The file is read by the server's login user, who may not be us.
  std::string shared = "/tmp/tesmoro-terminal-bench-XXXXXX";
  if (!mkdtemp(shared.data())) fail("mkdtemp");
  chmod(shared.c_str(), 0755);
  g_file = shared + "/flood.txt";
  write_flood_file(g_file, (g_mib << 20) / 64);
  chmod(g_file.c_str(), 0644);
  const json hosts = json::array({{{"id", "bench"}, {"name", "Bench"}, {"hostname", "127.0.0.1"},
                                   {"port", sshd.port()}, {"username", sshd.user()}, {"authType", "key"},
                                   {"privateKeyPath", key}}});
  const fs::path data = fs::path(home) / ".local/share/com.tesmoro.app";
  fs::create_directories(data);
  std::ofstream(data / "hosts.json") << hosts.dump();

  const fs::path probe = fs::read_symlink("/proc/self/exe").parent_path() / "tesmoro_x_echo_probe";
  if (access(probe.c_str(), X_OK) == 0) g_probe = probe.string();
  else std::printf("no %s: the on-screen echo rows are left out\n", probe.c_str());
  // A blinking cursor would draw with no key: off in lxterminal (xterm's does not blink by default).
  fs::create_directories(fs::path(home) / ".config/lxterminal");
  std::ofstream(fs::path(home) / ".config/lxterminal/lxterminal.conf") << "[general]\ncursorblinks=false\n";
  g_reference = measure_openssh(sshd, key);
  g_shared = shared;
  measure_emulators(sshd, key);
  tesmoro::host::GtkLauncher launcher(on_started);
  const int status = tesmoro::run(launcher);
  fs::remove_all(shared);
  return status;
}
