// Reading errors of the real commands, through the headless host: the exact texts the page receives.

#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

// `payload` is JSON text, parsed just before sending. Several rows have more than one thing wrong
// with them, so the expected text also fixes which problem is reported first.
struct Case {
  const char* command;
  const char* payload;
  const char* rejection;  // the exact rejection text
};

TEST(ReadingErrorsThroughTheHost, EveryRejectionTextToTheByte) {
  // Structures can come as an object, read by name, or as an array, read by position, and a wrong
  // length has its own texts: one element of two is "invalid length 1", three of two is "expected
  // fewer elements". In the row with both members wrong, nlohmann::json keeps members sorted by
  // key, so `data` stands before `sessionId` and the text names 7, not 5.
  const Case cases[] = {
      {"ssh_input", R"({"args":{"sessionId":"s"}})", "invalid args `args` for command `ssh_input`: missing field `data`"},
      {"ssh_input", R"({"args":{"data":"x"}})", "invalid args `args` for command `ssh_input`: missing field `sessionId`"},
      {"ssh_input", R"({"args":{"sessionId":5,"data":7}})",
       "invalid args `args` for command `ssh_input`: invalid type: integer `7`, expected a string"},
      {"ssh_input", R"({"args":["s"]})",
       "invalid args `args` for command `ssh_input`: invalid length 1, expected struct InputArgs with 2 elements"},
      {"ssh_input", R"({"args":["s","x","y"]})",
       "invalid args `args` for command `ssh_input`: invalid length 3, expected fewer elements in array"},
      {"ssh_connect", R"({"args":null})",
       "invalid args `args` for command `ssh_connect`: invalid type: null, expected struct ConnectArgs"},
      {"ssh_connect", R"({"args":"host"})",
       "invalid args `args` for command `ssh_connect`: invalid type: string \"host\", expected struct ConnectArgs"},
      {"ssh_connect", R"([1])",
       "invalid args `args` for command `ssh_connect`: command ssh_connect missing required key args"},
      {"ssh_connect", R"({"args":["s","host",22]})",
       "invalid args `args` for command `ssh_connect`: invalid length 3, expected struct ConnectArgs with 10 elements"},
      {"ssh_resize", R"({"args":{"sessionId":"s","cols":80.5,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `80.5`, expected u16"},
      {"ssh_resize", R"({"args":{"sessionId":"s","cols":-1,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid value: integer `-1`, expected u16"},
      {"ssh_resize", R"({"args":{"sessionId":"s","cols":"80","rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: string \"80\", expected u16"},
      {"ssh_exec", R"({"args":["s","true"]})",
       "invalid args `args` for command `ssh_exec`: invalid length 2, expected struct ExecArgs with 3 elements"},
      {"ssh_shell", R"({"args":{"sessionId":"s","environmentVariables":[{"key":"A"}]},"onData":"__CHANNEL__:1"})",
       "invalid args `args` for command `ssh_shell`: missing field `value`"},
      {"ssh_shell", R"({"args":{"sessionId":"s","environmentVariables":"A=1"},"onData":"__CHANNEL__:1"})",
       "invalid args `args` for command `ssh_shell`: invalid type: string \"A=1\", expected a sequence"},
      {"ssh_shell", R"({"args":{"sessionId":"s"},"onData":5})",
       "invalid args `onData` for command `ssh_shell`: invalid type: integer `5`, expected a string"},
      {"ssh_shell", R"({"args":{"sessionId":"s"},"onData":"channel-1"})",
       "invalid channel value `channel-1`, expected a string in the `__CHANNEL__:ID` format"},
      {"ssh_disconnect", R"({})",
       "invalid args `sessionId` for command `ssh_disconnect`: command ssh_disconnect missing required key sessionId"},
      {"ssh_get_cwd", R"({"sessionId":null})",
       "invalid args `sessionId` for command `ssh_get_cwd`: invalid type: null, expected a string"},
      {"creds_set", R"({"id":"h"})", "invalid args `cred` for command `creds_set`: command creds_set missing required key cred"},
      {"ai_keys_set", R"({"provider":"openai","key":false})",
       "invalid args `key` for command `ai_keys_set`: invalid type: boolean `false`, expected a string"},
  };
  // Declared before the host, so it is destroyed after it and the folder outlives the process
  // object that was given its path.
  TempHome home;
  Headless h(home.path().string());
  // Sent together: the task commands answer in any order, each exactly once.
  std::vector<int> ids;
  // Keeps ids[i] in step with cases[i], which is how a reply is matched to its row below.
  for (const Case& c : cases) ids.push_back(h.send_call(c.command, json::parse(c.payload)));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Waits by id, so a reply that arrives ahead of its turn does not upset the loop.
    json reply = h.wait_reply(ids[i]);
    // A call that succeeded has no `err`. The default makes such a row fail with a readable
    // "<resolved>" instead of throwing.
    EXPECT_EQ(reply.value("err", "<resolved>"), cases[i].rejection) << cases[i].command << " " << cases[i].payload;
  }
}

// The session "none" is never opened here. What matters is that the arguments are read at all,
// with an unknown member, by position, and with null for an optional one.
TEST(ReadingErrorsThroughTheHost, ExtraMembersAndNullOptionalsAreRead) {
  TempHome home;
  Headless h(home.path().string());
  // The reply carries id 1 because this is the first call to a fresh host, so a call added before
  // it would change the expected value.
  EXPECT_EQ(h.call("ssh_input", json::parse(R"({"args":{"sessionId":"none","data":"x","extra":{"a":[1]}}})")),
            (json{{"t", "reply"}, {"id", 1}, {"ok", nullptr}}));
  // By position: the first element is read as `sessionId`, the second as `data`.
  EXPECT_EQ(h.call("ssh_input", json::parse(R"({"args":["none","x"]})"))["ok"], nullptr);
  EXPECT_EQ(h.call("ssh_resize", json::parse(R"({"args":{"sessionId":"none","cols":80,"rows":24,"width":null}})"))["ok"],
            nullptr);
  // The structure has three elements, so the optional last one is written out as null: an array of
  // two is rejected for its length, as the table above shows.
  json exec = h.call("ssh_exec", json::parse(R"({"args":["none","true",null]})"));
  // A missing session is an outcome of the command, not a reading error. The call resolves, and
  // the failure text sits inside `ok` instead of in `err`.
  ASSERT_TRUE(exec.contains("ok")) << exec.dump();
  EXPECT_TRUE(exec["ok"].contains("error")) << exec.dump();
}

}  // namespace
