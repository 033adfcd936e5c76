#pragma once
// A loopback HTTP server for update tests: serves fixed bodies by path on 127.0.0.1, on a port picked at start.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tesmoro::testing {

class UpdateFeedServer {
 public:
  UpdateFeedServer();   // listening when constructed
  ~UpdateFeedServer();  // stops and joins
  UpdateFeedServer(const UpdateFeedServer&) = delete;
  UpdateFeedServer& operator=(const UpdateFeedServer&) = delete;

  // Answers GET `path` with `status` and `body`; unknown paths get 404.
  void serve(const std::string& path, std::string body, int status = 200);
  std::string url(const std::string& path) const;
  int requests(const std::string& path) const;

 private:
  void loop();
  void answer(int fd);
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace tesmoro::testing
