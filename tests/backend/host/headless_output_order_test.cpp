// The headless host's output written by several threads at once (shells on their own threads, replies on the
// reading thread), partly by the writer and partly by the senders themselves: every line arrives whole, each
// channel's text complete and in order, each shell's end after its last output, the replies in call order.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

TEST(HeadlessOutput, LinesFromManyThreadsArriveWholeInOrderAndEndsAfterTheirOutput) {
  constexpr int kShells = 4, kLines = 12000, kFirstChannel = 40;
  TempHome home;
  Headless app(home.path().string(), {{"SHELL", "/bin/sh"}});
  for (int i = 0; i < kShells; ++i) {
    const std::string session = "l" + std::to_string(i);
    json local = {{"sessionId", session}, {"host", ""}, {"username", ""}, {"authType", "local"}};
    ASSERT_EQ(app.call("ssh_connect", {{"args", local}})["ok"], json({{"ok", true}}));
    ASSERT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", session}}},
                                     {"onData", "__CHANNEL__:" + std::to_string(kFirstChannel + i)}})["ok"],
              json({{"ok", true}}));
  }
  // From here on every line is read raw, so their order is seen as written.
  std::vector<int> ids;
  // Each echo is a write of its own: many small messages, the kind a sender writes itself when stdout is free.
  for (int i = 0; i < kShells; ++i)
    ids.push_back(app.send_call(
        "ssh_input", {{"args", {{"sessionId", "l" + std::to_string(i)},
                                {"data", "i=0; while [ $i -lt " + std::to_string(kLines) +
                                             " ]; do i=$((i+1)); echo n$i-........................; done; exit\n"}}}}));
  // The page stops reading until the pipe is full: lines then wait for the writer, and a sender finds stdout
  // taking nothing; the replies of the calls made meanwhile must still come out in order and whole.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // (Its pages, partly filled, hold somewhat less than its size.)
  const std::size_t full = app.output_pipe_capacity() * 3 / 5;
  while (app.unread_output_bytes() < full && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(app.unread_output_bytes(), full);
  for (int k = 0; k < 50; ++k) ids.push_back(app.send_call("ping", json::object()));

  std::map<int, std::string> text;
  std::map<int, std::size_t> last_output;  // channel -> index of its last message
  std::map<std::string, std::size_t> ended;  // session -> index of its end event
  std::vector<int> replies;
  for (std::size_t index = 0; ended.size() < kShells || replies.size() < ids.size(); ++index) {
    auto raw = app.read_raw_line(std::chrono::seconds(20));
    ASSERT_TRUE(raw) << "stalled with " << ended.size() << " shells ended and " << replies.size() << " replies";
    json line = json::parse(*raw, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << "a broken line: " << *raw;
    if (line["t"] == "ch") {
      const int channel = line["id"];
      ASSERT_FALSE(ended.contains("l" + std::to_string(channel - kFirstChannel))) << "output after the end";
      text[channel] += line["msg"].get<std::string>();
      last_output[channel] = index;
    } else if (line["t"] == "ev" && line["name"] == "ssh:shellClosed") {
      ended[line["payload"]] = index;
    } else if (line["t"] == "reply") {
      replies.push_back(line["id"]);
    }
  }
  EXPECT_EQ(replies, ids);
  // Not tied to a line start: the first line may follow the shell's prompt.
  const std::regex numbered("n([0-9]+)-\\.{24}\r");
  for (int i = 0; i < kShells; ++i) {
    const int channel = kFirstChannel + i;
    SCOPED_TRACE(channel);
    std::vector<int> seen;
    for (std::sregex_iterator it(text[channel].begin(), text[channel].end(), numbered), end; it != end; ++it)
      seen.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kLines));
    for (int n = 0; n < kLines; ++n) ASSERT_EQ(seen[n], n + 1);
    EXPECT_GT(ended["l" + std::to_string(i)], last_output[channel]);
  }
}

// Stdout a regular file: nothing can be written without waiting there, so the writer thread writes every line.
// All of them must be in the file, in call order, once the host has ended at the end of its input.
TEST(HeadlessOutput, IntoAFileEveryLineIsWrittenInOrderBeforeTheHostEnds) {
  constexpr int kCalls = 2000;
  TempHome home;
  const std::string out_path = (home.path() / "out.jsonl").string();
  int in_pipe[2];
  ASSERT_EQ(pipe(in_pipe), 0);
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out_fd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  const std::string home_env = "HOME=" + home.path().string();
  char* argv[] = {const_cast<char*>(TESMORO_HEADLESS), nullptr};
  char* envp[] = {const_cast<char*>(home_env.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TESMORO_HEADLESS, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_fd);
  std::string input;
  for (int id = 1; id <= kCalls; ++id) input += json({{"t", "call"}, {"id", id}, {"cmd", "ping"}, {"payload", json::object()}}).dump() + "\n";
  for (std::size_t at = 0; at < input.size();) {
    const ssize_t n = write(in_pipe[1], input.data() + at, input.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  close(in_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream out(out_path);
  std::vector<int> replies;
  for (std::string line; std::getline(out, line);) {
    json reply = json::parse(line, nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << "a broken line: " << line;
    if (reply["t"] == "reply") replies.push_back(reply["id"]);
  }
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(replies[i], i + 1);
}

}  // namespace
