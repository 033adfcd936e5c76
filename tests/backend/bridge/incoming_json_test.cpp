// Reading JSON from outside: the nesting limit, unreadable texts, and what can still be read of them.
#include <gtest/gtest.h>

#include "bridge/incoming_json.h"

using namespace tesmoro::bridge;
using namespace std::string_literals;

namespace {

// Puts `inner` once in the middle: two levels of '[' around "7" give "[[7]]". The closings are
// appended after it, so openings and closings balance at any level count, zero included.
std::string nested(char open, char close, std::size_t levels, std::string_view inner = "") {
  std::string out(levels, open);
  out += inner;
  out.append(levels, close);
  return out;
}

// n levels of objects: {"a":{"a":...{}...}}
std::string nested_objects(std::size_t levels) {
  std::string out;
  // Starts at 1 because the innermost "{}" is itself a level: three levels give two openings, then
  // "{}", then two closings. `levels` must be at least 1, since `levels - 1` would wrap round for
  // 0.
  for (std::size_t i = 1; i < levels; ++i) out += "{\"a\":";
  out += "{}";
  out.append(levels - 1, '}');
  return out;
}

const std::string kTooDeep = "JSON nested deeper than 512 levels";

TEST(IncomingJson, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefused) {
  // The unary plus turns each lambda into a plain function pointer. Without it the two have
  // different types and the braced list could not be deduced.
  for (auto make : {+[](std::size_t n) { return nested('[', ']', n); }, +[](std::size_t n) { return nested_objects(n); }}) {
    auto at_limit = parse_incoming_json(make(512));
    ASSERT_TRUE(at_limit) << at_limit.error();
    Json copy = *at_limit;  // bounded now: copies and writes recurse at most 512 levels
    EXPECT_EQ(write_json(copy), make(512));
    EXPECT_EQ(parse_incoming_json(make(513)), std::unexpected(kTooDeep));
    // 200 KB of brackets: refused without building (or copying) the value.
    EXPECT_EQ(parse_incoming_json(make(100'000)), std::unexpected(kTooDeep));
  }
  // The depth counts from the outermost value, whatever mix of objects and arrays leads down, so a
  // deep member inside a shallow object is refused too.
  EXPECT_EQ(parse_incoming_json(R"({"t":"call","payload":)" + nested('[', ']', 100'000) + "}"),
            std::unexpected(kTooDeep));
}

TEST(IncomingJson, TextsThatAreNotJsonSayWhy) {
  // `text` is a std::string so the case with a NUL keeps its full length: the `s` suffix carries
  // it, while a plain literal would end at the `\0`.
  const struct {
    std::string text;
    std::string_view says;
  } cases[] = {
      {"{\"cmd\":\"pi\xffng\"}", "ill-formed UTF-8 byte"},
      {R"({"cmd":"\ud800"})", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"({"cmd":"\udc00x"})", "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
      {"{\"cmd\":\"a\0b\"}"s, "control character U+0000"},
      {"{\"cmd\":", "unexpected end of input"},
      {"", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    auto got = parse_incoming_json(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_TRUE(got.error().starts_with("Invalid JSON: parse error at line 1, column ")) << got.error();
    EXPECT_NE(got.error().find(c.says), std::string::npos) << got.error();
    EXPECT_EQ(utf8_lossy(got.error()), got.error()) << "the text itself is valid UTF-8";
  }
  // Two escapes form one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
  auto pair = parse_incoming_json(R"({"s":"\ud83d\ude00"})");
  ASSERT_TRUE(pair);
  EXPECT_EQ((*pair)["s"], "\xF0\x9F\x98\x80");
}

TEST(IncomingJson, TheTopLevelScalarsOfAnUnreadableMessageAreRecovered) {
  const std::string deep = nested('[', ']', 100'000);
  // Each unreadable byte, lone surrogate or control character is expected as U+FFFD (EF BF BD),
  // and the text around it stays. Objects and arrays are passed over, so an `id` inside them is
  // not taken for the message's own.
  const struct {
    std::string text;
    Json members;
  } cases[] = {
      {R"({"t":"call","id":7,"cmd":"ping","payload":)" + deep + "}", {{"t", "call"}, {"id", 7}, {"cmd", "ping"}}},
      {R"({"payload":)" + deep + R"(,"id":8})", {{"id", 8}}},
      {"{\"cmd\":\"pi\xffng\",\"id\":9}", {{"cmd", "pi\xEF\xBF\xBDng"}, {"id", 9}}},
      {R"({"cmd":"\ud800","id":10})", {{"cmd", "\xEF\xBF\xBD"}, {"id", 10}}},
      {R"({"cmd":"\udc00\ud800\ud83d\ude00","id":"x"})", {{"cmd", "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"}, {"id", "x"}}},
      {"{\"cmd\":\"a\0b\",\"id\":11}"s, {{"cmd", "a\xEF\xBF\xBD" "b"}, {"id", 11}}},
      {R"({"id":12,"cmd":)", {{"id", 12}}},                       // cut short: what came before stands
      {R"({"id":13,"x":tru,"cmd":"ping"})", {{"id", 13}}},        // a syntax error ends the reading
      {R"({"a":{"id":1},"b":[{"id":2}],"id":null,"ok":true})", {{"id", nullptr}, {"ok", true}}},
      {R"([{"id":1}])", Json::object()},
      {R"("id")", Json::object()},
      {"", Json::object()},
  };
  // The failure message is cut to 80 bytes because some texts hold 200 KB of brackets.
  for (const auto& c : cases) EXPECT_EQ(recover_top_level_scalars(c.text), c.members) << c.text.substr(0, 80);
}

}  // namespace
