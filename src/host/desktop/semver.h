#pragma once
// Semantic versions as the update feed writes them ("1.2.3", "v1.2.3", "1.2.3-beta.1", "+build" ignored).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmoro::host {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // empty: a release, which ranks above its pre-releases
};

std::optional<SemVer> parse_semver(std::string_view text);
// <0, 0, >0 by semantic-version precedence.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tesmoro::host
