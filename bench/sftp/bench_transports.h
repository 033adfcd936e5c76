#pragma once
// The links the SFTP benchmark runs over: for each, a session of ours in a session table and the command line
// of OpenSSH's sftp client reaching the same server.

#include <memory>
#include <string>
#include <vector>

#include "commands/sftp/sftp_state.h"
#include "support/temp_home.h"

namespace tesmoro::bench {

// The benchmark's folder, also HOME for the run (transfers keep local paths in the home folder).
class BenchHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testing::TempHome dir_;
  testing::ScopedEnv env_{"HOME", dir_.path().c_str()};
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::string name() const = 0;
  virtual bool delayed() const { return false; }
  commands::SftpState& state() { return state_; }
  std::string session_id() const { return "bench"; }
  // argv of the reference client, without the batch options.
  virtual std::vector<std::string> sftp_argv() const = 0;

 protected:
  commands::SftpState state_;
};

// Every transport this build can run, in order: pipe, then (with the SSH layer) ssh and delay.
std::vector<std::unique_ptr<Transport>> make_transports(const BenchHome& home);

}  // namespace tesmoro::bench
