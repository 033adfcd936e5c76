#pragma once
// The shared account state: three separately locked values. Lock order: session_loaded, then session; nothing
// holds session or last_push_hash while waiting for another of the three.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

// The signed-in account: bearer token, identity and the data key of the encrypted sync.
struct AccountSession {
  std::string token;
  std::string email;
  std::optional<std::string> username;
  std::string userId;
  std::string kdfSalt;
  std::string encKeyHex;  // 64 lower-case hex digits
  std::int64_t version = 0;
  std::optional<bool> emailVerified;  // false after registration, absent after sign-in, true once verified
  // The service address the session was made with. Signed-in requests go there only, so a changed
  // account-config.json never receives this session's token. Absent in sessions saved without it.
  std::optional<std::string> apiBaseUrl;
};

struct AccountState {
  runtime::FifoMutex<std::optional<std::string>> last_push_hash;
  runtime::FifoMutex<bool> session_loaded{false};
  runtime::FifoMutex<std::optional<AccountSession>> session;
  // Set when the account's blob did not decrypt here: until a pull succeeds, no upload from this process may
  // replace a copy this device could not read.
  std::atomic<bool> blob_unreadable{false};
};

}  // namespace tesmoro::commands
