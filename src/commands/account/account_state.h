#pragma once
// The shared account state: three separately locked values.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

struct AccountSession {
  std::string token;
  std::string email;
  std::string username;
  std::string userId;
  std::string kdfSalt;
  std::string encKeyHex;
  std::int64_t version = 0;
  bool emailVerified = false;
};

struct AccountState {
  runtime::FifoMutex<std::optional<std::string>> last_push_hash;
  runtime::FifoMutex<bool> session_loaded{false};
  runtime::FifoMutex<std::optional<AccountSession>> session;
};

}  // namespace tesmoro::commands
