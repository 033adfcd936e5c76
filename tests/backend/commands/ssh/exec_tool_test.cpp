// ssh_exec_tool end to end through tesmoro-headless against the real sshd: its row reads "args", honours the
// caller's time limit (0 included) and answers every failure inside the reply.

#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

namespace tesmoro::testing {
namespace {

using nlohmann::json;

TEST(SshExecTool, RunsOnTheSessionWithTheCallersTimeLimit) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string());
  json connect = {{"sessionId", "t"},       {"host", "127.0.0.1"}, {"port", sshd.port()},
                  {"username", sshd.user()}, {"authType", "key"},  {"privateKeyPath", key.string()}};
  ASSERT_EQ(app.call("ssh_connect", {{"args", connect}})["ok"], json({{"ok", true}}));
  ASSERT_EQ(app.call("ssh_connect", {{"args", {{"sessionId", "l"}, {"host", ""}, {"username", ""},
                                               {"authType", "local"}}}})["ok"],
            json({{"ok", true}}));

  struct Case {
    const char* what;
    json args;
    json reply;
  };
  const Case cases[] = {
      {"by key", {{"sessionId", "t"}, {"command", "echo hi"}}, {{"stdout", "hi\n"}, {"stderr", ""}, {"code", 0}}},
      {"as an array", json::array({"t", "printf o; printf e >&2; exit 4", 10000}),
       {{"stdout", "o"}, {"stderr", "e"}, {"code", 4}}},
      {"local host", {{"sessionId", "l"}, {"command", "echo local"}},
       {{"stdout", "local\n"}, {"stderr", ""}, {"code", 0}}},
      // A limit under a second reads as 0 seconds; 0 itself is a limit, not "use the default".
      {"zero limit", {{"sessionId", "t"}, {"command", "sleep 5"}, {"timeoutMs", 0}},
       {{"error", "Command timed out after 0 seconds"}}},
      {"short limit", {{"sessionId", "t"}, {"command", "sleep 5"}, {"timeoutMs", 1200}},
       {{"error", "Command timed out after 1 seconds"}}},
      {"unknown session", {{"sessionId", "nope"}, {"command", "true"}}, {{"error", "Not connected"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(app.call("ssh_exec_tool", {{"args", c.args}})["ok"], c.reply) << c.what;

  EXPECT_EQ(app.call("ssh_exec_tool", {{"args", {{"sessionId", "t"}}}})["err"],
            "invalid args `args` for command `ssh_exec_tool`: missing field `command`");
  EXPECT_EQ(app.call("ssh_exec_tool", json::object())["err"],
            "invalid args `args` for command `ssh_exec_tool`: command ssh_exec_tool missing required key args");
}

}  // namespace
}  // namespace tesmoro::testing
