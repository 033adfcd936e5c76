#pragma once
// The threads that own something for the application (a connection, a local shell) and report to it from
// their own thread. They must end before what they report to is destroyed, so the shared state that starts
// them holds them in an OwnerThreads: its destruction asks each one to stop and joins it.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tesmoro::runtime {

class OwnerThreads {
 public:
  OwnerThreads() = default;
  ~OwnerThreads() { stop_all(); }
  OwnerThreads(const OwnerThreads&) = delete;
  OwnerThreads& operator=(const OwnerThreads&) = delete;

  // Runs `body` on a new thread. `stop` asks it to end soon; it may be called from any thread, more than once,
  // and after the body has returned. Threads that have ended are joined here, so the list stays short.
  void start(std::function<void()> body, std::function<void()> stop);

  // Asks every thread to stop and waits until each has ended, also those started meanwhile.
  void stop_all();

 private:
  struct Owned {
    std::thread thread;
    std::function<void()> stop;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex m_;
  std::list<Owned> threads_;
};

}  // namespace tesmoro::runtime
