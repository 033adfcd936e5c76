#pragma once
// The interface files compiled into the executable: a read-only table of Brotli-compressed entries keyed by
// absolute path ("/index.html", "/assets/..."), with the script hash records made at build time. Nothing of the
// interface is read from the disk at run time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesmoro::assets {

struct AssetEntry {
  std::string_view path;  // one leading "/"
  std::size_t offset;     // into the blob
  std::size_t size;       // compressed bytes
};

// "'sha256-" + base64(SHA-256(plain bytes)) + "'", ready for a content security policy's script sources.
struct ScriptHash {
  std::string_view value;
};

// What the scheme handler answers for one request.
struct ServedAsset {
  std::string path;  // the entry that answered
  std::string bytes;
  std::string_view content_type;
};

class AssetTable {
 public:
  // `entries` sorted by path in byte order; `blob` holds every entry's compressed bytes. All three outlive the
  // table (the embedded table's live in the executable's read-only data).
  AssetTable(std::span<const AssetEntry> entries, std::span<const ScriptHash> script_hashes,
             std::span<const unsigned char> blob)
      : entries_(entries), script_hashes_(script_hashes), blob_(blob) {}

  // The plain bytes of the entry at `path` (exact match, with its leading "/"), decompressed anew on every
  // call; nullopt when there is no such entry or its stream does not decompress.
  [[nodiscard]] std::optional<std::string> get(std::string_view path) const;
  // Every entry in table order, with its compressed bytes.
  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const unsigned char> compressed(const AssetEntry& entry) const;
  // The script hash records (every ".js" entry, case-insensitive path order) followed by the page's own inline
  // records, of which there are none.
  std::vector<ScriptHash> script_hashes(std::string_view page) const;

  // Answers a request path the way the webview expects: one trailing "/" dropped, percent escapes decoded,
  // empty meaning the page; then the path, the path + ".html", the path + "/index.html" and last the page.
  // nullopt only when not even the page is there.
  [[nodiscard]] std::optional<ServedAsset> serve(std::string_view request_path) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const ScriptHash> script_hashes_;
  std::span<const unsigned char> blob_;
};

// The content type named by the path's extension ("application/octet-stream" for one we do not know).
std::string_view content_type_for(std::string_view path);

// The table embedded in this executable (generated from the interface build).
const AssetTable& embedded_assets();

}  // namespace tesmoro::assets
