// Working-directory scanning of shell output, one chunk at a time, and the shells' start-up rules.

#include <gtest/gtest.h>

#include "commands/shell/output_scanner.h"
#include "commands/shell/shell_output.h"
#include "commands/ssh/shell_commands.h"

namespace tesmoro::commands {
namespace {

SharedText holder(std::optional<std::string> v = std::nullopt) {
  auto h = std::make_shared<runtime::FifoMutex<std::optional<std::string>>>();
  *h->lock() = std::move(v);
  return h;
}

TEST(OutputScanner, ChunksUpdateTheDirectoryAsTheRulesSay) {
  const std::string ESC = "\x1b", BEL = "\x07";
  struct Case {
    std::string chunk;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // nullopt: unchanged (the holder starts at "/before")
  };
  const Case cases[] = {
      {ESC + "]7;file://myhost/home/u/My%20Dir" + BEL, {}, "/home/u/My Dir"},
      {ESC + "]7;file:///srv/app" + ESC + "\\", {}, "/srv/app"},
      {ESC + "]7;file://host" + BEL, {}, std::nullopt},                                // no "/": titles
      {ESC + "]7;file://host" + BEL + ESC + "]0;u@h: /t" + BEL, {}, "/t"},
      {ESC + "]7;file:///cut", {}, std::nullopt},                                      // ends in the next chunk
      {ESC + "]7;file:///cut" + ESC + "]2;u@h: /x", {}, "/cut"},  // any ESC ends the report body
      {ESC + "]0;shell: /var/log" + BEL, {}, "/var/log"},
      {ESC + "]0;shell: ~/src" + BEL, "/home/u", "/home/u/src"},
      {ESC + "]0;shell: ~" + BEL, "/home/u", "/home/u"},
      {ESC + "]0;a: b: /x" + BEL, {}, std::nullopt},
      {ESC + "]0;shell: ~/src" + BEL + ESC + "]2;u@h: /later" + BEL, {}, std::nullopt},  // no home: scan ends
      {ESC + "]0;vim" + BEL, {}, std::nullopt},
      {ESC + "]0;shell: src" + BEL, {}, std::nullopt},
      {ESC + "]2;u@h: /two" + BEL + ESC + "]0;u@h: /zero" + BEL, {}, "/zero"},  // "]0;" is tried first
      {ESC + "]2;u@h: /two" + BEL, {}, "/two"},
      {ESC + "]0;u@h: \xe2\x80\x83/spaced\t" + BEL, {}, "/spaced"},  // Unicode white space trimmed
      {ESC + "]7;file:///first" + BEL + ESC + "]7;file:///second" + BEL, {}, "/first"},
      {"plain text /not/a/dir", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    auto cwd = holder("/before");
    scan_terminal_output(c.chunk, cwd, holder(c.home));
    EXPECT_EQ(*cwd->lock(), c.expected.value_or("/before"));
  }
}

TEST(OutputScanner, PercentDecoding) {
  EXPECT_EQ(percent_decode("%41"), "A");
  EXPECT_EQ(percent_decode("/a%4"), "/a%4");
  EXPECT_EQ(percent_decode("%zz"), "%zz");
  EXPECT_EQ(percent_decode("%+A"), "%+A");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xc3\xa9");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%%41"), "%A");
}

TEST(ShellStart, StartCommandExportsOnlyUsableVariables) {
  EXPECT_EQ(remote_start_command({{"A", "x y"}, {"1B", "z"}, {"C", "it's"}}),
            "export CLAUDE_CODE_NO_FLICKER=1; export A='x y'; export C='it'\\''s'; exec \"${SHELL:-/bin/sh}\" -l");
  const std::string plain = "export CLAUDE_CODE_NO_FLICKER=1; exec \"${SHELL:-/bin/sh}\" -l";
  EXPECT_EQ(plain.size(), 60u);
  EXPECT_EQ(remote_start_command({{"A-B", "1"}, {"", "2"}, {"9x", "3"}, {"\xc3\xa9", "4"}}), plain);
  EXPECT_EQ(remote_start_command({}), plain);
  EXPECT_EQ(env_value_refusal({{"A", std::string("a\0b", 3)}}), "Environment variable A contains a NUL character");
  EXPECT_EQ(env_value_refusal({{"1A", std::string("a\0b", 3)}}), std::nullopt);  // skipped anyway
}

TEST(ShellStart, SizesFallBackOutsideTheirRanges) {
  auto size = [](std::optional<std::uint16_t> c, std::optional<std::uint16_t> r, std::optional<std::uint16_t> w,
                 std::optional<std::uint16_t> h) {
    ShellArgs a;
    a.cols = c;
    a.rows = r;
    a.width = w;
    a.height = h;
    auto s = start_size(a);
    return std::vector<int>{s.cols, s.rows, s.width, s.height};
  };
  EXPECT_EQ(size(0, 5000, {}, {}), (std::vector<int>{80, 24, 640, 384}));
  EXPECT_EQ(size(1001, {}, 1200, 1000), (std::vector<int>{80, 24, 640, 1000}));
  EXPECT_EQ(size(100, 30, 900, 0), (std::vector<int>{100, 30, 900, 480}));
}

TEST(ShellOutputUtf8, CutCharactersAreHeldBackWhole) {
  EXPECT_EQ(incomplete_utf8_tail("abc"), 0u);
  EXPECT_EQ(incomplete_utf8_tail("a\xc3"), 1u);
  EXPECT_EQ(incomplete_utf8_tail("a\xe2\x82"), 2u);
  EXPECT_EQ(incomplete_utf8_tail("a\xf0\x9f\x98"), 3u);
  EXPECT_EQ(incomplete_utf8_tail("a\xf0\x9f\x98\x80"), 0u);
  EXPECT_EQ(incomplete_utf8_tail("a\xff"), 0u);  // invalid, not incomplete: replaced at once
  EXPECT_EQ(incomplete_utf8_tail("\x80\x80\x80"), 0u);
}

}  // namespace
}  // namespace tesmoro::commands

