// SSH benchmarks against the OpenSSH client on the same loopback sshd, printed as ratios and, at the end, as a
// table with each goal beside its figure. Our side is read as the page's relay reads it (lines, not parsed) and
// acknowledges every message at once, as a page that keeps up; OpenSSH's streams write into /dev/null, its real
// speed for a user (read from a pipe only where a reply is timed: the echoes). Connection set-up is timed on
// neither side: each ssh is held at a gate until it is logged in (support/remote_gate.h).
//   shell throughput   a large `cat` through one shell, vs `ssh -tt host cat`;
//   many shells        4, 16 and 32 `cat`s of 32 MiB at once, in total, vs as many `ssh -tt`;
//   memory             the host's resident size 10 s after the sixteen bursts end, over its size before them;
//   echo under load    one character through ssh_input until its echo returns, while three other shells
//                      stream, vs the same with four `ssh -tt`; the median of five pairs, taking turns;
//   keystroke echo     the same on an idle connection;
//   CPU per MiB        user+sys time of the host process, vs the ssh clients with their connection set-up
//                      (sshd counted on neither side): less sensitive to a busy machine than the rates;
//   exec round trip    ssh_exec "true" on an open connection, vs `ssh host true` over an open master connection.
// TESMORO_BENCH_MIB sets the one-shell file's size (MiB, 128 by default). TESMORO_BENCH_ONLY=echo measures the
// idle keystroke echo alone, ours and ssh's taking turns keystroke by keystroke, in TESMORO_BENCH_PAIRS blocks
// (5 by default), and prints the median of the blocks' differences: quick to repeat when comparing two builds on
// a busy machine. TESMORO_BENCH_ONLY=many runs the many-shells rows and the memory figure alone;
// TESMORO_BENCH_ONLY=loaded the echo while three shells stream alone, ours and ssh's TESMORO_BENCH_PAIRS times
// each (1 by default), taking turns.
//
// The server (sshd, and the shells and cats it starts) runs on half of the CPUs and both clients on the other
// half, as a remote server has a machine of its own. On shared CPUs the kernel's autogroup scheduling puts every
// sshd connection and every remote shell in a session, and so a CPU share, of its own, while the whole client
// side (this bench, our host, the ssh clients) is one session: with 32 shells streaming, the client side then
// gets about one share in 65, and the rows measure how the kernel divides the CPUs more than either client.
// TESMORO_BENCH_SHARED_CPUS=1 keeps everything on the same CPUs.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/headless.h"
#include "support/remote_gate.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using tesmoro::bench::Child;
using tesmoro::bench::RemoteGate;
using tesmoro::bench::finish_child;
using tesmoro::bench::read_until;
using tesmoro::bench::start_child;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::size_t kFileBytes = std::size_t(std::getenv("TESMORO_BENCH_MIB") ? std::atoi(std::getenv("TESMORO_BENCH_MIB")) : 128) << 20;  // the file the throughput runs cat
constexpr int kEchoRounds = 200;
constexpr int kExecRounds = 40;

// The CPUs this process may use, split in two halves: the server's (the upper) and the clients'. Both are the
// whole set when there are fewer than two CPUs or TESMORO_BENCH_SHARED_CPUS is set.
struct CpuSplit {
  cpu_set_t server, clients;
  std::string server_list, clients_list;
  bool split = false;
};

