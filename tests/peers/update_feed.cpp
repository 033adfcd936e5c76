/*
 * Answers HTTP requests from a table of canned replies, on one background thread that takes
 * connections one after another and closes each after a single reply. The calling test fills the
 * table and reads the request counts while that thread looks up and counts, so both maps are
 * touched only under the mutex.
 */
#include "update_feed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tesmoro::testing {

UpdateFeedServer::UpdateFeedServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for url().
  addr.sin_port = 0;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0)
    throw std::runtime_error("update feed: cannot listen on loopback");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since loop() needs the listening socket.
  thread_ = std::thread([this] { loop(); });
}

UpdateFeedServer::~UpdateFeedServer() {
  // Set before the shutdown that wakes accept4, so loop() sees the flag when the call fails and
  // returns instead of retrying.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  // Closed only after the join, so the thread never calls accept4 on a reused descriptor number.
  close(listen_fd_);
}

void UpdateFeedServer::serve(const std::string& path, std::string body, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = {status, std::move(body)};
}

std::string UpdateFeedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Requests for unknown paths count too, since answer() counts before it looks up the route.
int UpdateFeedServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void UpdateFeedServer::loop() {
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    answer(fd);
    close(fd);
  }
}

void UpdateFeedServer::answer(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return;  // a client that says nothing is dropped
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t sp1 = request.find(' ');
  std::size_t sp2 = request.find(' ', sp1 + 1);
  // For "GET /feed HTTP/1.1" the spaces are at 3 and 9, so this takes 5 characters from 4:
  // "/feed".
  std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
  int status = 404;
  std::string body = "not found";
  {
    // The reply is copied out under the lock, so a slow client can't block serve() during the
    // send.
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[path];
    if (auto it = routes_.find(path); it != routes_.end()) std::tie(status, body) = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n";
  std::string all = head + body;
  std::size_t done = 0;
  // send may accept only part of the reply, so continue from what went out.
  while (done < all.size()) {
    // A client that gave up closes its end; that must not end the test process with SIGPIPE.
    ssize_t n = send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tesmoro::testing
