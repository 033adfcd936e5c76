// Account benchmarks through the headless host against the account peer on loopback:
//   register to reply   account_register end to end (request, the service's password hashing, scrypt of the
//                       data key, saving the session), against the same request sent straight from here, so
//                       the ratio shows what the client adds; target: under 1 s.
//   sign-ins at once    two account_login calls the service holds for 2 s, and meanwhile account_status and
//                       ping: their reply times beside the same calls on an idle process; target: no hold-up.
//   sync of 500 hosts   account_push on one device and account_pull on a second (separate data folders), 500
//                       hosts all with credentials, beside the bare GET of the same blob; target: each under
//                       1 s, and one rewrite of the secret store per pull (counted with inotify).

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_request.h"
#include "support/account_peer.h"
#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 10;
constexpr int kStatusRounds = 20;
constexpr int kHoldMs = 2000;  // how long the service holds each of the two sign-ins
const char* kPassword = "bench password 1";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_call(Headless& h, const std::string& command, const json& payload) {
  auto t = Clock::now();
  json reply = h.call(command, payload, std::chrono::seconds(30));
  if (!reply.contains("ok")) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply.dump().c_str());
  return ms_since(t);
}

// account_status and ping reply times, median and worst.
std::pair<double, double> command_latency(Headless& h) {
  std::vector<double> times;
  for (int i = 0; i < kStatusRounds; ++i) {
    times.push_back(time_call(h, "account_status", json::object()));
    times.push_back(time_call(h, "ping", json::object()));
  }
  return {median(times), *std::max_element(times.begin(), times.end())};
}

constexpr int kSyncHosts = 500;
constexpr int kSyncRounds = 5;

// Counts the renames onto one file name in a folder: every store write lands by renaming a temporary file.
class RenameCounter {
 public:
  RenameCounter(const std::string& folder, std::string name) : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() { close(fd_); }
  int take() {
    int n = 0;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + got;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && name_ == e->name) ++n;
        p += sizeof(inotify_event) + e->len;
      }
    return n;
  }

 private:
  int fd_;
  std::string name_;
};

void sync_of_500_hosts(AccountPeer& peer) {
  TempHome home_a, home_b;
  const std::map<std::string, std::optional<std::string>> env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                                 {"XDG_RUNTIME_DIR", std::nullopt}};
  Headless a(home_a.path().string(), env), b(home_b.path().string(), env);
  const json sign_in = {{"args", {{"email", "sync@bench.test"}, {"password", kPassword}}}};
  for (Headless* h : {&a, &b}) h->call("account_set_api_base_url", {{"args", {{"url", peer.base()}}}});
  a.call("account_register", {{"args", {{"email", "sync@bench.test"}, {"password", kPassword}, {"username", nullptr}}}});
  b.call("account_login", sign_in);
  json hosts = json::array();
  for (int i = 0; i < kSyncHosts; ++i) {
    const std::string id = "host-" + std::to_string(i);
    hosts.push_back({{"id", id}, {"name", "server " + std::to_string(i)}, {"host", "10.0.0." + std::to_string(i % 250)},
                     {"port", 22}, {"username", "deploy"}, {"tags", {"bench"}}});
    a.call("creds_set", {{"id", id}, {"cred", {{"password", "password-" + id}}}});
  }
  a.call("hosts_save", {{"hosts", hosts}});

  // The bench's own session, for the bare download the pull is compared with.
  tesmoro::platform::HttpOptions options;
  options.allow_plain_http = true;
  auto login = tesmoro::platform::http_request(
      {"POST", peer.base() + "/api/auth/login", {{"content-type", "application/json"}},
       json{{"emailOrUsername", "sync@bench.test"}, {"password", kPassword}}.dump()},
      options);
  const std::string token = login ? json::parse(login->body).value("token", "") : "";

  const std::string folder_b = home_b.path().string() + "/.local/share/com.tesmoro.app";
  std::vector<double> push, pull, bare;
  int rewrites_worst = 0, rewrites_best = 1 << 30;
  for (int round = 0; round < kSyncRounds; ++round) {
    // One changed password a round, so every pull has a record to write.
    const std::string id = "host-" + std::to_string(round);
    a.call("creds_set", {{"id", id}, {"cred", {{"password", "changed-" + std::to_string(round)}}}});
    push.push_back(time_call(a, "account_push", {{"args", {{"preferences", {{"round", std::to_string(round)}}}}}}));
    b.call("ping", json::object());
    RenameCounter counter(folder_b, "secrets.enc");
    pull.push_back(time_call(b, "account_pull", json::object()));
    const int rewrites = counter.take();
    rewrites_worst = std::max(rewrites_worst, rewrites);
    rewrites_best = std::min(rewrites_best, rewrites);
    auto t = Clock::now();
    auto r = tesmoro::platform::http_request(
        {"GET", peer.base() + "/api/data", {{"authorization", "Bearer " + token}}, std::nullopt}, options);
    if (!r || r->status != 200) std::fprintf(stderr, "bare download failed\n");
    bare.push_back(ms_since(t));
  }
  const double worst = std::max(*std::max_element(push.begin(), push.end()), *std::max_element(pull.begin(), pull.end()));
  std::printf("sync of %d hosts    push median %.1f ms, pull median %.1f ms (worst of both %.1f), bare blob read "
              "%.1f ms; store rewrites per pull %d to %d  %s\n",
              kSyncHosts, median(push), median(pull), worst, median(bare), rewrites_best, rewrites_worst,
              worst < 1000 && rewrites_worst == 1 ? "under 1 s, one rewrite" : "MISSED");
}

}  // namespace

