#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

TEST(UtilCommands, PingVersionAndRefusedNamesThroughTheHeadlessHost) {
  TempHome home;
  Headless h(home.path().string());
  EXPECT_EQ(h.call("ping"), (json{{"t", "reply"}, {"id", 1}, {"ok", "tesmoro-desk v1.1.2"}}));
  EXPECT_EQ(h.call("util_app_version")["ok"], "1.1.2");
  EXPECT_EQ(h.call("Ping")["err"], "Command Ping not found");
  EXPECT_EQ(h.call("util_home_dir")["ok"], home.path().string());
  EXPECT_EQ(h.finish(), 0);
}

TEST(UtilCommands, SshKeysListsPemFilesOnlySortedByteWise) {
  TempHome home;
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n";
  home.write(".ssh/id_ed25519", begin);
  home.write(".ssh/id_ed25519.pub", begin);
  home.write(".ssh/config", begin);
  home.write(".ssh/known_hosts", begin);
  home.write(".ssh/known_hosts.old", begin);
  home.write(".ssh/authorized_keys", begin);
  home.write(".ssh/Work.pem", "-----BEGIN RSA PRIVATE KEY-----\n");
  home.write(".ssh/.hidden_key", begin);
  home.write(".ssh/exactly_ten", "-----BEGIN");          // 10 bytes, no line feed: listed
  home.write(".ssh/nine", "-----BEGI");                  // too short
  home.write(".ssh/leading_space", " " + begin);
  home.write(".ssh/bom", "\xEF\xBB\xBF" + begin);
  home.write(".ssh/not_utf8", "-----BEGIN \xFF\xFE\n");
  home.write(".ssh/later_line", "ssh-ed25519 AAAA\n-----BEGIN X\n");
  home.write(".ssh/sub/inner_key", begin);
  home.write(".ssh/unreadable", begin);
  home.write("elsewhere_key", begin);
  ASSERT_EQ(symlink((home.path() / "elsewhere_key").c_str(), (home.path() / ".ssh/linked_key").c_str()), 0);
  ASSERT_EQ(symlink((home.path() / ".ssh/sub").c_str(), (home.path() / ".ssh/linked_dir").c_str()), 0);
  chmod((home.path() / ".ssh/unreadable").c_str(), 0);
  const bool root = geteuid() == 0;  // root reads a file without permissions

  Headless h(home.path().string());
  json keys = h.call("util_ssh_keys")["ok"];
  const std::string ssh = (home.path() / ".ssh").string() + "/";
  json expected = {ssh + "Work.pem", ssh + "exactly_ten", ssh + "id_ed25519", ssh + "linked_key"};
  if (root) expected.push_back(ssh + "unreadable");
  EXPECT_EQ(keys, expected);
}

TEST(UtilCommands, SshKeysWithoutAKeyFolderIsEmpty) {
  TempHome home;
  Headless h(home.path().string());
  EXPECT_EQ(h.call("util_ssh_keys")["ok"], json::array());
  home.write(".ssh", "a file, not a folder");
  Headless h2(home.path().string());
  EXPECT_EQ(h2.call("util_ssh_keys")["ok"], json::array());
}

TEST(UtilCommands, LocalUsernameFallsBackThroughUserAndUsername) {
  TempHome home;
  struct {
    std::map<std::string, std::optional<std::string>> env;
    const char* expected;
  } cases[] = {
      {{{"USER", " alice "}, {"USERNAME", "bob"}}, " alice "},
      {{{"USER", "caf\xC3\xA9"}}, "caf\xC3\xA9"},
      {{{"USER", "bad\xFF"}, {"USERNAME", "bob"}}, "bob"},
      {{{"USER", std::nullopt}, {"USERNAME", "bob"}}, "bob"},
      {{{"USER", std::nullopt}, {"USERNAME", std::nullopt}}, "user"},
      {{{"USER", "bad\xFF"}, {"USERNAME", "bad\xFE"}}, "user"},
  };
  for (auto& c : cases) {
    Headless h(home.path().string(), c.env);
    EXPECT_EQ(h.call("util_local_username")["ok"], c.expected);
  }
}

}  // namespace
