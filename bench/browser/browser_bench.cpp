// Framing-probe benchmark through the headless host:
//   probes at once   ten browser_can_frame calls sent together against a loopback site that takes 300 ms to
//                    answer, beside one such call alone; target: the ten take at most twice the one.
//   window free      a ping sent while the ten probes wait is answered at once; target: within 50 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProbes = 10;
constexpr auto kSiteDelay = std::chrono::milliseconds(300);  // the slow site's think time

// Answers every request after kSiteDelay with a page that forbids framing.
class SlowSite {
 public:
  SlowSite() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        workers_.emplace_back([c] {
          char buf[4096];
          (void)::recv(c, buf, sizeof buf, 0);
          std::this_thread::sleep_for(kSiteDelay);
          static const std::string reply =
              "HTTP/1.1 200 OK\r\nX-Frame-Options: DENY\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          ::close(c);
        });
    });
  }
  ~SlowSite() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (auto& w : workers_) w.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

double probes_ms(Headless& h, const std::string& url, int count, double* ping_ms = nullptr) {
  auto start = Clock::now();
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(h.send_call("browser_can_frame", {{"url", url}}));
  if (ping_ms) {
    auto sent = Clock::now();
    h.wait_reply(h.send_call("ping", nlohmann::json::object()));
    *ping_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }
  for (int id : ids) {
    auto reply = h.wait_reply(id, std::chrono::seconds(30));
    if (reply.value("ok", true) != false) std::fprintf(stderr, "unexpected reply: %s\n", reply.dump().c_str());
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  SlowSite site;
  TempHome home;
  Headless h(home.path().string());
  probes_ms(h, site.url(), 1);  // warm-up
  const double one = probes_ms(h, site.url(), 1);
  double ping = 0;
  const double many = probes_ms(h, site.url(), kProbes, &ping);
  std::printf("one probe        %8.1f ms\n", one);
  std::printf("%d probes at once %7.1f ms  (%.2fx one; target <= 2x)\n", kProbes, many, many / one);
  std::printf("ping meanwhile   %8.1f ms  (target <= 50 ms)\n", ping);
  return many <= 2 * one && ping <= 50 ? 0 : 1;
}
