/*
 * Tests listing, switching, reading and uninstalling plugins that are already on disk. Most plugin
 * folders are written by hand, which allows states that an install would refuse, such as a broken
 * manifest or a main entry that is a pipe. The state file is also written directly where a test
 * needs odd content, and its exact text is compared after a command saves it. The commands are
 * linked only through these files, so each test sets up the disk before it calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/plugins/plugin_test_support.h"

using namespace tesmoro::testing;

namespace {

// Builds one entry in the saved layout, without a comma or a final line break, so a test adds the
// outer braces itself.
std::string state_entry(const std::string& id, bool enabled, const std::string& at) {
  return "  \"" + id + "\": {\n    \"enabled\": " + (enabled ? "true" : "false") + ",\n    \"installedAt\": \"" + at +
         "\"\n  }";
}

// Writes a plugin folder by hand, as a user or an older version might have left it.
void put_plugin(const PluginFixture& f, const std::string& folder, const std::map<std::string, std::string>& files) {
  // No install command runs, so there is no state record, and the plugin reads as enabled until a
  // test writes one.
  for (const auto& [name, content] : files)
    f.home.write((f.plugins() / folder / name).lexically_relative(f.home.path()).string(), content);
}

TEST(PluginsList, ListsFoldersWithAReadableManifestUnderTheirManifestId) {
  PluginFixture f;
  // On a fresh home the first listing answers an empty array and also creates the plugins folder,
  // as the next line checks.
  EXPECT_EQ(f.list(), json::array());
  EXPECT_TRUE(fs::is_directory(f.plugins()));
  put_plugin(f, "renamed", {{"manifest.json", R"({"id":"real","name":"R","version":"1","main":"m.js","x":[1]})"},
                            {"m.js", "code"}});
  put_plugin(f, "no-manifest", {{"index.js", ""}});
  put_plugin(f, "broken", {{"manifest.json", "{"}});
  put_plugin(f, "number", {{"manifest.json", "42"}});
  f.home.write((f.plugins() / "file.json").lexically_relative(f.home.path()).string(), "{}");
  fs::create_directories(f.app());
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // listing reads it.
    std::ofstream(f.state_file()) << R"({"real":{"enabled":false,"installedAt":"123"}})";
  }

  json listed = f.list();
  // Only "renamed" and "number" count: the others have no manifest, a manifest that does not
  // parse, or are a plain file instead of a folder.
  ASSERT_EQ(listed.size(), 2u) << listed;
  // Keyed by folder so that the checks do not depend on the order of the listing.
  std::map<std::string, json> by_dir;
  for (const auto& item : listed) by_dir[item["dir"]] = item;
  const json renamed = by_dir[(f.plugins() / "renamed").string()];
  EXPECT_EQ(renamed, (json{{"manifest", json::parse(R"({"id":"real","name":"R","version":"1","main":"m.js","x":[1]})")},
                           {"enabled", false},
                           {"installedAt", "123"},
                           {"dir", (f.plugins() / "renamed").string()}}));
  // Without a state entry: enabled, and installed "now" (nothing is stored).
  const json number = by_dir[(f.plugins() / "number").string()];
  // 42 is valid JSON, so it is listed as it stands; a listed manifest need not be an object or
  // have an id.
  EXPECT_EQ(number["manifest"], 42);
  EXPECT_EQ(number["enabled"], true);
  EXPECT_EQ(number["installedAt"].get<std::string>().find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(*f.state_text(), R"({"real":{"enabled":false,"installedAt":"123"}})");

  // Reading goes by <plugins>/<id>, which is not the folder the manifest lives in.
  EXPECT_EQ(f.read_code("real"), nullptr);
}

TEST(PluginsList, RejectsWhenThePluginsFolderCannotBeMade) {
  PluginFixture f;
  fs::create_directories(f.app());
  // A regular file occupies the path, so the folder cannot be created and the whole command is
  // rejected.
  std::ofstream(f.plugins()) << "not a folder";
  EXPECT_EQ(f.h.call("plugins_list")["err"], "create plugins dir: Not a directory");
}

TEST(PluginsToggle, RecordsAnyValidIdAndRefusesOthers) {
  PluginFixture f;
  EXPECT_EQ(f.toggle("absent", false), (json{{"success", true}}));
  // The time is not known beforehand, so it is read back once. The second toggle is then expected
  // to show the same value, which means that switching keeps the install time.
  const std::string at = json::parse(*f.state_text())["absent"]["installedAt"];
  EXPECT_EQ(*f.state_text(), "{\n" + state_entry("absent", false, at) + "\n}");
  EXPECT_EQ(f.toggle("absent", true), (json{{"success", true}}));
  EXPECT_EQ(*f.state_text(), "{\n" + state_entry("absent", true, at) + "\n}");

  // The last id is given with its length of 3, because without it the text would end at the NUL
  // and become the valid id "a".
  for (const std::string& id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                               std::string("a\\b"), std::string("C:"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.toggle(id, false), failure("Invalid plugin ID"));
    EXPECT_EQ(f.uninstall(id), failure("Invalid plugin ID"));
    EXPECT_EQ(f.read_code(id), nullptr);
  }
  EXPECT_EQ(f.h.call("plugins_toggle", {{"pluginId", "x"}, {"enabled", "yes"}})["err"],
            "invalid args `enabled` for command `plugins_toggle`: invalid type: string \"yes\", expected a boolean");
}

TEST(PluginsState, AnUnreadableFileReadsAsEmptyAndIsKeptAsABackupWhenReplaced) {
  // One bad entry makes the whole file count as unreadable: in the first case "b" is complete and
  // switched off, but "a" lacks its time, so "b" is listed as enabled too.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"missing installedAt", R"({"a":{"enabled":false},"b":{"enabled":false,"installedAt":"1"}})"},
      {"repeated enabled", R"({"b":{"enabled":false,"enabled":true,"installedAt":"1"}})"},
      {"mistyped", R"({"b":{"enabled":"no","installedAt":"1"}})"},
      {"not an object", R"(["b"])"},
      {"not JSON", "{\"b\":"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluginFixture f;
    // Comes before the state file is written, because this creates the app folder and a stream
    // does not create folders.
    put_plugin(f, "b", {{"manifest.json", manifest_text("b", "1")}, {"index.js", "b code"}});
    std::ofstream(f.state_file()) << c.text;
    EXPECT_EQ(f.list()[0]["enabled"], true);  // as if nothing were recorded
    EXPECT_EQ(f.read_code("b"), "b code");
    EXPECT_EQ(f.toggle("c", true)["success"], true);
    const std::string at = json::parse(*f.state_text())["c"]["installedAt"];
    // The save holds only "c"; nothing is rescued from the old text, which survives byte for byte
    // in the backup.
    EXPECT_EQ(*f.state_text(), "{\n" + state_entry("c", true, at) + "\n}");
    EXPECT_EQ(read_file(f.app() / "plugins-state.json.bak"), c.text);
  }

  // Extra members inside an entry are read past and dropped by the next save; no backup is made.
  PluginFixture f;
  fs::create_directories(f.app());
  std::ofstream(f.state_file()) << R"({"b":{"enabled":false,"installedAt":"7","note":{"deep":[1]}}})";
  EXPECT_EQ(f.toggle("b", true)["success"], true);
  // The time "7" carries over from the old entry, unlike in the cases above, because this file was
  // readable.
  EXPECT_EQ(*f.state_text(), "{\n" + state_entry("b", true, "7") + "\n}");
  EXPECT_FALSE(fs::exists(f.app() / "plugins-state.json.bak"));
}

TEST(PluginsReadCode, AnswersTheMainEntryOfAnEnabledPluginInsideItsFolderOnly) {
  PluginFixture f;
  put_plugin(f, "sub", {{"manifest.json", manifest_text("sub", "1", "dist/main.js")}, {"dist/main.js", "sub code"}});
  EXPECT_EQ(f.read_code("sub"), "sub code");
  EXPECT_EQ(f.toggle("sub", false)["success"], true);
  EXPECT_EQ(f.read_code("sub"), nullptr);

  f.home.write("secret.js", "secret");
  put_plugin(f, "climb", {{"manifest.json", manifest_text("climb", "1", "../../../../secret.js")}});
  put_plugin(f, "link", {{"manifest.json", manifest_text("link", "1", "main.js")}});
  // The target exists and can be read, so the null answer comes from its place outside the plugin
  // folder.
  fs::create_symlink(f.home.path() / "secret.js", f.plugins() / "link/main.js");
  // These two bytes are not valid UTF-8, so they cannot be answered as text.
  put_plugin(f, "binary", {{"manifest.json", manifest_text("binary", "1", "main.js")}, {"main.js", "\xff\xfe"}});
  put_plugin(f, "nomain", {{"manifest.json", R"({"id":"nomain","main":""})"}});
  put_plugin(f, "pipe", {{"manifest.json", manifest_text("pipe", "1", "main.js")}});
  // Opening this pipe for reading would block, so a regression here would show as a hanging test.
  ASSERT_EQ(mkfifo((f.plugins() / "pipe/main.js").c_str(), 0600), 0);
  for (const char* id : {"climb", "link", "binary", "nomain", "pipe", "missing"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.read_code(id), nullptr);
  }
  // A link that stays inside the folder is followed.
  put_plugin(f, "inner", {{"manifest.json", manifest_text("inner", "1", "main.js")}, {"real.js", "inner code"}});
  // A relative target is resolved from the folder of the link, giving inner/real.js.
  fs::create_symlink("real.js", f.plugins() / "inner/main.js");
  EXPECT_EQ(f.read_code("inner"), "inner code");
}

TEST(PluginsUninstall, RemovesTheFolderAndItsRecordButNothingALinkPointsTo) {
  PluginFixture f;
  ASSERT_EQ(f.install(f.plugin_package("gone", "1.0.0"))["success"], true);
  ASSERT_EQ(f.install(f.plugin_package("stays", "1.0.0"))["success"], true);
  const auto outside = f.home.write("keep/data.txt", "mine");
  // A removal that followed this link would delete data.txt, which lies outside the plugins
  // folder; only the link itself may go.
  fs::create_directory_symlink(outside.parent_path(), f.plugins() / "gone/linked");
  EXPECT_EQ(f.uninstall("gone"), (json{{"success", true}}));
  EXPECT_FALSE(fs::exists(f.plugins() / "gone"));
  EXPECT_EQ(read_file(outside), "mine");
  const json state = json::parse(*f.state_text());
  EXPECT_FALSE(state.contains("gone"));
  EXPECT_TRUE(state.contains("stays"));
  ASSERT_EQ(f.list().size(), 1u);

  // Not installed: succeeds and drops a leftover record.
  EXPECT_EQ(f.toggle("ghost", false)["success"], true);
  EXPECT_EQ(f.uninstall("ghost"), (json{{"success", true}}));
  EXPECT_FALSE(json::parse(*f.state_text()).contains("ghost"));
}

}  // namespace
