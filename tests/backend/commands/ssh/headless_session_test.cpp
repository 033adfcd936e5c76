// The session commands end to end through tesmoro-headless against the real sshd.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "support/headless.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

namespace tesmoro::testing {
namespace {

using nlohmann::json;

// Walks one session through connect, exec and disconnect, then checks how failures are answered.
// Two kinds of failure must stay apart: a command that ran and failed answers under "ok" with an
// {"error": ...} object, while arguments that cannot be read are answered under "err".
TEST(SshHeadless, ConnectExecDisconnectAndReadingErrors) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string());
  json args = {{"sessionId", "s1"},   {"host", "127.0.0.1"}, {"port", sshd.port()},
               {"username", sshd.user()}, {"authType", "key"}, {"privateKeyPath", key.string()}};
  EXPECT_EQ(app.call("ssh_connect", {{"args", args}})["ok"], json({{"ok", true}}));
  // A non-zero exit status is an ordinary result, not an error: `exit 3` comes back as code 3
  // beside the captured output. The object form may leave the time limit out.
  EXPECT_EQ(app.call("ssh_exec", {{"args", {{"sessionId", "s1"}, {"command", "echo hi; exit 3"}}}})["ok"],
            json::parse(R"({"stdout":"hi\n","stderr":"","code":3})"));
  // An explicit time-out is honoured.
  EXPECT_EQ(app.call("ssh_exec", {{"args", json::array({"s1", "sleep 5", 200})}})["ok"],
            json({{"error", "Command timed out after 0 seconds"}}));
  EXPECT_EQ(app.call("ssh_disconnect", {{"sessionId", "s1"}})["ok"], true);
  // Disconnecting a session that is already gone still answers true, so a caller may repeat it;
  // the exec that follows shows that the session really was dropped.
  EXPECT_EQ(app.call("ssh_disconnect", {{"sessionId", "s1"}})["ok"], true);
  EXPECT_EQ(app.call("ssh_exec", {{"args", {{"sessionId", "s1"}, {"command", "true"}}}})["ok"],
            json({{"error", "Not connected"}}));

  EXPECT_EQ(app.call("ssh_connect", json::object())["err"],
            "invalid args `args` for command `ssh_connect`: command ssh_connect missing required key args");
  // An array is read by position and must have the full length, even where the object form lets
  // fields be left out.
  EXPECT_EQ(app.call("ssh_connect", {{"args", json::array({"a", "b", 22})}})["err"],
            "invalid args `args` for command `ssh_connect`: invalid length 3, expected struct ConnectArgs with 10 "
            "elements");
  EXPECT_EQ(app.call("ssh_exec", {{"args", json::array({"a", "b"})}})["err"],
            "invalid args `args` for command `ssh_exec`: invalid length 2, expected struct ExecArgs with 3 elements");
  EXPECT_EQ(app.call("ssh_disconnect", json::object())["err"],
            "invalid args `sessionId` for command `ssh_disconnect`: command ssh_disconnect missing required key "
            "sessionId");
  // Password login with no password given: the arguments are readable, so the refusal arrives
  // under "ok" rather than "err".
  json failed = app.call("ssh_connect", {{"args", {{"sessionId", "s2"}, {"host", "127.0.0.1"}, {"port", sshd.port()},
                                                   {"username", sshd.user()}, {"authType", "password"}}}})["ok"];
  EXPECT_EQ(failed, json({{"error", "Authentication failed"}}));
}

}  // namespace
}  // namespace tesmoro::testing

