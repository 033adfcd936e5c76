#pragma once
// A small ZIP writer for packages that archive tools refuse to make: names taken as raw bytes (NUL, "../",
// drive letters, duplicates), POSIX modes such as links, and sizes that lie about the data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesmoro::testing {

struct ZipEntry {
  std::string name;  // stored as given
  std::string data;  // the content before compression
  bool deflate = false;
  std::uint64_t zeros = 0;                  // when set, the content is this many zero bytes instead of `data`
  std::optional<std::uint32_t> unix_mode;   // stored in the upper half of the attributes, "made by" Unix
  std::optional<std::uint32_t> declared_size;  // the uncompressed size both headers claim
};

// The archive bytes.
std::string zip_archive(const std::vector<ZipEntry>& entries);

}  // namespace tesmoro::testing
