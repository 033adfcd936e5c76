/*
 * Checks how the probe decides whether a page may be shown in a frame, using real loopback
 * sockets. A small threaded server sends handwritten response heads, so the tests control header
 * case, repetition and raw bytes, and each test asks the probe about an address on it. Further
 * tests cover addresses that are not http, servers that fail or stay silent, and the same command
 * called over the bridge. An address that isn't an http page gives false, while a page whose
 * response can't be obtained gives true.
 */
#include "commands/browser/can_frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/account_peer.h"
#include "support/headless.h"
#include "support/temp_home.h"

using tesmoro::commands::browser_can_frame;

namespace {

// A listening loopback socket on a port of its own.
int listen_loopback(int* port) {
  // Close-on-exec keeps the listener out of any program the test process starts, where an
  // inherited copy would hold the port open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroing the address leaves the port at 0, which asks the kernel for a free one, so parallel
  // test runs don't collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  // The chosen port is known only after binding, so it is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  // The caller owns the descriptor and has to close it.
  return fd;
}

// Answers each request with the response head written for its path, byte for byte (so repeated, oddly cased
// or non-ASCII headers reach the client as given), followed by a body that never ends: a probe that reads on
// past the head would stall.
class RawHttpServer {
 public:
  // Listening starts before the accepting thread does, so a client can connect as soon as the
  // constructor returns.
  RawHttpServer() : fd_(listen_loopback(&port_)), thread_([this] { loop(); }) {}
  // The order matters. The flag and the shutdown end the accept loop, and joining that thread
  // first means no worker can be added while the list is walked. The descriptor is closed last, so
  // its number can't be reused while a thread might still accept on it.
  ~RawHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (std::thread& t : workers_) t.join();
    ::close(fd_);
  }
  // `head` holds the header lines after the status line, each ending in "\r\n".
  void route(const std::string& path, const std::string& status, const std::string& head) {
    std::lock_guard lock(mutex_);
    // Adds the blank line that ends the head, so `head` must not contain one. No length is sent,
    // so the body lasts until the connection closes.
    routes_[path] = "HTTP/1.1 " + status + "\r\n" + head + "Connection: close\r\n\r\n";
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void loop() {
    while (!stopping_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // The descriptor is captured by value because the loop variable is gone by the time the
      // worker runs. One thread per connection is needed, as an endless body would otherwise block
      // the next request.
      workers_.emplace_back([this, client] { answer(client); });
    }
  }
  void answer(int client) {
    std::string request;
    char buf[4096];
    // A request may arrive in pieces, so reading goes on until the blank line that ends its head,
    // or until the client closes.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // Takes the text between the first two spaces: in "GET /deny HTTP/1.1" start is 4 and the next
    // space is at 9, giving the five characters "/deny". With no space, find returns npos and
    // adding 1 wraps to 0, so the whole request becomes the path.
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string reply;
    {
      // The reply is copied under the lock, which is released before sending so a slow client
      // can't hold up route() or other workers.
      std::lock_guard lock(mutex_);
      auto it = routes_.find(path);
      reply = it != routes_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    // The endless body: fill until the client goes away (or the server stops).
    const std::string chunk(4096, 'x');
    // MSG_NOSIGNAL turns a send to a closed connection into an error that ends the loop; without
    // it SIGPIPE could kill the test process.
    while (!stopping_ && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
      pollfd p{client, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
    ::close(client);
  }
  // Must stay ahead of fd_, whose initializer writes the port here; declared later, the = 0 would
  // run afterwards and wipe it.
  int port_ = 0;
  int fd_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::vector<std::thread> workers_;  // touched by the accepting thread only, until it is joined
  // Must stay last, since the thread starts at once and uses the members above.
  std::thread thread_;
};

}  // namespace

TEST(BrowserCanFrame, AddressesThatAreNoHttpPageAnswerFalse) {
  for (const char* url : {"about:blank", "ftp://127.0.0.1/file", "data:text/html,<p>x", "file:///etc/hosts",
                          "javascript:alert(1)", "not a url", "", "   ", "exa mple.com", "127.0.0.1:9/page"})
    EXPECT_FALSE(browser_can_frame(url)) << url;
}

// Any X-Frame-Options header blocks framing, whatever its value, even empty, and whatever the
// status. A policy blocks as soon as it names frame-ancestors, even with *. Only the first policy
// header is looked at, one with a non-ASCII byte is passed over, and the report-only header
// doesn't count. After a redirect the target's head decides.
TEST(BrowserCanFrame, ResponseHeadsDecide) {
  RawHttpServer server;
  struct Case {
    const char* path;
    const char* status;
    std::string head;
    bool expected;
  } cases[] = {
      {"/plain", "200 OK", "Content-Type: text/html\r\n", true},
      {"/deny", "200 OK", "X-Frame-Options: DENY\r\n", false},
      {"/sameorigin", "200 OK", "x-frame-options: SAMEORIGIN\r\n", false},
      {"/allowall", "200 OK", "X-Frame-Options: ALLOWALL\r\n", false},
      {"/empty-xfo", "200 OK", "X-Frame-Options:\r\n", false},
      {"/xfo-on-404", "404 Not Found", "X-FRAME-OPTIONS: deny\r\n", false},
      {"/error-page", "500 Internal Server Error", "Content-Type: text/html\r\n", true},
      {"/csp-default", "200 OK", "Content-Security-Policy: default-src 'self'\r\n", true},
      {"/csp-none", "200 OK", "Content-Security-Policy: frame-ancestors 'none'\r\n", false},
      {"/csp-star", "200 OK", "Content-Security-Policy: frame-ancestors *\r\n", false},
      {"/csp-capitals", "200 OK", "content-security-policy: default-src 'self'; Frame-Ancestors 'self'\r\n",
       false},
      {"/csp-tab", "200 OK", "Content-Security-Policy: default-src 'self';\tframe-ancestors 'self'\r\n", false},
      {"/csp-high-byte", "200 OK", "Content-Security-Policy: frame-ancestors 'none' \xc3\xa9\r\n", true},
      {"/csp-second", "200 OK",
       "Content-Security-Policy: default-src 'self'\r\nContent-Security-Policy: frame-ancestors 'none'\r\n", true},
      {"/csp-report-only", "200 OK", "Content-Security-Policy-Report-Only: frame-ancestors 'none'\r\n", true},
      {"/to-deny", "302 Found", "Location: /deny\r\n", false},
      {"/to-plain", "301 Moved Permanently", "Location: /plain\r\n", true},
  };
  for (const Case& c : cases) server.route(c.path, c.status, c.head);
  for (const Case& c : cases) EXPECT_EQ(browser_can_frame(server.url(c.path)), c.expected) << c.path;
  // The scheme and host compare as the parser writes them.
  EXPECT_FALSE(browser_can_frame("  HTTP://127.0.0.1:" + server.url("/deny").substr(17) + " "));
}

TEST(BrowserCanFrame, RedirectLoopsAndSchemeChangesAnswerTrue) {
  RawHttpServer server;
  // The DENY on the redirect itself must not count: if intermediate heads were judged, this would
  // answer false.
  server.route("/loop", "302 Found", "Location: /loop\r\nX-Frame-Options: DENY\r\n");
  server.route("/to-file", "302 Found", "Location: file:///etc/hosts\r\n");
  EXPECT_TRUE(browser_can_frame(server.url("/loop")));  // more than 10 hops: the client gives up
  EXPECT_TRUE(browser_can_frame(server.url("/to-file")));
}

TEST(BrowserCanFrame, UnreachableOrUntrustedServersAnswerTrue) {
  // Binding and then closing yields a port number that was just free, so the connection is
  // refused.
  int port = 0;
  ::close(listen_loopback(&port));  // nothing listens there now
  EXPECT_TRUE(browser_can_frame("http://127.0.0.1:" + std::to_string(port) + "/"));

  tesmoro::testing::AccountPeer tls({.tls = true});  // a self-signed certificate
  EXPECT_TRUE(browser_can_frame(tls.base() + "/"));
}

TEST(BrowserCanFrame, ServerThatNeverAnswersAnswersTrueWithinTheLimit) {
  int port = 0;
  const int fd = listen_loopback(&port);  // the kernel completes the connection; nobody ever reads or replies
  // The steady clock is unaffected by changes to the system time, and the measured span covers the
  // whole call, connecting included.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(browser_can_frame("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(16));
  ::close(fd);
}

TEST(BrowserCanFrame, ServedThroughTheBridgeWithItsUrlKey) {
  RawHttpServer server;
  server.route("/deny", "200 OK", "X-Frame-Options: DENY\r\n");
  tesmoro::testing::TempHome home;
  tesmoro::testing::Headless h(home.path().string());
  EXPECT_EQ(h.call("browser_can_frame", {{"url", server.url("/deny")}})["ok"], false);
  // /plain has no route on this server, so the default 404 answers, and without framing headers it
  // may be framed.
  EXPECT_EQ(h.call("browser_can_frame", {{"url", server.url("/plain")}})["ok"], true);  // a 404 page
  // A missing url and one of the wrong type are both rejected, not answered with false.
  EXPECT_TRUE(h.call("browser_can_frame", nlohmann::json::object()).contains("err"));
  EXPECT_TRUE(h.call("browser_can_frame", {{"url", 5}}).contains("err"));
}
