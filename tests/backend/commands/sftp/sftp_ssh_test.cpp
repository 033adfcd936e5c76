#include <pwd.h>
#include <unistd.h>
// The SFTP commands end to end through tesmoro-headless against a real sshd on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const json kOk = {{"ok", true}};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One sshd for the suite; each test has its own HOME, key and headless process.
class SftpOverSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new SshdFixture(SshdFixture::Options{}); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }

  SftpOverSsh() : key_(sshd_->make_user_key(home_.path() / ".ssh", "ed25519")), h_(home_.path().string()) {
    // Remote paths live in a folder of the login user's own (a throwaway user when the tests run as root).
    if (passwd* pw = getpwnam(sshd_->user().c_str()); pw && pw->pw_uid != geteuid()) {
      EXPECT_EQ(chown(remote_.path().c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
  }

  json login(const std::string& id) const {
    return {{"sessionId", id}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"username", sshd_->user()},
            {"authType", "key"}, {"privateKeyPath", key_.string()}};
  }
  json ok(const json& reply) const { return reply.value("ok", json(reply)); }
  json call(const std::string& cmd, const json& payload) { return ok(h_.call(cmd, payload, std::chrono::seconds(60))); }
  // A local path (the headless host's side).
  std::string dir(const std::string& rel = "") const { return (home_.path() / rel).string(); }
  // A path the login user may write on the server's side.
  std::string rdir(const std::string& rel = "") const { return (remote_.path() / rel).string(); }

  static SshdFixture* sshd_;
  TempHome home_;
  TempHome remote_;
  fs::path key_;
  Headless h_;
};

SshdFixture* SftpOverSsh::sshd_ = nullptr;

TEST_F(SftpOverSsh, AnOwnConnectionServesEveryFileCommandAndDisconnectsWithReason11) {
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const std::string d = rdir("work");
  EXPECT_EQ(call("sftp_mkdir", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/b"}}}}), kOk);
  EXPECT_EQ(call("sftp_write_file", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/t.txt"}, {"content", "hi"}}}}),
            kOk);
  EXPECT_EQ(call("sftp_read_file", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/t.txt"}}}}),
            (json{{"content", "hi"}}));
  EXPECT_EQ(call("sftp_write_file_base64", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/b.bin"}, {"base64", "AAEC"}}}}),
            kOk);
  EXPECT_EQ(call("sftp_read_file_base64", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/b.bin"}}}}),
            (json{{"base64", "AAEC"}, {"size", 3}}));
  EXPECT_EQ(call("sftp_create_file", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/empty"}}}}), kOk);
  EXPECT_EQ(call("sftp_move", {{"args", {{"sessionId", "s"}, {"sourcePath", d + "/a/empty"},
                                         {"destinationPath", d + "/a/moved"}}}}),
            kOk);
  json listing = call("sftp_list", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a"}}}});
  ASSERT_TRUE(listing.contains("files")) << listing;
  EXPECT_EQ(listing["files"].size(), 4u);
  const std::string big(3 * 1048576 + 5, 'z');
  std::ofstream(dir("big.src"), std::ios::binary) << big;
  EXPECT_EQ(call("sftp_upload", {{"args", {{"sessionId", "s"}, {"localPath", dir("big.src")},
                                           {"remotePath", d + "/a/big"}, {"transferId", "u"}}}}),
            kOk);
  EXPECT_EQ(call("sftp_download", {{"args", {{"sessionId", "s"}, {"remotePath", d + "/a/big"},
                                             {"localPath", dir("big.back")}, {"transferId", "d"}}}}),
            kOk);
  EXPECT_EQ(slurp(dir("big.back")), big);
  std::vector<json> finals;
  while (auto ev = h_.wait_message("ev", std::chrono::milliseconds(200)))
    if ((*ev)["payload"].value("done", false)) finals.push_back((*ev)["payload"]);
  ASSERT_EQ(finals.size(), 2u);
  EXPECT_EQ(finals[0]["transferred"], big.size());
  EXPECT_EQ(finals[1]["transferred"], big.size());
  EXPECT_EQ(call("sftp_delete", {{"args", {{"sessionId", "s"}, {"remotePath", d}, {"isDir", true}}}}), kOk);
  EXPECT_FALSE(fs::exists(d));
  const std::size_t log_at = sshd_->log_size();
  EXPECT_EQ(call("sftp_disconnect", {{"sessionId", "s"}}), json(true));
  EXPECT_TRUE(sshd_->wait_log("Received disconnect", log_at, std::chrono::seconds(10))) << sshd_->log_since(log_at);
  EXPECT_NE(sshd_->log_since(log_at).find(":11:"), std::string::npos) << sshd_->log_since(log_at);
  EXPECT_EQ(call("sftp_list", {{"args", {{"sessionId", "s"}}}}), (json{{"error", "SFTP not connected"}}));
}

TEST_F(SftpOverSsh, APathWithANulFailsOnlyItsCallAndTheSessionServesOn) {
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const std::string keep = rdir("keep.txt");
  ASSERT_EQ(call("sftp_write_file", {{"args", {{"sessionId", "s"}, {"remotePath", keep}, {"content", "kept"}}}}), kOk);
  // OpenSSH's server ends the session on a NUL in a path: sent as is, this would fail every later call.
  const json refused = {{"error", "Path contains a NUL character"}};
  EXPECT_EQ(call("sftp_write_file", {{"args", {{"sessionId", "s"}, {"remotePath", keep + std::string("\0.bak", 5)},
                                                {"content", "new"}}}}),
            refused);
  EXPECT_EQ(call("sftp_delete", {{"args", {{"sessionId", "s"}, {"remotePath", keep + std::string("\0/x", 3)},
                                            {"isDir", false}}}}),
            refused);
  EXPECT_EQ(call("sftp_read_file", {{"args", {{"sessionId", "s"}, {"remotePath", keep}}}}), (json{{"content", "kept"}}));
  json listing = call("sftp_list", {{"args", {{"sessionId", "s"}, {"remotePath", rdir()}}}});
  ASSERT_TRUE(listing.contains("files")) << listing;
  EXPECT_EQ(listing["files"].size(), 1u) << listing;
}

TEST_F(SftpOverSsh, DisconnectDuringALargeDownloadAnswersBothCalls) {
  // The download's channel is freed while the server still streams into it: what arrives before the server's
  // CLOSE must find no callback of the task that is gone.
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const std::string remote = rdir("large.bin");
  std::ofstream(remote).close();
  fs::resize_file(remote, 200ull << 20);  // sparse: served at full speed, nothing stored
  const int download = h_.send_call("sftp_download", {{"args", {{"sessionId", "s"}, {"remotePath", remote},
                                                                {"localPath", dir("large.back")}, {"transferId", "d"}}}});
  for (;;) {
    auto ev = h_.wait_message("ev", std::chrono::seconds(60));
    ASSERT_TRUE(ev) << "no progress";
    if ((*ev)["payload"].value("transferred", 0ull) > 0) break;
  }
  const int disconnect = h_.send_call("sftp_disconnect", {{"sessionId", "s"}});
  EXPECT_EQ(ok(h_.wait_reply(disconnect, std::chrono::seconds(60))), json(true));
  const json downloaded = ok(h_.wait_reply(download, std::chrono::seconds(60)));
  EXPECT_TRUE(downloaded == kOk || downloaded.contains("error")) << downloaded;
  EXPECT_EQ(call("sftp_list", {{"args", {{"sessionId", "s"}}}}), (json{{"error", "SFTP not connected"}}));
  EXPECT_EQ(h_.finish(), 0);
}

// The temporaries of uploads in a folder.
std::vector<std::string> upload_temps(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tesmoro-upload-") != std::string::npos) out.push_back(e.path().string());
  return out;
}

TEST_F(SftpOverSsh, AnUploadCutByTheServersEndLeavesTheOldFileAndARetryReplacesIt) {
  const std::string old_bytes = std::string(1 << 20, 'o');
  const std::string target = rdir("target.bin");
  std::ofstream(target, std::ios::binary) << old_bytes;
  passwd* pw = getpwnam(sshd_->user().c_str());
  ASSERT_TRUE(pw);
  ASSERT_EQ(chown(target.c_str(), pw->pw_uid, pw->pw_gid), 0);
  fs::permissions(target, fs::perms(0640));
  {
    std::ofstream big(dir("new.bin"), std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int mib = 0; mib < 120; ++mib) {
      std::fill(block.begin(), block.end(), static_cast<char>('a' + mib % 26));
      big << block;
    }
  }
  const json upload = {{"args", {{"sessionId", "s"}, {"localPath", dir("new.bin")}, {"remotePath", target}}}};
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const int cut = h_.send_call("sftp_upload", upload);
  // 20 MB into the upload the session's server process (internal-sftp runs in it) is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto temps = upload_temps(remote_.path());
    std::error_code ec;
    if (!temps.empty() && fs::file_size(temps[0], ec) >= 20u << 20 && !ec) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the upload never reached 20 MB";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(sshd_->kill_connections(), 0u);
  const json failed = ok(h_.wait_reply(cut, std::chrono::seconds(60)));
  ASSERT_TRUE(failed.contains("error")) << failed;
  EXPECT_EQ(slurp(target), old_bytes);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  // Reconnect and retry: the new content in place with the old mode, and no temporary left.
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  ASSERT_EQ(call("sftp_upload", upload), kOk);
  EXPECT_EQ(fs::file_size(target), 120u << 20);
  EXPECT_EQ(slurp(target).substr((119u << 20), 4), std::string(4, static_cast<char>('a' + 119 % 26)));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(upload_temps(remote_.path()), std::vector<std::string>{});
  EXPECT_EQ(h_.finish(), 0);
}

TEST_F(SftpOverSsh, ReconnectingAnIdReplacesTheEntryWithoutADisconnectMessage) {
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const std::size_t log_at = sshd_->log_size();
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  // The server sees the old connection end (a close or, with answers still unread, a reset), never a goodbye.
  EXPECT_TRUE(sshd_->wait_log("Close session", log_at, std::chrono::seconds(10))) << sshd_->log_since(log_at);
  EXPECT_EQ(sshd_->log_since(log_at).find("Received disconnect"), std::string::npos) << sshd_->log_since(log_at);
  EXPECT_TRUE(call("sftp_list", {{"args", {{"sessionId", "s"}, {"remotePath", rdir()}}}}).contains("files"));
}

TEST_F(SftpOverSsh, DetachingASessionOnItsOwnConnectionClosesItLikeADisconnect) {
  ASSERT_EQ(call("sftp_connect", {{"args", login("s")}}), kOk);
  const std::size_t log_at = sshd_->log_size();
  EXPECT_EQ(call("sftp_detach", {{"sessionId", "s"}}), kOk);
  EXPECT_TRUE(sshd_->wait_log("Received disconnect", log_at, std::chrono::seconds(10))) << sshd_->log_since(log_at);
  EXPECT_NE(sshd_->log_since(log_at).find(":11:"), std::string::npos) << sshd_->log_since(log_at);
  EXPECT_EQ(call("sftp_list", {{"args", {{"sessionId", "s"}}}}), (json{{"error", "SFTP not connected"}}));
  EXPECT_EQ(call("sftp_detach", {{"sessionId", "s"}}), kOk);
}

TEST_F(SftpOverSsh, ConnectFailuresLeaveTheTableAsItWas) {
  json bad = login("s");
  bad["authType"] = "Local";  // not the local host: a real (failing) connection attempt
  bad["host"] = "";
  EXPECT_TRUE(call("sftp_connect", {{"args", bad}}).contains("error"));
  json wrong_key = login("s");
  wrong_key["privateKeyPath"] = dir(".ssh/nope");
  EXPECT_TRUE(call("sftp_connect", {{"args", wrong_key}}).contains("error"));
  EXPECT_EQ(call("sftp_list", {{"args", {{"sessionId", "s"}}}}), (json{{"error", "SFTP not connected"}}));
}

TEST_F(SftpOverSsh, APermissionRefusalNamesTheRequestedPath) {
  // Refused to the login user whether that is the tests' own user or, under root, the throwaway one.
  fs::permissions(home_.path(), fs::perms(0755));
  std::ofstream(dir("secret")) << "s";
  fs::permissions(dir("secret"), fs::perms::none);
  ASSERT_EQ(call("sftp_connect", {{"args", login("p")}}), kOk);
  EXPECT_EQ(call("sftp_read_file", {{"args", {{"sessionId", "p"}, {"remotePath", dir("secret")}}}}),
            (json{{"error", "Permission denied: " + dir("secret")}}));
  EXPECT_EQ(call("sftp_read_file_base64", {{"args", {{"sessionId", "p"}, {"remotePath", dir("secret")}}}}),
            (json{{"error", "Permission denied: Permission denied"}}));
  EXPECT_EQ(call("sftp_write_file", {{"args", {{"sessionId", "p"}, {"remotePath", dir("secret")}, {"content", "x"}}}}),
            (json{{"error", "Permission denied: Permission denied"}}));
}

TEST_F(SftpOverSsh, AttachSharesTheTerminalsConnectionAndDetachLeavesIt) {
  json ssh = login("t");
  ssh["keepaliveInterval"] = 10;
  ASSERT_EQ(call("ssh_connect", {{"args", ssh}}), kOk);
  EXPECT_EQ(call("sftp_attach", {{"sessionId", "nope"}}), (json{{"error", "SSH not connected"}}));
  ASSERT_EQ(call("sftp_attach", {{"sessionId", "t"}}), kOk);
  EXPECT_TRUE(call("sftp_list", {{"args", {{"sessionId", "t"}, {"remotePath", rdir()}}}}).contains("files"));
  json exec = call("plugins_exec_via_sftp", {{"args", {{"sftpSessionId", "t"}, {"command", "echo attached"}}}});
  EXPECT_EQ(exec, (json{{"code", 0}, {"stderr", ""}, {"stdout", "attached\n"}}));
  EXPECT_EQ(call("sftp_detach", {{"sessionId", "t"}}), kOk);
  EXPECT_EQ(call("sftp_detach", {{"sessionId", "t"}}), kOk);
  // The terminal's connection goes on: commands still run on it, also through the plugin command.
  EXPECT_EQ(call("ssh_exec", {{"args", {{"sessionId", "t"}, {"command", "echo still"}}}})["stdout"], "still\n");
  EXPECT_EQ(call("plugins_exec_via_sftp", {{"args", {{"sftpSessionId", "t"}, {"command", "echo x"}}}})["stdout"], "x\n");
  EXPECT_EQ(call("sftp_list", {{"args", {{"sessionId", "t"}}}}), (json{{"error", "SFTP not connected"}}));
  ASSERT_EQ(call("sftp_attach", {{"sessionId", "t"}}), kOk);
  EXPECT_EQ(call("sftp_disconnect", {{"sessionId", "t"}}), json(true));
  EXPECT_EQ(call("ssh_exec", {{"args", {{"sessionId", "t"}, {"command", "echo alive"}}}})["stdout"], "alive\n");
  // A local terminal session attaches as the local host.
  json local = {{"sessionId", "l"}, {"host", ""}, {"username", ""}, {"authType", "local"}};
  ASSERT_EQ(call("ssh_connect", {{"args", local}}), kOk);
  EXPECT_EQ(call("sftp_attach", {{"sessionId", "l"}}), kOk);
  EXPECT_TRUE(call("sftp_list", {{"args", {{"sessionId", "l"}, {"remotePath", dir()}}}}).contains("files"));
}

TEST_F(SftpOverSsh, ATransferOnAnAttachedSessionRunsWhileItsShellStreams) {
  ASSERT_EQ(call("ssh_connect", {{"args", login("t")}}), kOk);
  ASSERT_EQ(call("ssh_shell", {{"args", {{"sessionId", "t"}}}, {"onData", "__CHANNEL__:5"}}), kOk);
  std::string text;
  auto wait_text = [&](const std::string& needle) {
    while (text.find(needle) == std::string::npos) {
      auto m = h_.wait_message("ch", std::chrono::seconds(30));
      if (!m) return false;
      if ((*m)["id"] == 5) text += (*m)["msg"].get<std::string>();
    }
    return true;
  };
  EXPECT_EQ(call("ssh_input", {{"args", {{"sessionId", "t"},
                                         {"data", "for i in $(seq 1 3000); do echo line-$i; sleep 0.001; done; "
                                                  "echo STREAM-$((6*7))\n"}}}}),
            nullptr);
  ASSERT_TRUE(wait_text("line-1\r\n")) << text;
  ASSERT_EQ(call("sftp_attach", {{"sessionId", "t"}}), kOk);
  std::string data(16 * 1048576, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
  std::ofstream(dir("data.src"), std::ios::binary) << data;
  EXPECT_EQ(call("sftp_upload", {{"args", {{"sessionId", "t"}, {"localPath", dir("data.src")},
                                           {"remotePath", rdir("data.remote")}}}}),
            kOk);
  EXPECT_EQ(call("sftp_download", {{"args", {{"sessionId", "t"}, {"remotePath", rdir("data.remote")},
                                             {"localPath", dir("data.back")}}}}),
            kOk);
  EXPECT_EQ(slurp(dir("data.back")), data);
  ASSERT_TRUE(wait_text("STREAM-42")) << text.substr(text.size() > 400 ? text.size() - 400 : 0);
  // Every line of the stream arrived, in order.
  std::size_t at = 0;
  for (int i = 1; i <= 3000; ++i) {
    at = text.find("line-" + std::to_string(i) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_EQ(call("ssh_dispose_shell", {{"sessionId", "t"}}), true);
}

TEST_F(SftpOverSsh, PluginCommandsRunOnTheSessionsConnectionOrLocally) {
  ASSERT_EQ(call("sftp_connect", {{"args", login("own")}}), kOk);
  EXPECT_EQ(call("plugins_exec_via_sftp", {{"args", {{"sftpSessionId", "own"}, {"command", "echo own; exit 3"}}}}),
            (json{{"code", 3}, {"stderr", ""}, {"stdout", "own\n"}}));
  json local = {{"sessionId", "loc"}, {"host", ""}, {"username", ""}, {"authType", "local"}};
  ASSERT_EQ(call("sftp_connect", {{"args", local}}), kOk);
  EXPECT_EQ(call("plugins_exec_via_sftp", {{"args", {{"sftpSessionId", "loc"}, {"command", "echo hi"}}}})["stdout"],
            "hi\n");
  EXPECT_EQ(call("plugins_exec_via_sftp", {{"args", {{"sftpSessionId", "none"}, {"command", "echo"}}}}),
            (json{{"error", "SFTP session not found"}}));
  EXPECT_EQ(call("plugins_exec_via_sftp",
                 {{"args", {{"sftpSessionId", "own"}, {"command", "sleep 5"}, {"timeoutMs", 1000}}}}),
            (json{{"error", "Command timed out after 1 seconds"}}));
  EXPECT_EQ(call("plugins_exec_via_sftp",
                 {{"args", {{"sftpSessionId", "loc"}, {"command", "sleep 5"}, {"timeoutMs", 500}}}}),
            (json{{"error", "Command timed out after 0 seconds"}}));
}

}  // namespace
