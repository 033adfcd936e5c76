/*
 * Tests version comparison and the two install commands, by path and from a buffer, against a real
 * folder tree. The usual course is to build a package or folder, install it, compare the whole
 * JSON answer, and then look at the plugins folder, the state file and the staging folder. Failure
 * cases check both the exact text and that the disk is as it was before. Steps within a test build
 * on each other: later installs depend on the version and the record that earlier ones left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/plugins/plugin_test_support.h"
#include "commands/plugins/plugins_install.h"

using namespace tesmoro::testing;
using tesmoro::commands::compare_versions;

namespace {

json manifest_of(const std::string& id, const std::string& version) { return json::parse(manifest_text(id, version)); }

TEST(PluginVersions, FirstThreeDotPiecesComparedAsIntegers) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.4.0", "1.10.0", -1}, {"1.10.0", "1.9.9", 1}, {"1.0", "1.0.0", 0},  {"1.2", "1.2.0.9", 0},
      {"2.0-beta", "2.0", 0},  {"2.0-beta", "2.1", -1}, {"+1.-2", "1.-2", 0}, {"1.x.3", "1.0.3", 0},
      {"-1", "0", -1},         {"99999999999999999999", "0", 0}, {"", "0.0.0", 0}, {"1..2", "1.0.2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // The swapped order must give the opposite sign; for equal versions that is still 0.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(PluginsInstall, FirstInstallNoOpUpdateAndDowngradeAnswerTheirShapes) {
  PluginFixture f;
  // The extra file exists only in this version, so its later absence shows that an update replaces
  // the folder and does not merge into it.
  const auto v1 = f.plugin_package("hello", "1.0", {{"only-in-1.js", "x"}});
  EXPECT_EQ(f.install(v1), (json{{"success", true}, {"manifest", manifest_of("hello", "1.0")}, {"updated", false},
                                 {"downgraded", false}}));
  // Kept as raw text so that the no-op install below can be shown to leave every byte alone.
  const auto state = f.state_text();
  ASSERT_TRUE(state);
  const json parsed = json::parse(*state);
  const std::string at = parsed["hello"]["installedAt"];
  EXPECT_FALSE(at.empty());
  EXPECT_EQ(at.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(*state, "{\n  \"hello\": {\n    \"enabled\": true,\n    \"installedAt\": \"" + at + "\"\n  }\n}");
  struct stat st{};
  ASSERT_EQ(stat(f.state_file().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(f.plugins() / "hello/index.js"), "// hello 1.0\n");

  // Same version, and 1.0.0 over 1.0: nothing is touched, not even the install time.
  const json noop = {{"success", true}, {"manifest", manifest_of("hello", "1.0.0")}, {"alreadyUpToDate", true}};
  // The answer carries the manifest of the offered package, 1.0.0, although 1.0 stays on disk. The
  // new.js in the package would appear in the plugin folder if anything had been copied.
  EXPECT_EQ(f.install(f.plugin_package("hello", "1.0.0", {{"new.js", "y"}})), noop);
  EXPECT_EQ(f.state_text(), state);
  EXPECT_FALSE(fs::exists(f.plugins() / "hello/new.js"));

  // The old version is still "1.0" here, which confirms that the no-op before it did not replace
  // the manifest either.
  EXPECT_EQ(f.install(f.plugin_package("hello", "1.10.0")),
            (json{{"success", true}, {"manifest", manifest_of("hello", "1.10.0")}, {"updated", true},
                  {"downgraded", false}, {"oldVersion", "1.0"}}));
  EXPECT_FALSE(fs::exists(f.plugins() / "hello/only-in-1.js"));
  // As integers 4 is below 10, so this is a downgrade; compared as text, "1.4.0" would come after
  // "1.10.0". A downgrade is still carried out, and it sets updated as well as downgraded.
  EXPECT_EQ(f.install(f.plugin_package("hello", "1.4.0")),
            (json{{"success", true}, {"manifest", manifest_of("hello", "1.4.0")}, {"updated", true},
                  {"downgraded", true}, {"oldVersion", "1.10.0"}}));
  EXPECT_EQ(read_file(f.plugins() / "hello/index.js"), "// hello 1.4.0\n");
  EXPECT_EQ(f.list().size(), 1u);
  EXPECT_FALSE(fs::exists(f.app() / ".plugins-staging"));
}

TEST(PluginsInstall, AnUpdateKeepsTheUsersSwitchAndAFirstInstallIsEnabled) {
  PluginFixture f;
  ASSERT_EQ(f.install(f.plugin_package("quiet", "1.0.0"))["success"], true);
  // Switching off before the update matters: a first install records enabled as true, so only a
  // false value can show that the update kept the record.
  ASSERT_EQ(f.toggle("quiet", false), (json{{"success", true}}));
  EXPECT_EQ(f.install(f.plugin_package("quiet", "2.0.0"))["updated"], true);
  EXPECT_EQ(json::parse(*f.state_text())["quiet"]["enabled"], false);
  EXPECT_EQ(f.list()[0]["enabled"], false);

  // A folder without a readable manifest is replaced, but it was no earlier version.
  f.home.write((f.plugins() / "bare/readme.txt").lexically_relative(f.home.path()).string(), "x");
  EXPECT_EQ(f.install(f.plugin_package("bare", "1.0.0")),
            (json{{"success", true}, {"manifest", manifest_of("bare", "1.0.0")}, {"updated", false},
                  {"downgraded", false}}));
  EXPECT_FALSE(fs::exists(f.plugins() / "bare/readme.txt"));
  EXPECT_EQ(json::parse(*f.state_text())["bare"]["enabled"], true);
}

// Lets an update fail at three different points: the manifest check, the extraction, and the
// writing of the record. After each one the old code, the listed version and the absence of a
// staging folder are checked again.
TEST(PluginsInstall, AFailedUpdateLeavesTheInstalledVersionAndItsRecord) {
  PluginFixture f;
  ASSERT_EQ(f.install(f.plugin_package("keep", "1.0.0"))["success"], true);
  ASSERT_EQ(f.toggle("keep", false)["success"], true);
  const auto state = f.state_text();
  // Leaves the state file out, because the last case puts a folder in its place; the first case
  // compares that text separately.
  auto expect_v1 = [&] {
    EXPECT_EQ(read_file(f.plugins() / "keep/index.js"), "// keep 1.0.0\n");
    EXPECT_EQ(f.list()[0]["manifest"]["version"], "1.0.0");
    EXPECT_FALSE(fs::exists(f.app() / ".plugins-staging"));
  };

  // The package does hold an index.js, but its manifest names gone.js, so the refusal depends on
  // the declared main entry.
  auto missing_main = f.package({{"manifest.json", manifest_text("keep", "2.0.0", "gone.js")}, {"index.js", ""}});
  EXPECT_EQ(f.install(missing_main), failure("Invalid plugin main entry: gone.js"));
  expect_v1();
  EXPECT_EQ(f.state_text(), state);

  // The two valid entries come before the climbing one, so a usable start of the archive must not
  // lead to a partial update.
  const std::string climbing = zip_archive({{.name = "manifest.json", .data = manifest_text("keep", "2.0.0")},
                                            {.name = "index.js", .data = "new"},
                                            {.name = "../escape.js", .data = "x"}});
  EXPECT_EQ(f.install_bytes(climbing), failure("extract plugin: invalid Zip archive: Invalid file path"));
  expect_v1();
  // Seen from plugins/keep, "../escape.js" would be this path.
  EXPECT_FALSE(fs::exists(f.plugins() / "escape.js"));

  // The record cannot be written: the new files are taken back out.
  fs::remove(f.state_file());
  // A folder at the path of the state file makes the backup step fail, and that step comes before
  // the new record is written.
  fs::create_directory(f.state_file());
  EXPECT_EQ(f.install(f.plugin_package("keep", "2.0.0")),
            failure("back up plugins-state.json: Operation not permitted"));
  expect_v1();
}

TEST(PluginsInstall, BadPackagesAreRefusedWithTheirTextAndLeaveNothing) {
  // The expected text shows which check stops a package. An empty id or main, or a version that is
  // a number, counts as a missing field, so an empty id never reaches the "Invalid plugin id"
  // rule. A manifest in a sub-folder is not searched for in an archive, unlike in a folder
  // install.
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string error;
  } cases[] = {
      {"manifest in a folder", {{"sub/manifest.json", manifest_text("a", "1")}, {"sub/index.js", ""}},
       "Missing manifest.json in plugin archive"},
      {"not UTF-8", {{"manifest.json", "{\"id\":\"a\xff\"}"}}, "Cannot read manifest.json"},
      {"array", {{"manifest.json", "[1]"}}, "manifest.json is missing required fields (id, name, version, main)"},
      {"version 5", {{"manifest.json", R"({"id":"a","name":"A","version":5,"main":"index.js"})"}, {"index.js", ""}},
       "manifest.json is missing required fields (id, name, version, main)"},
      {"main empty", {{"manifest.json", manifest_text("a", "1", "")}}, "manifest.json is missing required fields (id, name, version, main)"},
      {"id empty", {{"manifest.json", manifest_text("", "1")}}, "manifest.json is missing required fields (id, name, version, main)"},
      {"id .", {{"manifest.json", manifest_text(".", "1")}, {"index.js", ""}}, "Invalid plugin id"},
      {"id ..", {{"manifest.json", manifest_text("..", "1")}, {"index.js", ""}}, "Invalid plugin id"},
      {"id a/b", {{"manifest.json", manifest_text("a/b", "1")}, {"index.js", ""}}, "Invalid plugin id"},
      {"id a\\b", {{"manifest.json", manifest_text("a\\b", "1")}, {"index.js", ""}}, "Invalid plugin id"},
      {"id drive", {{"manifest.json", manifest_text("C:", "1")}, {"index.js", ""}}, "Invalid plugin id"},
      {"main a folder", {{"manifest.json", manifest_text("a", "1", "lib")}, {"lib/x.js", ""}},
       "Invalid plugin main entry: lib"},
      {"main climbs", {{"manifest.json", manifest_text("a", "1", "../x")}, {"index.js", ""}},
       "Invalid plugin main entry: ../x"},
      {"main absolute", {{"manifest.json", manifest_text("a", "1", "/etc/hostname")}, {"index.js", ""}},
       "Invalid plugin main entry: /etc/hostname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh home for each case, so that leftovers of one cannot hide or cause a failure in the
    // next.
    PluginFixture f;
    EXPECT_EQ(f.install(f.package(c.files)), failure(c.error));
    f.expect_nothing_installed();
  }

  PluginFixture f;
  const auto bad_json = f.install(f.package({{"manifest.json", "{\"id\": "}}));
  EXPECT_EQ(bad_json["success"], false);
  // Only the start is compared, since the rest is the parser's own wording.
  EXPECT_TRUE(bad_json["error"].get<std::string>().starts_with("Invalid manifest.json: ")) << bad_json;
  EXPECT_EQ(f.install(f.home.write("empty.tmplugin", "")), failure("Empty plugin file"));
  EXPECT_EQ(f.install(f.home.write("junk.tmplugin", std::string(4096, 'j'))),
            failure("Invalid plugin archive: Not a zip archive"));
  // The record that ends a zip without a comment is 22 bytes long, so cutting 30 bytes removes it
  // entirely while the start of the file still looks like a zip.
  const std::string whole = *read_file(f.plugin_package("cut", "1"));
  const auto truncated = f.install_bytes(whole.substr(0, whole.size() - 30));
  EXPECT_TRUE(truncated["error"].get<std::string>().starts_with("Invalid plugin archive: ")) << truncated;
  f.expect_nothing_installed();
}

TEST(PluginsInstall, IdsThatNameAFolderArePlainFolderNames) {
  PluginFixture f;
  // Three dots are an ordinary folder name, unlike "." and "..", which are refused. The last id is
  // UTF-8 text outside ASCII.
  for (const std::string& id : {std::string("..."), std::string("with space"), std::string("\xc3\xa9t\xc3\xa9")}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.install(f.plugin_package(id, "1.0.0"))["success"], true);
    EXPECT_TRUE(fs::is_regular_file(f.plugins() / id / "index.js"));
  }
  // The id rule has no length limit; the file system has one.
  EXPECT_EQ(f.install(f.plugin_package(std::string(300, 'p'), "1.0.0")),
            failure("replace plugin folder: File name too long (os error 36)"));
  // The three ids of the loop remain; the failed 300-character one adds no entry and leaves no
  // staging folder behind.
  EXPECT_EQ(f.list().size(), 3u);
  EXPECT_FALSE(fs::exists(f.app() / ".plugins-staging"));
}

TEST(PluginsInstall, FromBufferChecksTheNameAndDecodesStrictly) {
  PluginFixture f;
  const std::string bytes = *read_file(f.plugin_package("buf", "1.0.0"));
  // The bytes are a valid package, so it is the name alone that is refused. The next two calls
  // show that the extension is matched without regard to case, and that no name is needed at all.
  EXPECT_EQ(f.install_bytes(bytes, "x.zip"), failure("File must have .tmplugin extension"));
  EXPECT_EQ(f.install_bytes(bytes, "Dropped.TMPLUGIN")["success"], true);
  EXPECT_EQ(f.install_bytes(bytes)["alreadyUpToDate"], true);
  // Empty text decodes to zero bytes without a decoding error, so the answer is the one for an
  // empty file.
  EXPECT_EQ(f.install_bytes(""), failure("Empty plugin file"));

  // 100 bytes leave a remainder of 1 when divided by 3, so the text is 136 characters long and
  // ends in two padding signs. Dropping its last character therefore gives incomplete padding,
  // while the other cases hold a line break, no padding, and a leading space.
  const std::string b64 = tesmoro::bridge::base64_encode(bytes.substr(0, 100));
  const json decode_error = failure("decode plugin bytes: not canonical standard base64 (padded, no whitespace)");
  for (const std::string& text : {b64.substr(0, 40) + "\n" + b64.substr(40), b64.substr(0, b64.size() - 1),
                                  std::string("QQ"), std::string(" QUJD")}) {
    SCOPED_TRACE(text);
    // Called directly because install_bytes would encode the text again and so turn it into valid
    // base64.
    EXPECT_EQ(f.h.call("plugins_install_from_buffer", {{"args", {{"dataB64", text}}}})["ok"], decode_error);
  }
  // A missing argument rejects the command itself, so the text is under "err" and not in a failure
  // object under "ok".
  EXPECT_EQ(f.h.call("plugins_install_from_buffer", {{"args", {{"fileName", "a.tmplugin"}}}})["err"],
            "invalid args `args` for command `plugins_install_from_buffer`: missing field `dataB64`");
  EXPECT_EQ(f.h.call("plugins_install", json::object())["err"],
            "invalid args `filePath` for command `plugins_install`: command plugins_install missing required key "
            "filePath");
}

TEST(PluginsInstall, FromPathReadsOnlyRegularPackageFiles) {
  PluginFixture f;
  const auto pkg = f.plugin_package("path", "1.0.0");
  // The name has the right extension, so only the missing file can cause this answer.
  EXPECT_EQ(f.install(f.home.path() / "nowhere.tmplugin"), failure("File not found"));
  EXPECT_EQ(f.install(f.home.write("notes.txt", "x")), failure("File must have .tmplugin extension"));
  const auto upper = f.home.path() / "PATH.TMPLUGIN";
  fs::copy_file(pkg, upper);
  EXPECT_EQ(f.install(upper)["success"], true);

  // A pipe, also behind a link, would hold the window until someone writes to it.
  const auto fifo = f.home.path() / "pipe.tmplugin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(f.install(fifo), failure("read file: not a regular file"));
  fs::create_symlink(fifo, f.home.path() / "link.tmplugin");
  EXPECT_EQ(f.install(f.home.path() / "link.tmplugin"), failure("read file: not a regular file"));
  // This device never reports an end of file, so reading it to the end would not finish. As with
  // the pipe, the kind is judged by what the link points to.
  fs::create_symlink("/dev/zero", f.home.path() / "device.tmplugin");
  EXPECT_EQ(f.install(f.home.path() / "device.tmplugin"), failure("read file: not a regular file"));
}

TEST(PluginsInstall, FolderInstallsCopyThePluginFolderOrItsOnlyPluginSubFolder) {
  PluginFixture f;
  const auto direct = f.folder({{"manifest.json", manifest_text("dir", "1.0.0")}, {"index.js", "d"},
                                {"lib/deep/x.js", "x"}});
  EXPECT_EQ(f.install(direct)["success"], true);
  EXPECT_EQ(read_file(f.plugins() / "dir/lib/deep/x.js"), "x");

  // A linked file is copied as its content.
  const auto outside = f.home.write("outside.js", "shared");
  // The manifest is one level down and notes.txt lies beside its folder; a loose file does not
  // stop the single plugin sub-folder from being found.
  const auto nested = f.folder({{"only/manifest.json", manifest_text("nested", "1.0.0")}, {"only/index.js", "n"},
                                {"notes.txt", ""}});
  fs::create_symlink(outside, nested / "only/linked.js");
  EXPECT_EQ(f.install(nested)["success"], true);
  // Needed beside the content check, because reading through a link would give the same text.
  EXPECT_FALSE(fs::is_symlink(f.plugins() / "nested/linked.js"));
  EXPECT_EQ(read_file(f.plugins() / "nested/linked.js"), "shared");

  // Two candidates are ambiguous, so neither is chosen and the answer is the one for a missing
  // manifest.
  const auto two = f.folder({{"a/manifest.json", manifest_text("a", "1")}, {"b/manifest.json", manifest_text("b", "1")}});
  EXPECT_EQ(f.install(two), failure("Missing manifest.json in plugin folder"));
  // A folder install answers without the parser's detail that an archive install adds after a
  // colon.
  EXPECT_EQ(f.install(f.folder({{"manifest.json", "{oops"}})), failure("Invalid manifest.json"));
}

TEST(PluginsInstall, FolderCopiesRefuseLinkLoopsAndPipes) {
  PluginFixture f;
  const auto looped = f.folder({{"manifest.json", manifest_text("loop", "1.0.0")}, {"index.js", ""}});
  // The link points to the folder that holds it, so again/again/... keeps resolving until the
  // system's limit on links in one path is reached, which is error 40 on Linux.
  fs::create_directory_symlink(looped, looped / "again");
  EXPECT_EQ(f.install(looped), failure("copy plugin: Too many levels of symbolic links (os error 40)"));
  f.expect_nothing_installed();

  const auto piped = f.folder({{"manifest.json", manifest_text("pipe", "1.0.0")}, {"index.js", ""}});
  // Opening a pipe to copy it would wait for a writer, so the copy has to refuse it by its kind.
  // The error names the entry relative to the plugin folder.
  ASSERT_EQ(mkfifo((piped / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(f.install(piped), failure("copy plugin: fifo is not a regular file"));
  f.expect_nothing_installed();
}

}  // namespace
