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
