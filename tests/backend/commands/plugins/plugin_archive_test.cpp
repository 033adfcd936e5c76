// Hostile packages: every one is refused before it writes anything, and leaves no plugin folder behind.

#include <gtest/gtest.h>

#include "commands/plugins/plugin_test_support.h"
#include "platform/file_size_limit.h"

using namespace tesmoro::testing;

namespace {

// A valid plugin "evil" with the extra entries after its manifest and main entry.
std::string package_with(std::vector<ZipEntry> extra) {
  // The manifest and main entry are valid, so a refusal can only come from the entries under test.
  std::vector<ZipEntry> entries = {{.name = "manifest.json", .data = manifest_text("evil", "1.0.0")},
                                   {.name = "index.js", .data = "main"}};
  for (auto& e : extra) entries.push_back(std::move(e));
  return zip_archive(entries);
}

const std::string kBadPath = "extract plugin: invalid Zip archive: Invalid file path";

TEST(PluginArchive, NamesThatLeaveThePluginFolderAreRefused) {
  // The last two names carry an explicit length because they contain a NUL. Without it the second
  // would shrink to "manifest.json" and test a duplicate name instead of a bad path.
  for (const std::string& name : {std::string("../escape.js"), std::string("a/../../escape.js"),
                                 std::string("/tmp/escape.js"), std::string("C:/escape.js"), std::string("c:escape.js"),
                                 std::string("..\\..\\escape.js"), std::string("\\escape.js"),
                                 std::string("lib/a\0b.js", 10), std::string("manifest.json\0x", 15)}) {
    SCOPED_TRACE(name);
    PluginFixture f;
    EXPECT_EQ(f.install_bytes(package_with({{.name = name, .data = "x"}})), failure(kBadPath));
    f.expect_nothing_installed();
    // The error alone would not prove that nothing was written, so the test also looks for the
    // file in folders that a climbing name could reach.
    EXPECT_FALSE(fs::exists(f.app() / "escape.js"));
    EXPECT_FALSE(fs::exists(f.home.path() / ".local/share/escape.js"));
  }
}

TEST(PluginArchive, BackslashesAndDotsInsideTheFolderAreFolderSeparators) {
  PluginFixture f;
  // Dots are resolved step by step: docs, back up, docs again never goes above the plugin folder,
  // so the name is accepted. In the test above, "a/../../escape.js" goes one level down and two
  // up, and is refused.
  auto result = f.install_bytes(package_with({{.name = "lib\\util.js", .data = "u"},
                                              {.name = "./docs/../docs/readme.md", .data = "r"},
                                              {.name = "assets/", .data = ""}}));
  EXPECT_EQ(result["success"], true) << result;
  EXPECT_EQ(read_file(f.plugins() / "evil/lib/util.js"), "u");
  EXPECT_EQ(read_file(f.plugins() / "evil/docs/readme.md"), "r");
  EXPECT_TRUE(fs::is_directory(f.plugins() / "evil/assets"));
}

TEST(PluginArchive, LinkEntriesAreRefusedWhetherMadeByZipOrByHand) {
  {
    PluginFixture f;
    const auto dir = f.folder({{"manifest.json", manifest_text("links", "1.0.0")}, {"index.js", ""}});
    fs::create_symlink("/etc/passwd", dir / "passwd.js");
    // With -y zip stores the link itself; without it the archive would hold the content of the
    // file the link points to, and there would be no link entry to refuse.
    EXPECT_EQ(f.install(f.zip(dir, "-r -y")), failure("extract plugin: invalid Zip archive: Symlink is not inherently safe"));
    f.expect_nothing_installed();
  }
  {
    // A chain: each link names the next, the last one a folder outside.
    PluginFixture f;
    const auto dir = f.folder({{"manifest.json", manifest_text("chain", "1.0.0")}, {"index.js", ""}});
    fs::create_symlink("l2", dir / "l1");
    fs::create_symlink("l3", dir / "l2");
    fs::create_symlink(f.home.path(), dir / "l3");
    EXPECT_EQ(f.install(f.zip(dir, "-r -y")), failure("extract plugin: invalid Zip archive: Symlink is not inherently safe"));
    f.expect_nothing_installed();
  }
  {
    // A link entry followed by a file written "through" it.
    PluginFixture f;
    // The mode is the symbolic link type 0120000 with permissions 0777, and the data of such an
    // entry is the link's target.
    EXPECT_EQ(f.install_bytes(package_with({{.name = "out", .data = "../../..", .unix_mode = 0120777},
                                            {.name = "out/escape.js", .data = "x"}})),
              failure("extract plugin: invalid Zip archive: Symlink is not inherently safe"));
    f.expect_nothing_installed();
  }
}

TEST(PluginArchive, NamesThatLandOnTheSameFileAreRefused) {
  struct Case {
    // The third string is the name the error shows, after separators and dots are resolved and
    // letters folded to lower case: "lib/./b/../a.js" becomes "lib/a.js". Names that differ only
    // in case clash too, since some file systems would store them as one file.
    std::string first, second, shown;
  } cases[] = {
      {"index.js", "index.js", "index.js"},
      {"manifest.json", "manifest.json", "manifest.json"},
      {"lib/a.js", "lib\\a.js", "lib/a.js"},
      {"lib/a.js", "lib/./b/../a.js", "lib/a.js"},
      {"Docs/A.md", "docs/a.md", "docs/a.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    PluginFixture f;
    EXPECT_EQ(f.install_bytes(package_with({{.name = c.first, .data = "one"}, {.name = c.second, .data = "two"}})),
              failure("extract plugin: invalid Zip archive: Duplicate file name " + c.shown));
    f.expect_nothing_installed();
  }
}

TEST(PluginArchive, OnlyStoredAndDeflatedUnencryptedEntriesAreRead) {
  PluginFixture f;
  // 20,000 equal letters shrink well, so zip has a reason to deflate big.js.
  const auto dir = f.folder({{"manifest.json", manifest_text("packed", "1.0.0")}, {"index.js", "main"},
                             {"big.js", std::string(20000, 'a')}});
  const auto deflated = f.zip(dir, "", "manifest.json index.js big.js");
  EXPECT_EQ(f.install(deflated)["success"], true);
  // The plugin has to go again, or the checks below that nothing is installed would find this one.
  ASSERT_EQ(f.uninstall("packed")["success"], true);

  const auto bzip2 = f.zip(dir, "", "manifest.json index.js");
  // Only big.js is added with bzip2. The manifest stays readable, so the refusal comes from the
  // extraction and not from an earlier step.
  PluginFixture::zip_into(bzip2, dir, "-Z bzip2", "big.js");
  EXPECT_EQ(f.install(bzip2), failure("extract plugin: unsupported Zip archive: Compression method not supported"));
  f.expect_nothing_installed();

  const auto encrypted = f.zip(dir, "", "manifest.json index.js");
  PluginFixture::zip_into(encrypted, dir, "-P secret", "big.js");
  EXPECT_EQ(f.install(encrypted), failure("extract plugin: unsupported Zip archive: Encrypted files are not supported"));
  f.expect_nothing_installed();

  // Here the manifest is encrypted as well, so the install already fails on reading it and gives a
  // different text.
  const auto all_encrypted = f.zip(dir, "-P secret", "manifest.json index.js");
  EXPECT_EQ(f.install(all_encrypted), failure("Cannot read manifest.json"));
}

TEST(PluginArchive, BombsAreRefusedBeforeAMegabyteIsWritten) {
  const std::uint64_t expanded = 200ull * 1024 * 1024;
  const std::string honest = package_with({{.name = "zeros.bin", .deflate = true, .zeros = expanded}});
  // This one declares 1000 bytes for the same 200 MiB, so a check of declared sizes would not
  // notice it; the extraction itself has to stop once the entry exceeds its stated size.
  const std::string lying =
      package_with({{.name = "zeros.bin", .deflate = true, .zeros = expanded, .declared_size = 1000}});
  // 200 MiB out of less than 300 KiB is more than 680 times the package's size, well past the
  // allowed 100.
  ASSERT_LT(honest.size(), 300u * 1024);
  PluginFixture f;
  // Every file write of the instance beyond 1 MiB would fail with "File too large" in place of the texts below.
  tesmoro::testing::FileSizeLimit limit(1024 * 1024);
  // Has to start after the limit is set, because a process inherits the limit only when it starts.
  Headless h(f.home.path().string());
  auto install = [&](const std::string& bytes) {
    return h.call("plugins_install_from_buffer", {{"args", {{"dataB64", tesmoro::bridge::base64_encode(bytes)}}}})["ok"];
  };
  EXPECT_EQ(install(honest), failure("extract plugin: invalid Zip archive: unpacks to more than 100 times its own size"));
  EXPECT_EQ(install(lying), failure("extract plugin: invalid Zip archive: zeros.bin unpacks to more than its size"));
  f.expect_nothing_installed();
}

TEST(PluginArchive, EntryCountIsBoundedBeforeExtraction) {
  std::vector<ZipEntry> many;
  // With the manifest and the main entry the package has 20,002 entries, two more than allowed.
  // They are empty, so no size check can refuse the package first.
  for (int i = 0; i < 20000; ++i) many.push_back({.name = "f" + std::to_string(i)});
  PluginFixture f;
  EXPECT_EQ(f.install_bytes(package_with(std::move(many))),
            failure("extract plugin: invalid Zip archive: more than 20000 entries"));
  f.expect_nothing_installed();
}

}  // namespace
