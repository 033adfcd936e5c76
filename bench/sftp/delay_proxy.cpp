/*
 * Forwards loopback connections while delaying the bytes in both directions. The acceptor thread
 * opens a connection to the target for each client and starts two pumps, one per direction. Each
 * pump reads on its own thread and hands timestamped chunks through a shared DelayLine to a writer
 * thread, so waiting for one chunk's time does not stop further reading.
 */
#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tesmoro::bench {

namespace {

using Clock = std::chrono::steady_clock;
// Bytes held in one direction at most; a sender beyond it waits, as on a link whose buffer is full.
constexpr std::size_t kMaxHeld = 256u * 1024 * 1024;

// One direction: a reader stamps chunks, a writer sends each once its time has come.
struct DelayLine {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<Clock::time_point, std::string>> chunks;
  std::size_t held = 0;
  bool closed = false;
};

// Runs until `from` ends and the writer has finished. With a 10 ms delay, chunks received at 0 and
// 1 ms fall due at 10 and 11 ms: the delays overlap instead of adding up, which keeps bandwidth
// high.
void pump(int from, int to, std::chrono::microseconds delay) {
  auto line = std::make_shared<DelayLine>();
  std::thread writer([line, to] {
    for (;;) {
      std::pair<Clock::time_point, std::string> chunk;
      {
        std::unique_lock<std::mutex> l(line->m);
        line->cv.wait(l, [&] { return !line->chunks.empty() || line->closed; });
        // Empty here means closed as well, so chunks queued before the close are still sent.
        if (line->chunks.empty()) break;
        chunk = std::move(line->chunks.front());
        line->chunks.pop_front();
        line->held -= chunk.second.size();
        line->cv.notify_all();
      }
      // Sleeps with the lock released, so the reader can go on queueing.
      std::this_thread::sleep_until(chunk.first);
      std::size_t off = 0;
      while (off < chunk.second.size()) {
        ssize_t n = ::send(to, chunk.second.data() + off, chunk.second.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
      }
    }
    ::shutdown(to, SHUT_WR);
  });
  std::string buf(256 * 1024, '\0');
  for (;;) {
    ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    std::unique_lock<std::mutex> l(line->m);
    // Stops reading while the line is full, which lets TCP's own flow control slow the sender.
    line->cv.wait(l, [&] { return line->held < kMaxHeld; });
    line->chunks.emplace_back(Clock::now() + delay, buf.substr(0, static_cast<std::size_t>(n)));
    line->held += static_cast<std::size_t>(n);
    line->cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> l(line->m);
    line->closed = true;
    line->cv.notify_all();
  }
  writer.join();
}

}  // namespace

DelayProxy::DelayProxy(std::uint16_t target_port, std::chrono::microseconds one_way)
    : target_port_(target_port), delay_(one_way) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one, read back below with getsockname.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("delay proxy: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy() {
  // Set before the shutdown wakes the acceptor, so its loop sees the flag and ends. The join must
  // precede the walk over pumps_, which accept_loop appends to.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : pumps_) t.detach();  // they end with their connections
}

void DelayProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 200 ms timeout makes an idle loop recheck stopping_ regularly.
    if (::poll(&p, 1, 200) <= 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_port_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      continue;
    }
    // Turns off Nagle's algorithm, which could hold back small writes and add to the intended
    // delay.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto delay = delay_;
    // Captures values and not `this`, because a detached pump can outlive the proxy. The sockets
    // are closed only after both directions have finished.
    pumps_.emplace_back([client, server, delay] {
      std::thread back([server, client, delay] { pump(server, client, delay); });
      pump(client, server, delay);
      back.join();
      ::close(client);
      ::close(server);
    });
  }
}

}  // namespace tesmoro::bench
