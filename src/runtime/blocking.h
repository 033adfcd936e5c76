#pragma once
// Marks a stretch of code in which a pool worker waits for something other than the CPU (a lock, a peer, a
// timer). While every worker of the pool is inside such a stretch and tasks are queued, the pool starts one
// more worker, so a slow command never starves the others.

namespace tesmoro::runtime {

class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool counted_;
};

}  // namespace tesmoro::runtime
