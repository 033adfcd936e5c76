#pragma once
// A loopback TCP proxy that holds every byte for a fixed time in each direction, so a benchmark sees a long
// round trip at full bandwidth (the kernel's netem qdisc is not available everywhere).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tesmoro::bench {

class DelayProxy {
 public:
  // Listens on a free 127.0.0.1 port and forwards each connection to 127.0.0.1:`target_port`, delaying each
  // direction by `one_way`.
  DelayProxy(std::uint16_t target_port, std::chrono::microseconds one_way);
  ~DelayProxy();
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t target_port_;
  std::chrono::microseconds delay_;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

}  // namespace tesmoro::bench
