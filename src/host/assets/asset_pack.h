#pragma once
// Build-time side of the embedded file table: compresses the interface's output folder into one blob with its
// sorted index and script hash records, and writes the sources that embed them.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tesmoro::assets {

struct PackedEntry {
  std::string path;  // one leading "/"
  std::size_t offset;
  std::size_t size;
};

struct PackedTable {
  std::string blob;                        // the compressed entries, back to back
  std::vector<PackedEntry> entries;        // byte order of path
  std::vector<std::string> script_hashes;  // case-insensitive path order of the ".js" entries
};

struct SourceFile {
  std::string path;  // one leading "/"
  std::string bytes;
};

// Compresses every file (Brotli) and makes a hash record for each ".js" file.
[[nodiscard]] std::expected<PackedTable, std::string> pack_files(std::vector<SourceFile> files);
// Reads every regular file below `dist`.
[[nodiscard]] std::expected<std::vector<SourceFile>, std::string> read_folder(const std::filesystem::path& dist);
// "'sha256-" + base64(SHA-256(bytes)) + "'".
std::string script_hash_record(std::string_view bytes);

// Writes blob, the C++ index and the assembler file that embeds the blob with .incbin.
[[nodiscard]] std::expected<void, std::string> write_sources(const PackedTable& table,
                                                             const std::filesystem::path& out_dir);

}  // namespace tesmoro::assets
