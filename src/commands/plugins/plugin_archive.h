#pragma once
// Reading a plugin package: a ZIP archive held in memory, its root manifest.json and the extraction of every
// entry into a fresh folder. The archive is outside input: before anything is written every entry is checked
// (its name stays inside the folder, it is no link, no other entry lands on the same file, it is stored or
// deflated and not encrypted, and the whole unpacks to a bounded size), and every entry's size is enforced
// again while it is inflated. Files and folders are created below the folder without following links.

#include <zip.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmoro::commands {

// Most entries and bytes a package may unpack to: far beyond web code, small enough for the user's disk.
inline constexpr std::size_t kMaxPackageEntries = 20000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 256ull * 1024 * 1024;
// A package may unpack to at most this many times its own size beyond a free allowance, so a small package
// that expands to fill the disk (a "zip bomb") is refused before anything is written.
inline constexpr std::uint64_t kMaxExpansionRatio = 100;
inline constexpr std::uint64_t kFreeUnpackedBytes = 16ull * 1024 * 1024;

// The folders of a relative entry path, "/" and "\" both separators, "." dropped and ".." resolved; nullopt
// when the name holds a NUL, begins at a root or with a drive ("C:"), or climbs above its folder. An empty list
// names the folder itself.
std::optional<std::vector<std::string>> plugin_relative_path(std::string_view name);

class PluginArchive {
 public:
  // Opens the archive over `bytes`, which must outlive it. Error: the ZIP reader's text.
  [[nodiscard]] static std::expected<PluginArchive, std::string> open(std::string_view bytes);

  enum class ManifestFailure { missing, unreadable };
  // The content of the entry named exactly "manifest.json": missing when there is none; unreadable when it is
  // damaged, encrypted, packed in a way not supported, longer than a manifest may be, or not UTF-8.
  [[nodiscard]] std::expected<std::string, ManifestFailure> read_manifest() const;

  // Writes every entry below `folder` (an existing empty folder). The error is the text that follows
  // "extract plugin: " ("invalid Zip archive: Invalid file path", "i/o error: {e}", ...).
  [[nodiscard]] std::expected<void, std::string> extract_into(const std::string& folder) const;

 private:
  struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  PluginArchive(std::unique_ptr<zip_t, ZipCloser> zip, std::vector<std::string> raw_names, std::size_t bytes)
      : zip_(std::move(zip)), raw_names_(std::move(raw_names)), archive_bytes_(bytes) {}

  std::unique_ptr<zip_t, ZipCloser> zip_;
  std::vector<std::string> raw_names_;  // entry names as stored, by index
  std::size_t archive_bytes_;
};

}  // namespace tesmoro::commands