namespace tesmoro::testing {
namespace {

// Connects session "r" to the sshd by key and session "l" to this machine.
bool connect_remote_and_local(Headless& app, SshdFixture& sshd, const TempHome& home) {
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  json remote = {{"sessionId", "r"},       {"host", "127.0.0.1"}, {"port", sshd.port()},
                 {"username", sshd.user()}, {"authType", "key"},  {"privateKeyPath", key.string()}};
  json local = {{"sessionId", "l"}, {"host", ""}, {"username", ""}, {"authType", "local"}};
  // The local session is attempted only if the remote one connected; the caller sees a single
  // false for either failure.
  return app.call("ssh_connect", {{"args", remote}})["ok"] == json({{"ok", true}}) &&
         app.call("ssh_connect", {{"args", local}})["ok"] == json({{"ok", true}});
}

// Collects channel text until `needle` shows up.
bool wait_channel_text(Headless& app, int channel, const std::string& needle, std::string& text) {
  // The search runs over the accumulated text, so a needle split across two messages is still
  // found, and one already present returns at once. Messages of other channels are consumed and
  // dropped here. The 20 seconds apply to each message, not to the whole wait.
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
  Headless app(home.path().string(), {{"SHELL", "/bin/sh"}});
  ASSERT_TRUE(connect_remote_and_local(app, sshd, home));

  EXPECT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", "r"}}}, {"onData", "nope"}})["err"],
            "invalid channel value `nope`, expected a string in the `__CHANNEL__:ID` format");
  // Both kinds of shell go through the same steps, each on its own channel id, so a difference
  // between remote and local shows up under the traced session name.
  for (auto [session, channel] : {std::pair{"r", 7}, std::pair{"l", 8}}) {
    SCOPED_TRACE(session);
    json shell = {{"sessionId", session}, {"cols", 100}, {"rows", 30}, {"agentForwarding", true}};
    ASSERT_EQ(app.call("ssh_shell", {{"args", shell}, {"onData", "__CHANNEL__:" + std::to_string(channel)}})["ok"],
              json({{"ok", true}}));
    // The typed line is echoed by the terminal, so the marker is computed: the echo holds
    // `X$((1+1))` and only the shell's output can hold `X2`. The printf emits a directory report
    // (OSC 7); /opt/w need not exist, because the report alone sets what ssh_get_cwd answers.
    EXPECT_EQ(app.call("ssh_input", {{"args", {{"sessionId", session}, {"data", "printf '\\033]7;file:///opt/w\\007'; stty size; echo X$((1+1))\n"}}}})["ok"],
              nullptr);
    std::string text;
    ASSERT_TRUE(wait_channel_text(app, channel, "X2", text)) << text;
    // `stty size` prints rows before columns, so cols 100 and rows 30 read as "30 100".
    EXPECT_NE(text.find("30 100"), std::string::npos);
    EXPECT_EQ(app.call("ssh_get_cwd", {{"sessionId", session}})["ok"], "/opt/w");
    EXPECT_EQ(app.call("ssh_resize", {{"args", json::array({session, 90, 20, nullptr, nullptr})}})["ok"], nullptr);
    EXPECT_EQ(app.call("ssh_dispose_shell", {{"sessionId", session}})["ok"], true);
    // Waiting for the end event inside the loop also takes it off the queue, so the next round
    // cannot mistake it for its own.
    auto event = app.wait_message("ev", std::chrono::seconds(20));
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["name"], "ssh:shellClosed");
    EXPECT_EQ((*event)["payload"], session);
  }
  // Input and directory queries for an unknown session answer null instead of an error. The resize
  // below fails earlier, while its arguments are read: 70000 is above 65535, the largest u16.
  EXPECT_EQ(app.call("ssh_input", {{"args", {{"sessionId", "gone"}, {"data", "x"}}}})["ok"], nullptr);
  EXPECT_EQ(app.call("ssh_get_cwd", {{"sessionId", "gone"}})["ok"], nullptr);
  EXPECT_EQ(app.call("ssh_resize", {{"args", {{"sessionId", "r"}, {"cols", 70000}, {"rows", 1}}}})["err"],
            "invalid args `args` for command `ssh_resize`: invalid value: integer `70000`, expected u16");
}

