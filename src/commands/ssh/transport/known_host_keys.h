#pragma once
// KnownHostKeys: the host keys this program has accepted, one per host text and port, in
// "known-host-keys.json" in the application data folder. The first key seen for a host and port is recorded;
// later key exchanges (first ones and rekeys alike) must present the same key.

#include <cstdint>
#include <expected>
#include <string>

namespace tesmoro::commands {

struct HostKey {
  std::string algorithm;  // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string base64;     // the public key blob, base64
  bool operator==(const HostKey&) const = default;
};

// The file name inside the application data folder.
inline constexpr const char* kKnownHostKeysFile = "known-host-keys.json";

// Accepts a known key or records a first-seen one; a failure text when the key differs from the recorded one
// (the record stays) or the record cannot be read or written. Serialised process-wide, so two first
// connections to one host and port record one key and check the other against it.
[[nodiscard]] std::expected<void, std::string> verify_host_key(const std::string& host, std::uint16_t port,
                                                               const HostKey& key);

// The text of a refused connection whose server key differs from the recorded one.
std::string host_key_mismatch_text(const std::string& host, std::uint16_t port);

}  // namespace tesmoro::commands
