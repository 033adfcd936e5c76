/*
 * Runs invoke_dispatch against a small command table and checks where commands run and how each
 * call is answered. Handlers reply through handles that append to a shared Answers list, which the
 * tests then inspect. Main commands are checked straight after dispatch, while task commands need
 * a wait first. The last tests cover the JSON and UTF-8 encoding of replies without a dispatcher.
 */
#include "wiring/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

using namespace tesmoro;
using namespace std::chrono_literals;
using bridge::Json;

namespace {

// Answers collected from every call, in the order they arrived.
struct Answers {
  // Guards got, as replies may come from pool threads.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, bridge::Answer>> got;

  bridge::ReplyHandle handle(const std::string& tag) {
    // The callback holds a pointer to this object, so Answers must outlive every call that can
    // still reply.
    return bridge::ReplyHandle(tag, [this, tag](bridge::Answer a) {
      std::lock_guard<std::mutex> l(m);
      got.emplace_back(tag, std::move(a));
      cv.notify_all();
    });
  }
  // Returns false after ten seconds, so a lost reply fails the test instead of hanging it.
  bool wait_for_count(std::size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 10s, [&] { return got.size() >= n; });
  }
};

// The test's own command table: a synchronous echo, a task that waits for a second one, and one that throws.
std::promise<void>* release_slow = nullptr;

void invoke_echo(App&, bridge::Call& call) {
  auto p = bridge::read_params(call.command, call.payload, bridge::Param<std::string>{"text"});
  if (!p) return call.reply.reject(p.error());
  call.reply.resolve(Json(std::get<0>(*p)));
}
void invoke_slow(App&, bridge::Call& call) {
  // Blocks until invoke_fast fulfils the promise; the limit lets the task end even if that never
  // happens.
  release_slow->get_future().wait_for(10s);
  call.reply.resolve(Json("slow"));
}
void invoke_fast(App&, bridge::Call& call) {
  // Replies before releasing the slow task; the other way round, "slow" could be recorded first.
  call.reply.resolve(Json("fast"));
  release_slow->set_value();
}
void invoke_throws(App&, bridge::Call&) { throw std::runtime_error("abnormal end"); }
void invoke_twice(App&, bridge::Call& call) {
  call.reply.resolve(Json(1));
  call.reply.resolve(Json(2));
}

const CommandRow kTable[] = {
    {"echo", Runs::main, invoke_echo},
    {"slow", Runs::task, invoke_slow},
    {"fast", Runs::task, invoke_fast},
    {"throws", Runs::task, invoke_throws},
    {"twice", Runs::main, invoke_twice},
};

bridge::Call make_call(Answers& answers, std::string name, Json payload, std::string source = "main") {
  // The name is copied, not moved, because it is also the tag under which the answer is recorded.
  return bridge::Call{name, std::move(source), bridge::Payload{std::move(payload)}, answers.handle(name)};
}

// Dispatches as a host does: a declined call is rejected with the not-found text.
void host_dispatch(App& app, bridge::Call call) {
  // The call is used again after a false return, so declining must leave its reply handle and
  // command intact.
  if (!invoke_dispatch(app, call)) call.reply.reject(command_not_found(call.command));
}

class Dispatcher : public ::testing::Test {
 protected:
  // Declared before app, which keeps to a pointer to it, so the pool is destroyed after app.
  // answers goes first of all, so a test that starts tasks must collect their replies before it
  // ends.
  runtime::TaskPool pool{2};
  App app{kTable, &pool};
  Answers answers;
};

TEST_F(Dispatcher, SynchronousCommandsAnswerBeforeDispatchReturns) {
  host_dispatch(app, make_call(answers, "echo", {{"text", "hi"}}));
  // No wait here: the answer must already be present when dispatch returns.
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got[0].second.resolved);
  // A resolved text is JSON, hence the inner quotes; the rejection below is plain text.
  EXPECT_EQ(answers.got[0].second.text, "\"hi\"");

  host_dispatch(app, make_call(answers, "echo", {{"text", 3}}));
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_FALSE(answers.got[1].second.resolved);
  EXPECT_EQ(answers.got[1].second.text, "invalid args `text` for command `echo`: invalid type: integer `3`, expected a string");
}

