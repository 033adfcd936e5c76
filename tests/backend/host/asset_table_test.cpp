#include "host/assets/asset_table.h"

#include <gtest/gtest.h>

#include <regex>

#include "host/assets/asset_pack.h"
#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::assets;

namespace {

// A table packed in memory the way the build packs interface/dist.
struct PackedFixture {
  explicit PackedFixture(std::vector<SourceFile> files) {
    auto packed = pack_files(std::move(files));
    EXPECT_TRUE(packed.has_value()) << packed.error();
    table = std::move(*packed);
    for (const PackedEntry& e : table.entries) entries.push_back({e.path, e.offset, e.size});
    for (const std::string& h : table.script_hashes) hashes.push_back({h});
  }
  AssetTable view() const {
    return AssetTable(entries, hashes,
                      std::span(reinterpret_cast<const unsigned char*>(table.blob.data()), table.blob.size()));
  }
  PackedTable table;
  std::vector<AssetEntry> entries;
  std::vector<ScriptHash> hashes;
};

std::vector<SourceFile> sample_files() {
  return {
      {"/index.html", "<!doctype html><title>page</title>"},
      {"/about.html", "about page"},
      {"/docs/index.html", "docs page"},
      {"/assets/app.js", "console.log('app')"},
      {"/assets/Zeta.js", ""},
      {"/assets/alpha.js", "export default 1"},
      {"/assets/style.css", "body{}"},
      {"/assets/with space.txt", "spaced"},
      {"/assets/caf\xc3\xa9.txt", "accent"},
  };
}

TEST(EmbeddedAssets, RequestPathsFallBackToHtmlThenFolderIndexThenThePage) {
  PackedFixture fixture(sample_files());
  AssetTable table = fixture.view();
  struct Case {
    std::string request;
    std::string served;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/unknown.js", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},   // one trailing "/" dropped
      {"//assets/app.js", "/assets/app.js"},   // keys compare with exactly one leading "/"
      {"/assets/with%20space.txt", "/assets/with space.txt"},
      {"/assets/caf%C3%A9.txt", "/assets/caf\xc3\xa9.txt"},
      {"/assets/caf%E9.txt", "/index.html"},  // invalid UTF-8 becomes U+FFFD, which names nothing
      {"/assets/%zz", "/index.html"},
  };
  for (const Case& c : cases) {
    auto served = table.serve(c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.served) << "request " << c.request;
    EXPECT_EQ(served->bytes, *table.get(c.served)) << c.request;
  }
  EXPECT_EQ(table.get("/about.html"), "about page");
  EXPECT_EQ(table.get("about.html"), std::nullopt);  // exact keys only
  EXPECT_EQ(table.get("/missing"), std::nullopt);
}

TEST(EmbeddedAssets, ADamagedEntryCountsAsMissingAndTheNextFallbackAnswers) {
  PackedFixture fixture(sample_files());
  for (const AssetEntry& e : fixture.entries) {
    if (e.path == "/about.html") fixture.table.blob[e.offset] ^= 0x5a;
  }
  // Truncate another stream: cut it short by one byte.
  for (AssetEntry& e : fixture.entries)
    if (e.path == "/docs/index.html") e.size -= 1;
  AssetTable table = fixture.view();
  EXPECT_EQ(table.get("/about.html"), std::nullopt);
  EXPECT_EQ(table.serve("/about")->path, "/index.html");
  EXPECT_EQ(table.serve("/docs")->path, "/index.html");
  EXPECT_EQ(table.serve("/")->path, "/index.html");
}

TEST(EmbeddedAssets, WithoutThePageNothingIsServed) {
  PackedFixture fixture(std::vector<SourceFile>{{"/assets/app.js", "x"}});
  EXPECT_EQ(fixture.view().serve("/nothing"), std::nullopt);
  EXPECT_EQ(fixture.view().serve("/assets/app.js")->path, "/assets/app.js");
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},        {"/assets/index-x.js", "text/javascript"},
      {"/assets/w.mjs", "text/javascript"}, {"/assets/index-x.css", "text/css"},
      {"/icon.png", "image/png"},           {"/assets/logo.SVG", "image/svg+xml"},
      {"/assets/f.woff2", "font/woff2"},    {"/assets/f.woff", "font/woff"},
      {"/assets/codicon.ttf", "font/ttf"},  {"/assets/data.json", "application/json"},
      {"/assets/onig.wasm", "application/wasm"}, {"/assets/noext", "application/octet-stream"},
      {"/assets.js/file", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(EmbeddedAssets, ScriptHashRecordsComeInCaseInsensitiveNameOrder) {
  PackedFixture fixture(sample_files());
  auto hashes = fixture.view().script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 3u);  // alpha.js, app.js, Zeta.js
  EXPECT_EQ(hashes[0].value, script_hash_record("export default 1"));
  EXPECT_EQ(hashes[1].value, script_hash_record("console.log('app')"));
  // SHA-256 of the empty file, a known value.
  EXPECT_EQ(hashes[2].value, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  for (const ScriptHash& h : hashes) EXPECT_EQ(h.value.size(), 53u);
}

#ifdef TESMORO_INTERFACE_EMBEDDED
constexpr bool kInterfaceEmbedded = true;
#else
constexpr bool kInterfaceEmbedded = false;  // a build without the interface embeds an empty table
#endif

TEST(EmbeddedAssets, TheBuiltInterfaceIsEmbeddedWhole) {
  if (!kInterfaceEmbedded) GTEST_SKIP() << "built without the interface";
  const AssetTable& table = embedded_assets();
  auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  // The page loads exactly one entry script and one global style sheet, both in the table.
  std::smatch m;
  std::regex script(R"re(<script type="module" crossorigin src="\.?(/assets/[^"]+\.js)")re");
  std::regex style(R"re(<link rel="stylesheet" crossorigin href="\.?(/assets/[^"]+\.css)")re");
  auto count = [&](const std::regex& re) {
    return std::distance(std::sregex_iterator(page->begin(), page->end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count(script), 1) << *page;
  EXPECT_EQ(count(style), 1) << *page;
  ASSERT_TRUE(std::regex_search(*page, m, script));
  EXPECT_TRUE(table.get(m[1].str()).has_value());
  ASSERT_TRUE(std::regex_search(*page, m, style));
  EXPECT_TRUE(table.get(m[1].str()).has_value());

  // Every entry decompresses, and every script has its record.
  std::size_t scripts = 0;
  std::vector<std::string> records;
  for (const AssetEntry& e : table.entries()) {
    auto bytes = table.get(e.path);
    ASSERT_TRUE(bytes.has_value()) << e.path;
    if (e.path.ends_with(".js")) {
      ++scripts;
      records.push_back(script_hash_record(*bytes));
    }
  }
  auto hashes = table.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), scripts);
  for (const ScriptHash& h : hashes) EXPECT_NE(std::find(records.begin(), records.end(), h.value), records.end());
}

// The editor starts its workers and the grammar engine's WebAssembly from the page's own files: each must be
// in the table and served with the type the webview insists on for it.
TEST(EmbeddedAssets, TheEditorWorkersAndTheGrammarEngineAreEmbedded) {
  if (!kInterfaceEmbedded) GTEST_SKIP() << "built without the interface";
  const AssetTable& table = embedded_assets();
  for (const char* stem : {"/assets/editor.worker-", "/assets/ts.worker-", "/assets/json.worker-", "/assets/css.worker-",
                           "/assets/html.worker-", "/assets/onig-"}) {
    auto it = std::find_if(table.entries().begin(), table.entries().end(),
                           [&](const AssetEntry& e) { return e.path.starts_with(stem); });
    ASSERT_NE(it, table.entries().end()) << stem;
    auto served = table.serve(it->path);
    ASSERT_TRUE(served.has_value()) << it->path;
    EXPECT_EQ(served->path, it->path);
    if (it->path.ends_with(".wasm")) {
      EXPECT_EQ(served->content_type, "application/wasm");
      EXPECT_EQ(served->bytes.substr(0, 4), std::string("\0asm", 4));
    } else {
      EXPECT_EQ(served->content_type, "text/javascript") << it->path;
    }
  }
}

TEST(EmbeddedAssets, TheHeadlessHostServesAssetRequestsFromTheTable) {
  if (!kInterfaceEmbedded) GTEST_SKIP() << "built without the interface";
  tesmoro::testing::TempHome home;
  tesmoro::testing::Headless h(home.path().string());
  h.send_line(R"({"t":"asset","id":7,"path":"/assets/unknown.js"})");
  auto answer = h.wait_message("asset", std::chrono::seconds(20));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["id"], 7);
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["type"], "text/html");
  EXPECT_FALSE((*answer)["b64"].get<std::string>().empty());
  EXPECT_EQ(h.finish(), 0);
}

}  // namespace
