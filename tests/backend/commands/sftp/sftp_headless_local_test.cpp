// The SFTP commands end to end through tesmoro-headless for the built-in local host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

// The steps run in order on one session and one folder, each building on the files and the session
// state left by those before it.
TEST(SftpHeadlessLocal, ALocalSessionWorksOnTheDiskUntilDisconnected) {
  TempHome home;
  Headless h(home.path().string());
  const std::string dir = home.path().string();
  // A reply without an "ok" key yields null here, so a command that answers with "err" fails the
  // comparison instead of throwing.
  auto ok = [](const json& reply) { return reply.value("ok", json()); };
  json connect = {{"args", {{"sessionId", "s1"}, {"host", ""}, {"username", ""}, {"authType", "local"}}}};
  EXPECT_EQ(ok(h.call("sftp_connect", connect)), (json{{"ok", true}}));
  EXPECT_EQ(ok(h.call("sftp_write_file", {{"args", {{"sessionId", "s1"}, {"remotePath", dir + "/a.txt"},
                                                     {"content", "hello"}}}})),
            (json{{"ok", true}}));
  // Listing comes before the download, which would add b.txt to the same folder and so a second
  // entry. Size 5 is the length of "hello".
  EXPECT_EQ(ok(h.call("sftp_list", {{"args", {{"sessionId", "s1"}, {"remotePath", dir}}}})),
            (json{{"files", {{{"name", "a.txt"}, {"size", 5}, {"type", "-"}}}}}));
  // The arguments may also come as an array in field order, here session id and then path. The
  // read after the detach passes the same two as an object.
  EXPECT_EQ(ok(h.call("sftp_read_file", {{"args", json::array({"s1", dir + "/a.txt"})}})),
            (json{{"content", "hello"}}));
  EXPECT_EQ(ok(h.call("sftp_download", {{"args", {{"sessionId", "s1"}, {"remotePath", dir + "/a.txt"},
                                                   {"localPath", dir + "/b.txt"}, {"transferId", "t"}}}})),
            (json{{"ok", true}}));
  auto ev = h.wait_message("ev", std::chrono::seconds(5));
  // Asserted, not merely expected, because the next lines dereference the result.
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["name"], "sftp:progress");
  EXPECT_EQ((*ev)["payload"]["done"], true);
  // The session id stands at the top level here, not inside "args". Once detached, the session is
  // gone for the read that follows, whose failure still arrives under "ok" as an "error" object.
  EXPECT_EQ(ok(h.call("sftp_detach", {{"sessionId", "s1"}})), (json{{"ok", true}}));
  EXPECT_EQ(ok(h.call("sftp_read_file", {{"args", {{"sessionId", "s1"}, {"remotePath", dir + "/a.txt"}}}})),
            (json{{"error", "SFTP not connected"}}));
  // Disconnecting still answers true although the detach has already ended the session.
  EXPECT_EQ(ok(h.call("sftp_disconnect", {{"sessionId", "s1"}})), json(true));
  // Arguments that cannot be parsed are answered under "err", unlike an operation that fails. The
  // exact texts are compared, so a changed field name or argument count shows up here.
  EXPECT_EQ(h.call("sftp_list", {{"args", {{"remotePath", "/"}}}})["err"],
            "invalid args `args` for command `sftp_list`: missing field `sessionId`");
  EXPECT_EQ(h.call("sftp_delete", {{"args", {{"sessionId", "s1"}, {"remotePath", "/x"}}}})["err"],
            "invalid args `args` for command `sftp_delete`: missing field `isDir`");
  EXPECT_EQ(h.call("sftp_connect", {{"args", json::array({"s", "h"})}})["err"],
            "invalid args `args` for command `sftp_connect`: invalid length 2, expected struct SftpConnectArgs "
            "with 8 elements");
  EXPECT_EQ(h.call("sftp_attach", json::object())["err"],
            "invalid args `sessionId` for command `sftp_attach`: command sftp_attach missing required key sessionId");
  EXPECT_EQ(ok(h.call("sftp_attach", {{"sessionId", "nobody"}})), (json{{"error", "SSH not connected"}}));
  EXPECT_EQ(h.finish(), 0);
}

TEST(SftpHeadlessLocal, ADownloadCreatesItsMissingFolderOnlyInsideTheHome) {
  TempHome home;
  TempHome elsewhere;  // in the system's temporary folder, which transfers may use, but outside the home
  Headless h(home.path().string());
  const std::string dir = home.path().string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a download reads it.
  std::ofstream(dir + "/a.txt") << "hello";
  json connect = {{"args", {{"sessionId", "s"}, {"host", ""}, {"username", ""}, {"authType", "local"}}}};
  ASSERT_EQ(h.call("sftp_connect", connect).value("ok", json()), (json{{"ok", true}}));
  auto download = [&](const std::string& local) {
    return h.call("sftp_download", {{"args", {{"sessionId", "s"}, {"remotePath", dir + "/a.txt"},
                                              {"localPath", local}, {"transferId", "t"}}}})
        .value("ok", json());
  };
  // Neither Downloads nor Downloads/new exists yet, so success means that both levels were
  // created.
  EXPECT_EQ(download(dir + "/Downloads/new/a.txt"), (json{{"ok", true}}));
  std::ifstream back(dir + "/Downloads/new/a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "hello");
  const std::string outside = (elsewhere.path() / "missing").string();
  // The refusal must also leave nothing behind, so the folder is checked as well as the reply.
  EXPECT_TRUE(download(outside + "/a.txt").contains("error"));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(h.finish(), 0);
}

}  // namespace