TEST_F(Dispatcher, UnknownNamesAndOtherWebviewsAreDeclined) {
  // Names match exactly: another case, a trailing space, a prefix and the empty name all miss.
  for (const char* name : {"Echo", "echo ", "ech", ""}) host_dispatch(app, make_call(answers, name, {{"text", "x"}}));
  // The name is valid here, but the source is not "main"; the refusal reads the same as for an
  // unknown command.
  host_dispatch(app, make_call(answers, "echo", {{"text", "x"}}, "browser-pane-1"));
  ASSERT_EQ(answers.got.size(), 5u);
  const char* expected[] = {"Command Echo not found", "Command echo  not found", "Command ech not found",
                            "Command  not found", "Command echo not found"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(answers.got[i].second.resolved);
    EXPECT_EQ(answers.got[i].second.text, expected[i]);
  }
}

TEST_F(Dispatcher, TasksAreDetachedAndUnordered) {
  // The handlers reach this local through release_slow, so both answers must be in before it goes
  // out of scope.
  std::promise<void> gate;
  release_slow = &gate;
  // "slow" is sent first but can only finish after "fast" ran: dispatch must not wait on either.
  host_dispatch(app, make_call(answers, "slow", Json::object()));
  host_dispatch(app, make_call(answers, "fast", Json::object()));
  ASSERT_TRUE(answers.wait_for_count(2));
  EXPECT_EQ(answers.got[0].first, "fast");
  EXPECT_EQ(answers.got[1].first, "slow");
  release_slow = nullptr;
}

TEST_F(Dispatcher, AnAbnormalEndIsAnsweredOnceAndOthersGoOn) {
  host_dispatch(app, make_call(answers, "throws", Json::object()));
  ASSERT_TRUE(answers.wait_for_count(1));
  EXPECT_FALSE(answers.got[0].second.resolved);
  // The handler threw without replying, so this text comes from outside it.
  EXPECT_EQ(answers.got[0].second.text, "Command throws ended without an answer");
  host_dispatch(app, make_call(answers, "echo", {{"text", "after"}}));
  ASSERT_TRUE(answers.wait_for_count(2));
  // Index 1 being the echo also shows that the failed call had not been answered a second time
  // before it.
  EXPECT_EQ(answers.got[1].second.text, "\"after\"");
}

TEST_F(Dispatcher, ACallIsNeverAnsweredTwice) {
  host_dispatch(app, make_call(answers, "twice", Json::object()));
  // Both resolves ran inside dispatch, so a second answer would already be in the list; only the
  // first value, 1, is kept.
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].second.text, "1");
}

TEST(ReplyShapes, OutcomesAreCompactAndCarryTextsIntact) {
  EXPECT_EQ(bridge::encode_command_outcome(bridge::CommandOutcome::done()), "{\"ok\":true}");
  std::string text = "bad \"quote\" \\ and\nline";
  // Parsing the text back shows that quotes, backslash and newline survive escaping; a size of 1
  // means no "ok" member comes with the error.
  Json back = Json::parse(bridge::encode_command_outcome(bridge::CommandOutcome::failed(text)));
  EXPECT_EQ(back.size(), 1u);
  EXPECT_EQ(back["error"], text);
  // Backend objects list members in ascending byte order; invalid UTF-8 never fails a reply.
  EXPECT_EQ(bridge::write_json(Json{{"b", 1}, {"a", "x\xff"}}), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1}");
}

// EF BF BD is U+FFFD. E2 82 is a valid start cut short and gives one replacement, while in ED A0
// 80 the A0 cannot follow ED, so all three bytes are replaced singly. The literal is split after
// \xFF because b is a hex digit and would join the escape.
TEST(ReplyShapes, LossyUtf8ReplacesEachIllFormedPart) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                         // truncated 3-byte sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (auto& c : cases) EXPECT_EQ(bridge::utf8_lossy(c.in), c.out);
}

}  // namespace