TEST(SshHeadless, AStalledPageReaderHoldsUpNeitherTheConnectionNorOtherCommands) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string());
  json remote = {{"sessionId", "r"},       {"host", "127.0.0.1"}, {"port", sshd.port()},
                 {"username", sshd.user()}, {"authType", "key"},  {"privateKeyPath", key.string()}};
  ASSERT_EQ(app.call("ssh_connect", {{"args", remote}})["ok"], json({{"ok", true}}));
  // Taken after the connect and before the shell starts, so the count at the end covers just the
  // sessions opened from here on.
  auto mark = sshd.log_size();
  ASSERT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", "r"}}}, {"onData", "__CHANNEL__:3"}})["ok"],
            json({{"ok", true}}));
  // Sent without waiting for the answer. The 200 MB are far more than the pipe can hold, so output
  // is still pending when the test stops reading.
  app.send_call("ssh_input", {{"args", {{"sessionId", "r"}, {"data", "yes | head -c 200000000\n"}}}});
  // Once the flood is flowing, stop reading, until the pipe to the page is full (its pages, partly filled,
  // hold somewhat less than its size).
  std::string text;
  // The terminal turns each newline into CR LF. Several `y` lines in a row cannot come from the
  // echoed command, so a match means the output itself has begun.
  ASSERT_TRUE(wait_channel_text(app, 3, "y\r\ny\r\ny", text));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Multiplying before dividing keeps the integer result close: a pipe of 65536 bytes gives 39321.
  const std::size_t full = app.output_pipe_capacity() * 3 / 5;
  while (app.unread_output_bytes() < full && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The loop above also ends when its deadline passes; this tells a full pipe from a timeout.
  ASSERT_GE(app.unread_output_bytes(), full);
  // Reading the reply would drain the pipe and undo the stall, so the proof that the command went
  // out is taken from the server's log instead.
  app.send_call("ssh_exec", {{"args", {{"sessionId", "r"}, {"command", "true"}}}});
  // Shell, home probe and the exec all reach the server although the page reads nothing.
  EXPECT_TRUE(sshd.wait_log_count("Starting session: command", 3, mark, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tesmoro::testing

namespace tesmoro::testing {
namespace {

// The units a shell may have unacknowledged before it pauses (the backend's window), and what one read turn of
// a shell may add beyond it (a turn takes all that libssh holds of the channel: at most one SSH window of
// 1.25 MB and a packet).
constexpr std::size_t kWindow = 1 << 20;
// 1,310,720 is 1.25 times 1,048,576. Together with the window, a shell that gets no
// acknowledgement may deliver up to 1,048,576 + 1,376,256 = 2,424,832 units.
constexpr std::size_t kTurnSlack = 1'310'720 + 65'536;

// Three shells run `yes` unacknowledged until they pause, while a fourth stays idle; the idle one
// must still echo promptly, and credit given to one stream must not wake the others. Each shell
// has a session of its own, named after its channel: channel 21 belongs to "s21".
TEST(SshHeadless, AnIdleShellsEchoPassesShellsThatAreOverTheirCredit) {
  SshdFixture sshd;
  TempHome home;
  auto key = sshd.make_user_key(home.path() / ".ssh", "ed25519");
  Headless app(home.path().string());
  const int idle = 20, streams[] = {21, 22, 23};
  for (int channel : {idle, streams[0], streams[1], streams[2]}) {
    const std::string session = "s" + std::to_string(channel);
    json args = {{"sessionId", session},     {"host", "127.0.0.1"}, {"port", sshd.port()},
                 {"username", sshd.user()}, {"authType", "key"},  {"privateKeyPath", key.string()}};
    ASSERT_EQ(app.call("ssh_connect", {{"args", args}})["ok"], json({{"ok", true}}));
    ASSERT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", session}}}, {"onData", "__CHANNEL__:" + std::to_string(channel)}})["ok"],
              json({{"ok", true}}));
  }
  for (int channel : streams) app.send_call("ssh_input", {{"args", {{"sessionId", "s" + std::to_string(channel)}, {"data", "yes\n"}}}});

  // Nothing is acknowledged: each stream delivers its window and stops.
  std::map<int, std::size_t> units;
  std::string idle_text;
  // Takes the next message of whichever channel and books it, so streams keep being counted while
  // the test waits for something else. Lengths are in UTF-16 units, the measure that
  // acknowledgements use, not in bytes. False means that nothing arrived for 20 seconds.
  auto read_one = [&] {
    auto m = app.wait_message("ch", std::chrono::seconds(20));
    if (!m) return false;
    const std::string& text = (*m)["msg"].get_ref<const std::string&>();
    units[(*m)["id"].get<int>()] += Headless::utf16_units(text);
    if ((*m)["id"] == idle) idle_text += text;
    return true;
  };
  // A channel not heard from yet gets a zero entry from the map and so counts as below its window.
  auto all_streams_at_window = [&] {
    return std::ranges::all_of(streams, [&](int c) { return units[c] >= kWindow; });
  };
  while (!all_streams_at_window()) ASSERT_TRUE(read_one()) << units[21] << " " << units[22] << " " << units[23];

  app.send_call("ssh_input", {{"args", {{"sessionId", "s20"}, {"data", "echo IDLE$((2+3))\n"}}}});
  while (idle_text.find("IDLE5") == std::string::npos) ASSERT_TRUE(read_one()) << idle_text;
  // Includes what arrived during the wait for the idle echo, so a stream that ran on past its
  // credit in the meantime fails here.
  for (int c : streams) EXPECT_LE(units[c], kWindow + kTurnSlack) << c;

  // Giving one stream its credit back lets that one resume, and only that one.
  const std::size_t before = units[21];
  app.acknowledge(21, before);
  while (units[21] < before + kWindow) ASSERT_TRUE(read_one()) << units[21];
  for (int c : {22, 23}) EXPECT_LE(units[c], kWindow + kTurnSlack) << c;
  // An acknowledgement that cannot be read is answered, by no id.
  app.send_line(R"({"t":"ack","ch":"21","units":5})");
  // Replies to the earlier send_call inputs carry ids and are skipped; the refusal is the one
  // whose id is null. A timeout leaves this empty, which ends the loop and fails the assertion
  // after it.
  std::optional<json> refused;
  do refused = app.wait_message("reply", std::chrono::seconds(20));  // the inputs' answers come first
  while (refused && (*refused)["id"] != nullptr);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["err"], "Unreadable message: an acknowledgement needs a channel id and a count of units");
}

// Remote and local shells alike: the acknowledgement is what restarts a paused shell (a local shell has no
// timer to fall back on, so a lost wake-up stops it for good).
TEST(SshHeadless, AShellPausedOverItsCreditResumesOnTheAcknowledgement) {
  SshdFixture sshd;
  TempHome home;
  Headless app(home.path().string(), {{"SHELL", "/bin/sh"}});
  ASSERT_TRUE(connect_remote_and_local(app, sshd, home));
  for (auto [session, channel] : {std::pair{"r", 30}, std::pair{"l", 31}}) {
    SCOPED_TRACE(session);
    ASSERT_EQ(app.call("ssh_shell", {{"args", {{"sessionId", session}}}, {"onData", "__CHANNEL__:" + std::to_string(channel)}})["ok"],
              json({{"ok", true}}));
    app.send_call("ssh_input", {{"args", {{"sessionId", session}, {"data", "yes\n"}}}});
    // Counts from zero for each shell and is never reset by an acknowledgement, so the totals
    // passed to read_until are cumulative.
    std::size_t units = 0;
    auto read_until = [&](std::size_t total) {
      while (units < total) {
        auto m = app.wait_message("ch", std::chrono::seconds(20));
        if (!m) return false;
        if ((*m)["id"] == channel) units += Headless::utf16_units((*m)["msg"].get_ref<const std::string&>());
      }
      return true;
    };
    ASSERT_TRUE(read_until(kWindow)) << units;
    // Acknowledges exactly what was read, which may be more than one window. Output still on its
    // way stays unacknowledged and counts against the new credit.
    app.acknowledge(channel, units);
    const std::size_t acknowledged = units;
    // A full further window is required, so leftovers from before the pause are unlikely to be
    // taken for a restart: if 1,048,576 units were acknowledged, the total must reach 2,097,152
    // and may not pass 3,473,408.
    ASSERT_TRUE(read_until(acknowledged + kWindow)) << units;
    EXPECT_LE(units, acknowledged + kWindow + kTurnSlack);
    app.acknowledge(channel, units);
    // The shell is disposed of while `yes` is still running in it, with no interrupt sent first.
    EXPECT_EQ(app.call("ssh_dispose_shell", {{"sessionId", session}})["ok"], true);
  }
}

}  // namespace
}  // namespace tesmoro::testing
