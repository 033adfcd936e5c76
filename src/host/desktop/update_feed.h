#pragma once
// The update feed: a JSON manifest at the configured endpoints,
//   {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}},
// whose package (the new executable) carries a minisign signature (base64 of the .minisig text).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wiring/host_configuration.h"

namespace tesmoro::host {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of the .minisig text
};

// Fetches a URL's body (bounded); the failure text when the request or its status fails.
using FeedGet = std::function<std::expected<std::string, std::string>(const std::string& url, std::size_t max_bytes)>;

// The endpoints in order: the first that answers with a valid manifest decides. nullopt when its version is not
// newer than `current_version`.
[[nodiscard]] std::expected<std::optional<UpdateOffer>, std::string> check_update_feed(
    const UpdateSettings& settings, std::string_view current_version, const FeedGet& get);

// Downloads the offer's package, verifies its signature against the settings' public key and only then
// replaces `executable` with it, atomically (a new file in the same folder renamed over the old one).
[[nodiscard]] std::expected<void, std::string> install_update(const UpdateOffer& offer, const UpdateSettings& settings,
                                                              const std::string& executable, const FeedGet& get);

// A curl GET with TLS verified; plain http only to loopback hosts (test feeds).
[[nodiscard]] std::expected<std::string, std::string> feed_get(const std::string& url, std::size_t max_bytes);

}  // namespace tesmoro::host
