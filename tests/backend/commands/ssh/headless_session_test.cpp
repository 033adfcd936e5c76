// The session commands end to end through tesmoro-headless against the real sshd.

#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

namespace tesmoro::testing {
namespace {

using nlohmann::json;

TEST(SshHeadless, ConnectExecDisconnectAndReadingErrors) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string());
  json args = {{"sessionId", "s1"},   {"host", "127.0.0.1"}, {"port", sshd.port()},
               {"username", sshd.user()}, {"authType", "key"}, {"privateKeyPath", key.string()}};
  EXPECT_EQ(app.call("ssh_connect", {{"args", args}})["ok"], json({{"ok", true}}));
  EXPECT_EQ(app.call("ssh_exec", {{"args", {{"sessionId", "s1"}, {"command", "echo hi; exit 3"}}}})["ok"],
            json::parse(R"({"stdout":"hi\n","stderr":"","code":3})"));
  // An explicit time-out is honoured.
  EXPECT_EQ(app.call("ssh_exec", {{"args", json::array({"s1", "sleep 5", 200})}})["ok"],
            json({{"error", "Command timed out after 0 seconds"}}));
  EXPECT_EQ(app.call("ssh_disconnect", {{"sessionId", "s1"}})["ok"], true);
  EXPECT_EQ(app.call("ssh_disconnect", {{"sessionId", "s1"}})["ok"], true);
  EXPECT_EQ(app.call("ssh_exec", {{"args", {{"sessionId", "s1"}, {"command", "true"}}}})["ok"],
            json({{"error", "Not connected"}}));

  EXPECT_EQ(app.call("ssh_connect", json::object())["err"],
            "invalid args `args` for command `ssh_connect`: command ssh_connect missing required key args");
  EXPECT_EQ(app.call("ssh_connect", {{"args", json::array({"a", "b", 22})}})["err"],
            "invalid args `args` for command `ssh_connect`: invalid length 3, expected struct ConnectArgs with 10 "
            "elements");
  EXPECT_EQ(app.call("ssh_exec", {{"args", json::array({"a", "b"})}})["err"],
            "invalid args `args` for command `ssh_exec`: invalid length 2, expected struct ExecArgs with 3 elements");
  EXPECT_EQ(app.call("ssh_disconnect", json::object())["err"],
            "invalid args `sessionId` for command `ssh_disconnect`: command ssh_disconnect missing required key "
            "sessionId");
  json failed = app.call("ssh_connect", {{"args", {{"sessionId", "s2"}, {"host", "127.0.0.1"}, {"port", sshd.port()},
                                                   {"username", sshd.user()}, {"authType", "password"}}}})["ok"];
  EXPECT_EQ(failed, json({{"error", "Authentication failed"}}));
}

}  // namespace
}  // namespace tesmoro::testing

namespace tesmoro::testing {
namespace {

// Collects channel text until `needle` shows up.
bool wait_channel_text(Headless& app, int channel, const std::string& needle, std::string& text) {
  while (text.find(needle) == std::string::npos) {
    auto m = app.wait_message("ch", std::chrono::seconds(20));
    if (!m) return false;
    if ((*m)["id"] == channel) text += (*m)["msg"].get<std::string>();
  }
  return true;
}

TEST(SshHeadless, RemoteAndLocalShellsStreamThroughTheHost) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string(), {{"SHELL", "/bin/sh"}});
  json remote = {{"sessionId", "r"},       {"host", "127.0.0.1"}, {"port", sshd.port()},
                 {"username", sshd.user()}, {"authType", "key"},  {"privateKeyPath", key.string()}};
  ASSERT_EQ(app.call("ssh_connect", {{"args", remote}})["ok"], json({{"ok", true}}));
  ASSERT_EQ(app.call("ssh_connect", {{"args", {{"sessionId", "l"}, {"host", ""}, {"username", ""}, {"authType", "local"}}}})["ok"],
            json({{"ok", true}}));

  EXPECT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", "r"}}}, {"onData", "nope"}})["err"],
            "invalid channel value `nope`, expected a string in the `__CHANNEL__:ID` format");
  for (auto [session, channel] : {std::pair{"r", 7}, std::pair{"l", 8}}) {
    SCOPED_TRACE(session);
    json shell = {{"sessionId", session}, {"cols", 100}, {"rows", 30}, {"agentForwarding", true}};
    ASSERT_EQ(app.call("ssh_shell", {{"args", shell}, {"onData", "__CHANNEL__:" + std::to_string(channel)}})["ok"],
              json({{"ok", true}}));
    EXPECT_EQ(app.call("ssh_input", {{"args", {{"sessionId", session}, {"data", "printf '\\033]7;file:///opt/w\\007'; stty size; echo X$((1+1))\n"}}}})["ok"],
              nullptr);
    std::string text;
    ASSERT_TRUE(wait_channel_text(app, channel, "X2", text)) << text;
    EXPECT_NE(text.find("30 100"), std::string::npos);
    EXPECT_EQ(app.call("ssh_get_cwd", {{"sessionId", session}})["ok"], "/opt/w");
    EXPECT_EQ(app.call("ssh_resize", {{"args", json::array({session, 90, 20, nullptr, nullptr})}})["ok"], nullptr);
    EXPECT_EQ(app.call("ssh_dispose_shell", {{"sessionId", session}})["ok"], true);
    auto event = app.wait_message("ev", std::chrono::seconds(20));
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["name"], "ssh:shellClosed");
    EXPECT_EQ((*event)["payload"], session);
  }
  EXPECT_EQ(app.call("ssh_input", {{"args", {{"sessionId", "gone"}, {"data", "x"}}}})["ok"], nullptr);
  EXPECT_EQ(app.call("ssh_get_cwd", {{"sessionId", "gone"}})["ok"], nullptr);
  EXPECT_EQ(app.call("ssh_resize", {{"args", {{"sessionId", "r"}, {"cols", 70000}, {"rows", 1}}}})["err"],
            "invalid args `args` for command `ssh_resize`: invalid value: integer `70000`, expected u16");
}

}  // namespace
}  // namespace tesmoro::testing