#include "support/headless.h"
#include "support/recording_host.h"
#include <nlohmann/json.hpp>

namespace tesmoro::commands {
namespace {

TEST(ShellOutputUtf8, MessagesCarryTheTextExactlyAndCutCharactersWhole) {
  testing::RecordingHost host;
  App app{std::span<const CommandRow>{}};
  app.attach_host(host);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  {
    ShellOutput out(app, bridge::ChannelRef{1}, "s", holder(), holder());
    out.stdout_chunk("quote \" backslash \\ tab\t esc\x1b[0m caf\xc3");  // é cut after its first byte
    out.stdout_chunk("\xa9 " + all_bytes);
    out.stderr_chunk("\xe2\x82");  // cut, and the shell ends before the rest
  }
  std::string expected = bridge::utf8_lossy("quote \" backslash \\ tab\t esc\x1b[0m caf\xc3\xa9 " + all_bytes) +
                         bridge::utf8_lossy("\xe2\x82");
  EXPECT_EQ(host.text(1), expected);
  EXPECT_EQ(host.event_count("ssh:shellClosed", "\"s\""), 1u);
}

// Plain text goes through eight bytes at a time: a byte that needs escaping or checking is found wherever it
// stands in such a run, and the page's count of the text (UTF-16 units) stays exact.
TEST(ShellOutputUtf8, EveryByteThatNeedsCareIsFoundAtEveryPlaceInAPlainRun) {
  const std::string run = "abcdefghijklmnopqrstuvw";
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9",
                                             "\xf0\x9f\x98\x80", "\xff", "\x1b[0m"};
  for (const std::string& special : specials)
    for (std::size_t at = 0; at <= 16; ++at) {
      const std::string chunk = run.substr(0, at) + special + run.substr(at);
      std::string json = "\"";
      std::size_t units = 0;
      ASSERT_EQ(append_json_text(chunk, json, units, true), chunk.size());
      json += '"';
      const std::string expected = bridge::utf8_lossy(chunk);
      SCOPED_TRACE(json);
      EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), expected);
      EXPECT_EQ(units, testing::Headless::utf16_units(expected));
    }
}

}  // namespace
}  // namespace tesmoro::commands