int main() {
  AccountPeer peer;
  TempHome home;
  Headless h(home.path().string(), {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}});
  h.call("account_set_api_base_url", {{"args", {{"url", peer.base()}}}});

  std::vector<double> client, direct;
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    client.push_back(time_call(h, "account_register",
                               {{"args", {{"email", "c" + n + "@bench.test"}, {"password", kPassword}, {"username", nullptr}}}}));
    auto t = Clock::now();
    tesmoro::platform::HttpOptions options;
    options.allow_plain_http = true;
    auto r = tesmoro::platform::http_request(
        {"POST", peer.base() + "/api/auth/register", {{"content-type", "application/json"}},
         json{{"email", "d" + n + "@bench.test"}, {"password", kPassword}, {"username", nullptr}}.dump()},
        options);
    if (!r || r->status != 201) std::fprintf(stderr, "direct register failed\n");
    direct.push_back(ms_since(t));
  }
  const double worst = *std::max_element(client.begin(), client.end());
  std::printf("register to reply   client median %.1f ms (worst %.1f), direct request %.1f ms, ratio %.2f  %s\n",
              median(client), worst, median(direct), median(client) / median(direct),
              worst < 1000 ? "under 1 s" : "OVER 1 s");

  auto idle = command_latency(h);
  for (int i = 0; i < 2; ++i)
    peer.inject({{"method", "POST"}, {"path", "/api/auth/login"}, {"stallMs", kHoldMs}, {"status", 401},
                 {"body", R"({"error":"held"})"}, {"contentType", "application/json"}});
  auto t = Clock::now();
  const int a = h.send_call("account_login", {{"args", {{"email", "c0@bench.test"}, {"password", kPassword}}}});
  const int b = h.send_call("account_login", {{"args", {{"email", "c1@bench.test"}, {"password", kPassword}}}});
  auto busy = command_latency(h);
  const double busy_span = ms_since(t);
  h.wait_reply(a, std::chrono::seconds(30));
  h.wait_reply(b, std::chrono::seconds(30));
  std::printf("sign-ins at once    status/ping median %.2f ms (worst %.2f) beside two held sign-ins, idle %.2f ms "
              "(worst %.2f); %d calls answered in %.0f ms of the %d ms hold  %s\n",
              busy.first, busy.second, idle.first, idle.second, 2 * kStatusRounds, busy_span, kHoldMs,
              busy_span < kHoldMs ? "not held up" : "HELD UP");
  sync_of_500_hosts(peer);
  return 0;
}
