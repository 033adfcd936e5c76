#pragma once
// The desktop Secret Service (freedesktop.org, e.g. GNOME Keyring or KWallet) as the holder of one wrapping
// key per user. Every call is bounded by a short time-out and never starts a bus or a service of its own, so a
// machine without a desktop session answers "unavailable" at once.

#include <string>

#include "platform/secret_bytes.h"

namespace tesmoro::platform {

struct WrappingKeyLookup {
  enum class State {
    found,        // `key` holds the wrapping key
    missing,      // the Secret Service answers but holds no wrapping key of ours
    unavailable,  // no Secret Service answers (no session bus, no owner, time-out, refusal) or the keyring that
                  // holds our key is locked; `why` says which
  };
  State state = State::unavailable;
  SecretBytes key;
  std::string why;
};

// Looks the wrapping key up; with `create`, a missing one is made from the random source and stored first
// (found, or unavailable when storing fails). Blocks at most about two seconds. Callers that create must hold
// the lock of the file the key will protect, so two instances never make two different wrapping keys.
[[nodiscard]] WrappingKeyLookup find_wrapping_key(bool create);

}  // namespace tesmoro::platform
