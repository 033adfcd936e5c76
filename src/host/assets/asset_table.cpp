/*
 * Answers requests for interface files from compressed bytes held in memory. serve turns a request
 * path into a key and tries up to four candidates through get, which finds the entry by binary
 * search, cuts its slice out of the blob and decompresses it into a fresh string. The candidate
 * that answers also decides the content type. Lookups change nothing in the table, and they rely
 * on its entries being sorted by path in byte order.
 */
#include "host/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "bridge/json.h"

namespace tesmoro::assets {

static constexpr std::string_view kPage = "/index.html";

// Extensions are lower case and keep their dot, so "app.mjs" cannot match ".js".
struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Module scripts are refused by the webview unless served with a script type.
static constexpr std::array<ContentType, 22> kContentTypes = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".wasm", "application/wasm"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".txt", "text/plain"},
    {".xml", "application/xml"},
    {".webmanifest", "application/manifest+json"},
}};

static bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::string_view content_type_for(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  for (const ContentType& c : kContentTypes)
    if (ends_with_ignoring_case(name, c.extension)) return c.type;
  return "application/octet-stream";
}

std::span<const unsigned char> AssetTable::compressed(const AssetEntry& entry) const {
  return blob_.subspan(entry.offset, entry.size);
}

static std::optional<std::string> decompress(std::span<const unsigned char> in) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.resize(std::max<std::size_t>(in.size(), 64));
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::size_t produced = 0;
  BrotliDecoderResult result;
  do {
    // The compressed size is only a first guess at the plain size, so a full buffer doubles: 100
    // bytes in give room for 100, then 200, then 400. Resizing can move the buffer, so next_out is
    // worked out again on each pass.
    if (produced == out.size()) out.resize(out.size() * 2);
    std::size_t avail_out = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A stream that is cut short or has bytes after its end counts as damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound stops at the first path not below the wanted one, which may be a different file,
  // so equality is checked too.
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return decompress(compressed(*it));
}

std::vector<ScriptHash> AssetTable::script_hashes(std::string_view /*page*/) const {
  // No page carries inline scripts or styles of its own, so only the file records follow.
  return {script_hashes_.begin(), script_hashes_.end()};
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape needs two hex digits after the "%": "%20" becomes a space, while "%zz", or "%2" at
    // the end, stays as written. Decoded output is not read again, so "%2541" gives "%41".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return bridge::utf8_lossy(out);
}

// The lookup key: exactly one leading "/".
static std::string key_for(std::string_view path) {
  std::size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos) return "/";
  return "/" + std::string(path.substr(start));
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  // Dropped before decoding, so an escaped "%2F" at the end stays. "/" becomes empty here and so
  // means the page.
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) path = "index.html";
  const std::string key = key_for(path);
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html". A damaged
  // entry also gives nullopt from get and moves on to the next candidate.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string(kPage)}) {
    if (auto bytes = get(candidate)) return ServedAsset{candidate, std::move(*bytes), content_type_for(candidate)};
  }
  return std::nullopt;
}

}  // namespace tesmoro::assets
