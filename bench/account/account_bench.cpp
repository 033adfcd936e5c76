// Account benchmarks through the headless host against the account peer on loopback:
//   register to reply   account_register end to end (request, the service's password hashing, scrypt of the
//                       data key, saving the session), against the same request sent straight from here, so
//                       the ratio shows what the client adds; target: under 1 s.
//   sign-ins at once    two account_login calls the service holds for 2 s, and meanwhile account_status and
//                       ping: their reply times beside the same calls on an idle process; target: no hold-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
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
  return 0;
}