std::string cpu_list(const std::vector<int>& cpus) {
  std::string out;
  for (int c : cpus) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

CpuSplit split_cpus() {
  CpuSplit out;
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  out.server = out.clients = all;
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  out.server_list = out.clients_list = cpu_list(cpus);
  const char* shared = std::getenv("TESMORO_BENCH_SHARED_CPUS");
  if (cpus.size() < 2 || (shared && *shared && std::string_view(shared) != "0")) return out;
  CPU_ZERO(&out.server);
  CPU_ZERO(&out.clients);
  const std::size_t half = cpus.size() / 2;
  for (std::size_t i = 0; i < cpus.size(); ++i) CPU_SET(cpus[i], i < half ? &out.clients : &out.server);
  out.clients_list = cpu_list({cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(half)});
  out.server_list = cpu_list({cpus.begin() + static_cast<std::ptrdiff_t>(half), cpus.end()});
  out.split = true;
  return out;
}

// Set before the fixture starts sshd, which every connection's processes inherit.
const CpuSplit& cpu_split() {
  static const CpuSplit split = [] {
    CpuSplit s = split_cpus();
    if (s.split) sched_setaffinity(0, sizeof s.server, &s.server);
    return s;
  }();
  return split;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds (user and system) the process has used so far: less sensitive to a busy machine than wall time.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name (which may hold spaces): the state is field 3, utime 14, stime 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of the children reaped so far (the ssh clients; the host and sshd are reaped only at the end).
double reaped_children_cpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Setup {
  // First, so that sshd starts on the server's CPUs; the bench, the host and the ssh clients move to the
  // clients' CPUs once it has (see main).
  const CpuSplit& cpus = cpu_split();
  // As root the runs log in as the fixture's throwaway user, whose /bin/sh and empty home keep the login
  // user's shell start-up files (which can be slow) out of the figures.
  SshdFixture sshd;
  TempHome home;
  std::string key;
  std::string file;
  std::string burst;
  std::string user;
  std::string shared;  // where the files and the gates' FIFOs lie, reachable by the server's login user
};

std::vector<std::string> ssh_args(const Setup& s, std::vector<std::string> extra) {
  std::vector<std::string> a = {"/usr/bin/ssh", "-q", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                                "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i", s.key, "-p",
                                std::to_string(s.sshd.port())};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// Waits for the child's end without closing its input first (an end of input would reach the remote side).
void reap(Child& c) {
  int status = 0;
  if (c.pid > 0) waitpid(c.pid, &status, 0);
  c.pid = -1;
  finish_child(c);
}

// `n` copies of `ssh -tt host 'cat FILE'` writing into /dev/null, as a user's ssh runs at its real speed, each
// logged in (one after another: the server refuses many logins at once) and held at its gate, then timed together
// from the go to the last one's end.
double openssh_cats(const Setup& s, int n, const std::string& file) {
  std::vector<std::unique_ptr<RemoteGate>> gates;
  std::vector<Child> children;
  for (int i = 0; i < n; ++i) {
    gates.push_back(std::make_unique<RemoteGate>(s.shared, "cat" + std::to_string(i)));
    if (!gates.back()->usable()) return -1;
    children.push_back(start_child(ssh_args(s, {"-tt", s.user + "@127.0.0.1", gates.back()->prefix() + "cat " + file}),
                                   true));
    if (!gates.back()->wait_ready(30000)) return -1;
  }
  auto t = Clock::now();
  for (auto& g : gates) g->open();
  for (auto& c : children) reap(c);
  return seconds_since(t);
}

// Our host's output read as raw lines, each channel message acknowledged at once.
class Reader {
 public:
  explicit Reader(Headless& app) : app_(app) {}
  // Reads one line; false on the deadline.
  bool pump(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto line = app_.read_raw_view(timeout);
    if (!line) return false;
    read_at_ = Clock::now();
    static constexpr std::string_view kHead = "{\"t\":\"ch\",\"id\":";
    std::string_view l = *line;
    if (!l.starts_with(kHead)) return true;
    l.remove_prefix(kHead.size());
    int id = 0;
    while (!l.empty() && l[0] >= '0' && l[0] <= '9') id = id * 10 + (l[0] - '0'), l.remove_prefix(1);
    static constexpr std::string_view kMsg = ",\"msg\":\"";
    if (!l.starts_with(kMsg) || !l.ends_with("\"}")) return true;
    l.remove_prefix(kMsg.size());
    l.remove_suffix(2);
    app_.acknowledge(id, units(l));
    bytes_[id] += l.size();
    std::string& tail = tails_[id];
    tail.append(l.substr(l.size() > 64 ? l.size() - 64 : 0));
    if (tail.size() > 128) tail.erase(0, tail.size() - 64);
    return true;
  }
  bool saw(int channel, std::string_view text) const {
    auto it = tails_.find(channel);
    return it != tails_.end() && it->second.find(text) != std::string::npos;
  }
  void forget(int channel) { tails_.erase(channel); }
  // When the last line was read (before its acknowledgement went out).
  Clock::time_point read_at() const { return read_at_; }
  std::size_t bytes(int channel) const { auto it = bytes_.find(channel); return it == bytes_.end() ? 0 : it->second; }
  // Reads until `channel` shows `text`; false on a stall.
  bool until(int channel, std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    while (!saw(channel, text))
      if (!pump(timeout)) return false;
    return true;
  }

 private:
  // How many bytes of `marks` (only high bits set) are marked, without a population-count instruction.
  static std::size_t count_high_bits(std::uint64_t marks) {
    return static_cast<std::size_t>(((marks >> 7) * 0x0101010101010101ull) >> 56);
  }
  // The page's length of a JSON string's text (the host escapes only with \X and \u00XX): every byte but a
  // continuation byte, one more for a character beyond the basic plane, less what each escape adds. Eight bytes
  // at a time, so that the reader costs what a page that keeps up costs, not a byte loop's ~1 ns a byte.
  static std::size_t units(std::string_view s) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t u = s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const std::uint64_t continuation = w & ~(w << 1) & kHigh;       // 10xxxxxx
      const std::uint64_t beyond = w & (w << 1) & (w << 2) & (w << 3) & kHigh;  // 1111xxxx
      u += count_high_bits(beyond) - count_high_bits(continuation);
    }
    for (; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if ((b & 0xC0) == 0x80) --u;
      if (b >= 0xF0) ++u;
    }
    for (std::size_t at = s.find('\\'); at != std::string_view::npos; at = s.find('\\', at)) {
      const std::size_t length = at + 1 < s.size() && s[at + 1] == 'u' ? 6 : 2;
      u -= length - 1;
      at += length;
    }
    return u;
  }
  Headless& app_;
  Clock::time_point read_at_;
  std::map<int, std::string> tails_;
  std::map<int, std::size_t> bytes_;
};

void input(Headless& app, const std::string& session, const std::string& data) {
  app.send_call("ssh_input", {{"args", {{"sessionId", session}, {"data", data}}}});
}

// Built by the shell, so the echo of the typed line (readline echoes even under stty -echo) cannot match.
const std::string kMarker = "END_OF_CAT", kTypedMarker = "END_OF\"\"_CAT";

bool open_shell(Headless& app, Reader& reader, const std::string& session, int channel) {
  // Input goes to the shell once it is started, as the page sends it.
  app.call("ssh_shell", {{"args", {{"sessionId", session}}}, {"onData", "__CHANNEL__:" + std::to_string(channel)}});
  input(app, session, "stty -echo; echo RE\"\"ADY\n");
  return reader.until(channel, "READY", std::chrono::seconds(20));
}

double ours_cat(Headless& app, Reader& reader, const Setup& s) {
  const int channel = 50;
  if (!open_shell(app, reader, "b", channel)) return -1;
  auto t = Clock::now();
  input(app, "b", "cat " + s.file + "; echo " + kTypedMarker + "\n");
  if (!reader.until(channel, kMarker)) {
    std::fprintf(stderr, "cat stalled after %zu bytes\n", reader.bytes(channel));
    return -1;
  }
  double secs = seconds_since(t);
  app.send_call("ssh_dispose_shell", {{"sessionId", "b"}});
  return secs;
}

// What echoes a keystroke on either side: `cat` on a raw terminal, the terminal's own echo off. With it on,
// each keystroke came back twice, first from the kernel without waking any program, and the second copy
// could end the next round before its keystroke had gone anywhere.
const std::string kEchoCommand = "stty raw -echo; echo G\"\"O; cat";

// A shell on session "b" that echoes what is typed, raw.
bool start_echo_shell(Headless& app, Reader& reader, int channel) {
  if (!open_shell(app, reader, "b", channel)) return false;
  input(app, "b", kEchoCommand + "\n");
  return reader.until(channel, "GO");
}

bool echo_rounds(Headless& app, Reader& reader, int channel, std::vector<double>& rounds) {
  for (int i = 0; i < kEchoRounds; ++i) {
    reader.forget(channel);
    auto t = Clock::now();
    input(app, "b", "k");
    if (!reader.until(channel, "k", std::chrono::seconds(10))) return false;
    // Up to the echo's arrival, as for ssh: the acknowledgement the reader sends then is not part of it.
    rounds.push_back(std::chrono::duration<double>(reader.read_at() - t).count());
  }
  app.send_call("ssh_dispose_shell", {{"sessionId", "b"}});
  return true;
}

double ours_echo(Headless& app, Reader& reader, int channel, std::vector<double>& rounds) {
  if (!start_echo_shell(app, reader, channel) || !echo_rounds(app, reader, channel, rounds)) return -1;
  return median(rounds);
}

double openssh_echo(const Setup& s, std::vector<double>* collected = nullptr) {
  Child c = start_child(ssh_args(s, {"-tt", s.user + "@127.0.0.1", kEchoCommand}), false);
  std::string seen;
  if (!read_until(c, "GO", seen)) return -1;
  std::vector<double> rounds;
  for (int i = 0; i < kEchoRounds; ++i) {
    seen.clear();
    auto t = Clock::now();
    [[maybe_unused]] auto n = write(c.in, "k", 1);
    if (!read_until(c, "k", seen)) return -1;
    rounds.push_back(seconds_since(t));
  }
  kill(c.pid, SIGTERM);
  finish_child(c);
  if (collected) *collected = rounds;
  return median(rounds);
}

constexpr int kShells = 32;  // connected for the widest of the many-shells runs
constexpr int kStreamers = 3;
constexpr int kLoadedPairs = 5;  // pairs of the echo while three stream in a full run
constexpr std::size_t kBurstBytes = std::size_t(32) << 20;

std::string session_of(int i) { return "m" + std::to_string(i); }

// `n` of our open shells cat the burst file at once; the time until every one has shown its end.
double ours_many(Headless& app, Reader& reader, const Setup& s, int n) {
  auto t = Clock::now();
  for (int i = 0; i < n; ++i) input(app, session_of(i), "cat " + s.burst + "; echo " + kTypedMarker + "\n");
  for (int i = 0; i < n; ++i)
    if (!reader.until(100 + i, kMarker)) return -1;
  const double secs = seconds_since(t);
  for (int i = 0; i < n; ++i) reader.forget(100 + i);
  return secs;
}

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Echo on an idle shell while three other shells stream without end.
bool ours_loaded_echo(Headless& app, Reader& reader, const Setup& s, std::vector<double>& rounds) {
  // Opened first: the wait for its start would leave other shells' output unacknowledged.
  if (!start_echo_shell(app, reader, 60)) return false;
  std::vector<std::size_t> before;
  for (int i = 0; i < kStreamers; ++i) {
    before.push_back(reader.bytes(100 + i));
    input(app, session_of(i), "while :; do cat " + s.burst + "; done\n");
  }
  for (int i = 0; i < kStreamers; ++i)
    while (reader.bytes(100 + i) < before[i] + (8 << 20))
      if (!reader.pump()) return false;
  bool ok = echo_rounds(app, reader, 60, rounds);
  for (int i = 0; i < kStreamers; ++i) app.send_call("ssh_dispose_shell", {{"sessionId", session_of(i)}});
  // What the streams still had under way is read and acknowledged, so the next figures start quiet.
  while (reader.pump(std::chrono::milliseconds(500))) {
  }
  return ok;
}

bool openssh_loaded_echo(const Setup& s, std::vector<double>& rounds) {
  // The streams write into /dev/null, as ssh runs for a user who does not read them.
  std::vector<Child> streams;
  for (int i = 0; i < kStreamers; ++i)
    streams.push_back(
        start_child(ssh_args(s, {"-tt", s.user + "@127.0.0.1", "while :; do cat " + s.burst + "; done"}), true));
  bool ok = openssh_echo(s, &rounds) > 0;
  for (auto& c : streams) kill(c.pid, SIGTERM);
  for (auto& c : streams) finish_child(c);
  return ok;
}

// One pair of the echo while three stream: ours, then ssh's.
struct LoadedEcho {
  double p50 = 0, p99 = 0, ref_p50 = 0, ref_p99 = 0;
  double p50_ratio() const { return p50 / ref_p50; }
  double p99_ratio() const { return p99 / ref_p99; }
};

// `pairs` of ours and ssh's echo while three stream, taking turns, so both meet the same moments of a busy
// machine; each pair is printed. The streaming shells (sessions m0..m2, connected) are opened for each pair and
// end with it. Empty when a run stalled.
std::vector<LoadedEcho> loaded_echo_pairs(Headless& app, Reader& reader, const Setup& s, int pairs) {
  std::vector<LoadedEcho> out;
  for (int r = 0; r < pairs; ++r) {
    for (int i = 0; i < kStreamers; ++i)
      if (!open_shell(app, reader, session_of(i), 100 + i)) return {};
    std::vector<double> ours, theirs;
    if (!ours_loaded_echo(app, reader, s, ours) || !openssh_loaded_echo(s, theirs)) return {};
    LoadedEcho e{percentile(ours, 0.5), percentile(ours, 0.99), percentile(theirs, 0.5), percentile(theirs, 0.99)};
    std::printf("echo while %d stream: tesmoro p50 %.3f p99 %.3f ms, ssh -tt p50 %.3f p99 %.3f ms: %.2fx and %.2fx "
                "(goal <= 1.5x both)\n", kStreamers, e.p50 * 1e3, e.p99 * 1e3, e.ref_p50 * 1e3, e.ref_p99 * 1e3,
                e.p50_ratio(), e.p99_ratio());
    out.push_back(e);
  }
  return out;
}

double ours_exec(Headless& app) {
  std::vector<double> rounds;
  for (int i = 0; i < kExecRounds; ++i) {
    auto t = Clock::now();
    app.call("ssh_exec", {{"args", {{"sessionId", "b"}, {"command", "true"}}}});
    rounds.push_back(seconds_since(t));
  }
  return median(rounds);
}

double openssh_exec(const Setup& s) {
  std::string control = (s.home.path() / "cm").string();
  Child master = start_child(ssh_args(s, {"-M", "-N", "-o", "ControlPath=" + control, s.user + "@127.0.0.1"}), true);
  // The master is ready once a client can use it.
  for (int i = 0; i < 200; ++i) {
    Child probe = start_child(ssh_args(s, {"-o", "ControlPath=" + control, "-O", "check", "127.0.0.1"}), true);
    if (finish_child(probe) == 0) break;
    usleep(20000);
  }
  std::vector<double> rounds;
  for (int i = 0; i < kExecRounds; ++i) {
    auto t = Clock::now();
    Child c = start_child(ssh_args(s, {"-o", "ControlPath=" + control, s.user + "@127.0.0.1", "true"}), true);
    finish_child(c);
    rounds.push_back(seconds_since(t));
  }
  kill(master.pid, SIGTERM);
  finish_child(master);
  return median(rounds);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Setup s;
  if (s.cpus.split) sched_setaffinity(0, sizeof s.cpus.clients, &s.cpus.clients);
  std::printf("CPUs: server %s, clients %s%s\n", s.cpus.server_list.c_str(), s.cpus.clients_list.c_str(),
              s.cpus.split ? "" : " (shared)");
  s.key = s.sshd.make_user_key(s.home.path() / ".ssh", "ed25519").string();
  s.user = s.sshd.user();
  if (!s.sshd.password_user()) std::printf("note: logging in as %s, whose shell start-up files count too\n", s.user.c_str());
  std::string shared = "/tmp/tesmoro-bench-XXXXXX";
  if (!mkdtemp(shared.data())) return 1;
  chmod(shared.c_str(), 0755);
  s.shared = shared;
  s.file = shared + "/big.txt";
  s.burst = shared + "/burst.txt";
  const char* only = std::getenv("TESMORO_BENCH_ONLY");
  const bool echo_only = only && std::string_view(only) == "echo";
  const bool many_only = only && std::string_view(only) == "many";
  const bool loaded_only = only && std::string_view(only) == "loaded";
  for (auto [path, size] : {std::pair{s.file, many_only ? 0 : kFileBytes}, std::pair{s.burst, kBurstBytes}}) {
    if (echo_only || (loaded_only && path == s.file)) continue;
    std::ofstream f(path, std::ios::binary);
    std::string line(127, 'x');
    line.push_back('\n');
    for (std::size_t n = 0; n < size; n += line.size()) f << line;
    chmod(path.c_str(), 0644);  // the throwaway user reads it
  }
  Headless app(s.home.path().string());
  auto connect = [&](const std::string& session) {
    json connected = app.call("ssh_connect", {{"args", {{"sessionId", session}, {"host", "127.0.0.1"}, {"port", s.sshd.port()},
                                             {"username", s.user}, {"authType", "key"}, {"privateKeyPath", s.key}}}});
    if (connected["ok"] != json({{"ok", true}})) {
      std::printf("connect failed: %s\n", connected.dump().c_str());
      return false;
    }
    return true;
  };
  if (!connect("b")) return 1;
  for (int i = 0; i < (echo_only ? 0 : loaded_only ? kStreamers : kShells); ++i)
    if (!connect(session_of(i))) return 1;
  Reader reader(app);
  if (loaded_only) {
    const int runs = std::getenv("TESMORO_BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("TESMORO_BENCH_PAIRS"))) : 1;
    if (loaded_echo_pairs(app, reader, s, runs).empty()) {
      std::printf("keystroke echo under load: a run stalled\n");
      return 1;
    }
    unlink(s.burst.c_str());
    rmdir(shared.c_str());
    return 0;
  }
  if (echo_only) {
    // Our shell and ssh's are both open and take turns, keystroke by keystroke (which goes first alternates), so
    // both see the same moments of a busy machine; each block of kEchoRounds gives one difference of medians.
    const int blocks = std::getenv("TESMORO_BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("TESMORO_BENCH_PAIRS"))) : 5;
    const int channel = 90;
    Child peer = start_child(ssh_args(s, {"-tt", s.user + "@127.0.0.1", kEchoCommand}), false);
    std::string seen;
    if (!start_echo_shell(app, reader, channel) || !read_until(peer, "GO", seen)) return 1;
    auto ours_round = [&] {
      reader.forget(channel);
      auto t = Clock::now();
      input(app, "b", "k");
      if (!reader.until(channel, "k", std::chrono::seconds(10))) return -1.0;
      return std::chrono::duration<double>(reader.read_at() - t).count();
    };
    auto peer_round = [&] {
      seen.clear();
      auto t = Clock::now();
      [[maybe_unused]] auto n = write(peer.in, "k", 1);
      if (!read_until(peer, "k", seen)) return -1.0;
      return seconds_since(t);
    };
    std::vector<double> differences;
    for (int b = 0; b < blocks; ++b) {
      std::vector<double> ours, theirs;
      for (int i = 0; i < kEchoRounds; ++i) {
        const bool ours_first = i % 2 == 0;
        const double first = ours_first ? ours_round() : peer_round();
        const double second = ours_first ? peer_round() : ours_round();
        if (first < 0 || second < 0) return 1;
        ours.push_back(ours_first ? first : second);
        theirs.push_back(ours_first ? second : first);
      }
      differences.push_back(median(ours) - median(theirs));
      std::printf("  block %d: tesmoro %.3f ms, ssh -tt %.3f ms, difference %+.3f ms\n", b + 1, median(ours) * 1e3,
                  median(theirs) * 1e3, differences.back() * 1e3);
    }
    kill(peer.pid, SIGTERM);
    finish_child(peer);
    std::printf("keystroke echo, idle: median difference %+.3f ms over %d blocks of %d (target <= +0.2 ms)\n",
                median(differences) * 1e3, blocks, kEchoRounds);
    rmdir(shared.c_str());
    return 0;
  }

  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  double cpu_before = 0;
  std::vector<double> rounds;
  if (!many_only) {
    cpu_before = cpu_seconds(app.pid());
    double ours = ours_cat(app, reader, s);
    const double ours_cpu = cpu_seconds(app.pid()) - cpu_before;
    cpu_before = reaped_children_cpu();
    double theirs = openssh_cats(s, 1, s.file);
    const double theirs_cpu = reaped_children_cpu() - cpu_before;
    std::printf("shell throughput (%.0f MiB cat): tesmoro %.1f MiB/s, ssh -tt into /dev/null %.1f MiB/s, ratio %.2f\n",
                mib, mib / ours, mib / theirs, theirs / ours);
    std::printf("  CPU per MiB (user+sys): tesmoro host %.2f ms, ssh -tt %.2f ms\n", ours_cpu / mib * 1e3,
                theirs_cpu / mib * 1e3);

    double echo = ours_echo(app, reader, 90, rounds), echo_ref = openssh_echo(s);
    std::printf("keystroke echo, idle (median of %d): tesmoro %.3f ms, ssh -tt %.3f ms, difference %+.3f ms\n",
                kEchoRounds, echo * 1e3, echo_ref * 1e3, (echo - echo_ref) * 1e3);
  }

  // Many shells at once: 16 first (the memory figure follows their bursts), then 4, then 32.
  struct Many {
    int shells;
    double goal, ratio = -1;
  };
  std::vector<Many> many = {{16, 0.9}, {4, 1.0}, {32, 0.8}};
  int open_shells = 0;
  std::size_t idle_kib = 0, after_kib = 0;
  for (Many& m : many) {
    for (; open_shells < m.shells; ++open_shells)
      if (!open_shell(app, reader, session_of(open_shells), 100 + open_shells)) return 1;
    if (m.shells == 16) idle_kib = resident_kib(app.pid());
    const double total_mib = static_cast<double>(m.shells * kBurstBytes) / (1 << 20);
    cpu_before = cpu_seconds(app.pid());
    const double t_ours = ours_many(app, reader, s, m.shells);
    const double ours_cpu_many = cpu_seconds(app.pid()) - cpu_before;
    if (m.shells == 16) {
      // Ten seconds after the bursts end, the host idle meanwhile (whatever still comes is read).
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < until)
        reader.pump(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) +
                    std::chrono::milliseconds(1));
      after_kib = resident_kib(app.pid());
    }
    cpu_before = reaped_children_cpu();
    const double t_ref = openssh_cats(s, m.shells, s.burst);
    const double ref_cpu = reaped_children_cpu() - cpu_before;
    if (t_ours < 0 || t_ref < 0) {
      std::printf("%d shells: a run stalled\n", m.shells);
      continue;
    }
    m.ratio = t_ref / t_ours;
    std::printf("%d shells (%d x %zu MiB): tesmoro %.1f MiB/s, ssh -tt into /dev/null %.1f MiB/s in total, ratio %.2f\n",
                m.shells, m.shells, kBurstBytes >> 20, total_mib / t_ours, total_mib / t_ref, m.ratio);
    std::printf("  CPU per MiB (user+sys): tesmoro host %.2f ms, %d ssh -tt %.2f ms\n", ours_cpu_many / total_mib * 1e3,
                m.shells, ref_cpu / total_mib * 1e3);
  }
  const double burst_mb = (static_cast<double>(after_kib) - static_cast<double>(idle_kib)) / 1024.0;
  std::printf("host resident size: %.1f MB idle, %.1f MB 10 s after 16 bursts, %+.1f MB\n", idle_kib / 1024.0,
              after_kib / 1024.0, burst_mb);

  // The echo while three stream swings by more than the goal's margin from one pair to the next (p50 ratios of
  // 0.9x to 2.1x within one run), so the row is the median of several pairs.
  std::vector<LoadedEcho> loaded_pairs;
  if (!many_only) {
    for (int i = 0; i < kStreamers; ++i) app.send_call("ssh_dispose_shell", {{"sessionId", session_of(i)}});
    while (reader.pump(std::chrono::milliseconds(500))) {
    }
    loaded_pairs = loaded_echo_pairs(app, reader, s, kLoadedPairs);
    if (loaded_pairs.empty()) std::printf("keystroke echo under load: a run stalled\n");
  }
  const bool loaded = !loaded_pairs.empty();
  auto loaded_median = [&](auto figure) {
    std::vector<double> v;
    for (const LoadedEcho& e : loaded_pairs) v.push_back(figure(e));
    return median(v);
  };

  if (!many_only) {
    double exec = ours_exec(app), exec_ref = openssh_exec(s);
    std::printf("exec round trip (median of %d): tesmoro %.1f ms, ssh over a master %.1f ms, ratio %.2f (below 1 is "
                "faster)\n",
                kExecRounds, exec * 1e3, exec_ref * 1e3, exec / exec_ref);
  }

  // The goals, each beside its figure (ratios: ours over the peer's speed, above 1 is faster).
  std::printf("\n| figure | ours vs peer | goal |\n|---|---|---|\n");
  std::printf("| 4 / 16 / 32 shells streaming at once vs as many `ssh -tt` writing to /dev/null | %.2f / %.2f / %.2fx |"
              " >= %.1f / %.1f / %.1fx |\n", many[1].ratio, many[0].ratio, many[2].ratio, many[1].goal, many[0].goal,
              many[2].goal);
  if (loaded)
    std::printf("| echo on an idle shell while %d stream, p50 and p99, vs ssh's (median of %zu pairs) | %.2fx and %.2fx"
                " (%.2f / %.2f ms vs %.2f / %.2f ms) | <= 1.5x both |\n", kStreamers, loaded_pairs.size(),
                loaded_median([](const LoadedEcho& e) { return e.p50_ratio(); }),
                loaded_median([](const LoadedEcho& e) { return e.p99_ratio(); }),
                loaded_median([](const LoadedEcho& e) { return e.p50; }) * 1e3,
                loaded_median([](const LoadedEcho& e) { return e.p99; }) * 1e3,
                loaded_median([](const LoadedEcho& e) { return e.ref_p50; }) * 1e3,
                loaded_median([](const LoadedEcho& e) { return e.ref_p99; }) * 1e3);
  std::printf("| host RSS 10 s after 16 x %zu MiB bursts end, over idle | %+.1f MB | <= +16 MB |\n", kBurstBytes >> 20,
              burst_mb);
  unlink(s.file.c_str());
  unlink(s.burst.c_str());
  rmdir(shared.c_str());
  return 0;
}
