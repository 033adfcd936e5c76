// The process ends cleanly while sessions are live and transferring: their channels are freed before the
// crypto library's exit clean-up runs, not after it (freeing an SFTP channel then crashed in the SSH library).
#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

const json kOk = {{"ok", true}};

TEST(ProcessExit, EndsWithStatus0WhileAShellAndSftpSessionsAreLive) {
  SshdFixture sshd;
  TempHome home;
  const auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string(), {{"SHELL", "/bin/sh"}});
  auto login = [&](const std::string& id) {
    return json{{"sessionId", id}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"username", sshd.user()},
                {"authType", "key"}, {"privateKeyPath", key.string()}};
  };
  ASSERT_EQ(app.call("ssh_connect", {{"args", login("t")}})["ok"], kOk);
  ASSERT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", "t"}}}, {"onData", "__CHANNEL__:4"}})["ok"], kOk);
  app.call("ssh_input", {{"args", {{"sessionId", "t"}, {"data", "echo LIVE-$((20+22))\n"}}}});
  std::string text;
  while (text.find("LIVE-42") == std::string::npos) {
    auto m = app.wait_message("ch", std::chrono::seconds(20));
    ASSERT_TRUE(m) << text;
    if ((*m)["id"] == 4) text += (*m)["msg"].get<std::string>();
  }
  // One SFTP session on the terminal's connection and one on a connection of its own, both used once so their
  // channels are open and answered.
  ASSERT_EQ(app.call("sftp_attach", {{"sessionId", "t"}})["ok"], kOk);
  ASSERT_EQ(app.call("sftp_connect", {{"args", login("f")}})["ok"], kOk);
  for (const char* id : {"t", "f"})
    EXPECT_TRUE(app.call("sftp_list", {{"args", {{"sessionId", id}, {"remotePath", "/"}}}})["ok"].contains("files"))
        << id;
  // Endless downloads on both SFTP sessions keep their channels busy while the process ends.
  for (const char* id : {"t", "f"})
    app.send_call("sftp_download", {{"args", {{"sessionId", id}, {"remotePath", "/dev/zero"},
                                              {"localPath", (home.path() / id).string()}, {"transferId", id}}}});
  ASSERT_TRUE(app.wait_message("ev", std::chrono::seconds(20)));
  // Closing stdin is the headless host's quit; a sanitizer report or a crash shows as another status.
  EXPECT_EQ(app.finish(std::chrono::seconds(30)), 0);
}

}  // namespace
