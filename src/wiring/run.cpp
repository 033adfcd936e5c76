#include "wiring/run.h"

#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "commands/account/account_state.h"
#include "commands/sftp/sftp_state.h"
#include "commands/ssh/ssh_state.h"
#include "wiring/command_table.h"

namespace tesmoro {

namespace {

// The configuration is built on a thread with a large stack; the main thread keeps the platform default.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // bytes
// Fixed allocator thresholds, bytes. Left to itself glibc raises both each time a large block is freed (up to 32
// and 64 MiB): after a burst of output on many shells, each shell thread's heap then kept megabytes of freed
// space at its top, which a trim does not give back (malloc_trim leaves thread heaps' tops alone). Shell
// messages (at most a few hundred KiB) stay below the mapping threshold, so streaming maps nothing per message.
constexpr int kMallocMmapThreshold = 1 << 20;
constexpr int kMallocTrimThreshold = 1 << 20;
// Allocator arenas. Left to itself glibc gives threads up to 8 per core, so each connection's thread had its
// own, and a thread arena keeps up to the trim threshold free at the top of its heap, which malloc_trim leaves
// alone: sixteen shells kept ~8 MB that way after a burst. With two, the host's quiet-time trim returns nearly
// all of it; the many-shells rows of bench/ssh show no cost from the threads sharing them.
constexpr int kMallocArenas = 2;
// At the end, how long running commands get to finish once the sessions are gone (most end at once then).
constexpr auto kTaskExitGrace = std::chrono::seconds(3);

struct ContextJob {
  std::optional<HostConfiguration> config;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->config = build_context();
  } catch (...) {
    job->config.reset();
  }
  return nullptr;
}

}  // namespace

int run(HostLauncher& launcher) {
  mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
  mallopt(M_ARENA_MAX, kMallocArenas);
  static App app(command_table());
  app.manage(std::make_shared<commands::SshState>());
  app.manage(std::make_shared<commands::SftpState>());
  app.manage(std::make_shared<commands::AccountState>());

  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextThreadStack) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kStartFailureStatus;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fputs("failed to create the generated host configuration\n", stderr);
    return kStartFailureStatus;
  }

  auto status = launcher.launch(app, std::move(*job.config));
  // Live sessions end here, while the crypto library is still set up: its clean-up is registered at exit after
  // this static App came to be, so it runs before the App's destructor would stop their threads. File sessions
  // first, as they may ride on a terminal's connection.
  app.state<commands::SftpState>().owner_threads.stop_all();
  app.state<commands::SshState>().owner_threads.stop_all();
  // No task may outlive the states and the host it uses: the pool's threads are joined before they go. A task
  // still running after the grace (a local command waiting out its time-out) ends with the process instead.
  if (!app.tasks().shutdown(kTaskExitGrace)) {
    std::fflush(nullptr);
    std::_Exit(status ? *status : kStartFailureStatus);
  }
  if (!status) {
    std::fprintf(stderr, "error while running tesmoro application: %s\n", status.error().c_str());
    return kStartFailureStatus;
  }
  return *status;
}

}  // namespace tesmoro
