#include "host/assets/asset_pack.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace tesmoro::assets {

namespace fs = std::filesystem;

// Near the best ratio at a fraction of the time of quality 11 on a large interface build.
static constexpr int kQuality = 9;

std::string script_hash_record(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

static std::expected<std::string, std::string> compress(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kQuality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::unexpected("Brotli compression failed");
  out.resize(size);
  return out;
}

static bool less_ignoring_case(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string la(a.size(), '\0'), lb(b.size(), '\0');
  std::transform(a.begin(), a.end(), la.begin(), lower);
  std::transform(b.begin(), b.end(), lb.begin(), lower);
  return la != lb ? la < lb : a < b;
}

std::expected<PackedTable, std::string> pack_files(std::vector<SourceFile> files) {
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  PackedTable table;
  std::vector<std::string> js_paths;
  std::vector<std::pair<std::string, std::string>> js_records;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    if (f.path.empty() || f.path[0] != '/') return std::unexpected("asset path without a leading /: " + f.path);
    if (i > 0 && files[i - 1].path == f.path) return std::unexpected("asset path twice: " + f.path);
    auto packed = compress(f.bytes);
    if (!packed) return std::unexpected(packed.error() + ": " + f.path);
    table.entries.push_back({f.path, table.blob.size(), packed->size()});
    table.blob += *packed;
    if (f.path.size() >= 3 && f.path.ends_with(".js")) js_records.emplace_back(f.path, script_hash_record(f.bytes));
  }
  std::sort(js_records.begin(), js_records.end(),
            [](const auto& a, const auto& b) { return less_ignoring_case(a.first, b.first); });
  for (auto& [path, record] : js_records) table.script_hashes.push_back(std::move(record));
  return table;
}

std::expected<std::vector<SourceFile>, std::string> read_folder(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return std::unexpected("interface output folder missing: " + dist.string());
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) return std::unexpected("cannot read " + it->path().string());
    files.push_back({"/" + fs::relative(it->path(), dist).generic_string(), bytes.str()});
  }
  if (ec) return std::unexpected("cannot list " + dist.string() + ": " + ec.message());
  return files;
}

// A C++ string literal; octal escapes keep every byte exact whatever follows it.
static std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

static std::expected<void, std::string> write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) return std::unexpected("cannot write " + path.string());
  return {};
}

std::expected<void, std::string> write_sources(const PackedTable& table, const fs::path& out_dir) {
  const fs::path blob_path = out_dir / "embedded_assets.bin";
  if (auto r = write_file(blob_path, table.blob); !r) return r;

  std::ostringstream cpp;
  cpp << "// Generated from the interface build; do not edit.\n"
      << "#include \"host/assets/asset_table.h\"\n\n"
      << "extern \"C\" const unsigned char tesmoro_embedded_assets_blob[];\n\n"
      << "namespace tesmoro::assets {\n\n"
      << "static const AssetEntry kEntries[] = {\n";
  for (const PackedEntry& e : table.entries)
    cpp << "    {" << literal(e.path) << ", " << e.offset << "u, " << e.size << "u},\n";
  if (table.entries.empty()) cpp << "    {\"\", 0u, 0u},\n";
  cpp << "};\n\nstatic const ScriptHash kScriptHashes[] = {\n";
  for (const std::string& h : table.script_hashes) cpp << "    {" << literal(h) << "},\n";
  if (table.script_hashes.empty()) cpp << "    {\"\"},\n";
  cpp << "};\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "  static const AssetTable table(std::span(kEntries, " << table.entries.size() << "u), std::span(kScriptHashes, "
      << table.script_hashes.size() << "u),\n"
      << "                                std::span(tesmoro_embedded_assets_blob, " << table.blob.size() << "u));\n"
      << "  return table;\n}\n\n}  // namespace tesmoro::assets\n";
  if (auto r = write_file(out_dir / "embedded_assets.cpp", cpp.str()); !r) return r;

  std::ostringstream s;
  s << "/* Generated from the interface build; do not edit. */\n"
    << "    .section .rodata\n"
    << "    .balign 16\n"
    << "    .global tesmoro_embedded_assets_blob\n"
    << "    .type tesmoro_embedded_assets_blob, @object\n"
    << "tesmoro_embedded_assets_blob:\n"
    << "    .incbin \"" << fs::absolute(blob_path).string() << "\"\n"
    << "    .byte 0\n"
    << "    .size tesmoro_embedded_assets_blob, . - tesmoro_embedded_assets_blob\n"
    << "    .section .note.GNU-stack,\"\",@progbits\n";
  return write_file(out_dir / "embedded_assets_blob.S", s.str());
}

}  // namespace tesmoro::assets
