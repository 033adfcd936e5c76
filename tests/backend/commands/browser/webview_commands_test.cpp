/*
 * Checks how browser addresses are parsed and how the browser commands answer when the host has no
 * window. The first two tests call parse_browser_url directly, with tables of input against the
 * exact text or error expected. The last one sends commands through a headless host, where the
 * same address errors must come back in the reply's err member. Together they pin the order of
 * checks: arguments first, then the address, then the window.
 */
#include "commands/browser/webview_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/browser/browser_url.h"
#include "support/headless.h"
#include "support/temp_home.h"

using tesmoro::commands::parse_browser_url;

TEST(BrowserUrl, AddressesAreWrittenBackAsTheParserDoes) {
  // The prefix has 20 characters, so this address is 10,020 long. It is already in its written
  // form and must come back whole, not cut or refused for its length.
  const std::string long_path = "https://example.com/" + std::string(10'000, 'a');
  struct Case {
    std::string given;
    std::string url;
  } cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"HTTP://X", "http://x/"},
      {"  http://127.0.0.1:8080/a?b=c#d \n", "http://127.0.0.1:8080/a?b=c#d"},
      {"http://127.0.0.1/a b", "http://127.0.0.1/a%20b"},
      {"about:blank", "about:blank"},
      {"ABOUT:blank", "about:blank"},
      {"https://BÜCHER.example/", "https://bÜcher.example/"},  // only ASCII letters fold; the view makes it ASCII
      {long_path, long_path},
  };
  for (const Case& c : cases) {
    auto parsed = parse_browser_url(c.given);
    // The streamed text is evaluated only when the assertion fails, which is the only time parsed
    // holds an error to read. The assertion also ends the test before the next line could
    // dereference a missing value.
    ASSERT_TRUE(parsed) << c.given << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.url) << c.given;
  }
}

TEST(BrowserUrl, OnlyAbsoluteWebAddressesAreAccepted) {
  struct Case {
    std::string given;
    std::string error;
  } cases[] = {
      {"", "invalid url '': relative URL without a base"},
      {"   ", "invalid url '   ': relative URL without a base"},
      {"example.com", "invalid url 'example.com': relative URL without a base"},
      {"exa mple.com", "invalid url 'exa mple.com': relative URL without a base"},
      {"/relative/path", "invalid url '/relative/path': relative URL without a base"},
      {"file:///etc/passwd", "invalid url 'file:///etc/passwd': unsupported scheme"},
      {"javascript:alert(1)", "invalid url 'javascript:alert(1)': unsupported scheme"},
      {"data:text/html,<b>x</b>", "invalid url 'data:text/html,<b>x</b>': unsupported scheme"},
      {"app://localhost/index.html", "invalid url 'app://localhost/index.html': unsupported scheme"},
      {"ftp://127.0.0.1/", "invalid url 'ftp://127.0.0.1/': unsupported scheme"},
      {std::string("http://a\0b/", 11), "invalid url '" + std::string("http://a\0b/", 11) + "': invalid character NUL"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_browser_url(c.given);
    ASSERT_FALSE(parsed) << c.given << " parsed as " << *parsed;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // A host the parser cannot take names the parser's reason after the address as given.
  auto spaced = parse_browser_url("https://exa mple.com");
  ASSERT_FALSE(spaced);
  // Only the prefix is pinned here; the size check below then makes sure that some reason follows
  // it, whatever its wording.
  EXPECT_TRUE(spaced.error().starts_with("invalid url 'https://exa mple.com': ")) << spaced.error();
  EXPECT_GT(spaced.error().size(), std::string("invalid url 'https://exa mple.com': ").size());
}

// Without a window the host has no child views: create and navigate check the address and then say so, and
// every other command finds no view and answers null.
TEST(BrowserCommands, HeadlessHostHasNoMainWindow) {
  tesmoro::testing::TempHome home;
  tesmoro::testing::Headless h(home.path().string());
  // The height is negative on purpose: create still gets as far as the window check, so such a
  // size is not refused before it.
  const nlohmann::json rect = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", -5}};
  auto create = [&](const std::string& label, const std::string& url) {
    nlohmann::json payload = rect;
    payload["label"] = label;
    payload["url"] = url;
    return h.call("browser_create", payload);
  };
  EXPECT_EQ(create("browser:p1", "https://example.com/")["err"], "no main window");
  EXPECT_EQ(create("main", "about:blank")["err"], "no main window");
  // There is no window here either, yet the reply names the address, so the address must be
  // checked before the window is looked for.
  EXPECT_EQ(create("browser:p1", "javascript:alert(1)")["err"], "invalid url 'javascript:alert(1)': unsupported scheme");
  EXPECT_EQ(create("browser:p1", "example.com")["err"], "invalid url 'example.com': relative URL without a base");

  nlohmann::json label = {{"label", "browser:p1"}};
  for (const char* command : {"browser_back", "browser_forward", "browser_reload", "browser_stop", "browser_close"})
    EXPECT_TRUE(h.call(command, label)["ok"].is_null()) << command;
  EXPECT_TRUE(h.call("browser_show", {{"label", "browser:p1"}, {"visible", false}})["ok"].is_null());
  nlohmann::json bounds = rect;
  bounds["label"] = "browser:p1";
  EXPECT_TRUE(h.call("browser_set_bounds", bounds)["ok"].is_null());
  auto navigate = [&](const std::string& url) { return h.call("browser_navigate", {{"label", "browser:p1"}, {"url", url}}); };
  EXPECT_EQ(navigate("https://example.com/")["err"], "no main window");
  EXPECT_EQ(navigate("javascript:alert(1)")["err"], "invalid url 'javascript:alert(1)': unsupported scheme");
  EXPECT_EQ(navigate("example.com")["err"], "invalid url 'example.com': relative URL without a base");

  // Arguments are read before anything happens, by the bridge's own texts.
  EXPECT_EQ(h.call("browser_create", {{"label", "browser:p1"}, {"url", "about:blank"}, {"x", 0}, {"y", 0}, {"width", 1}})["err"],
            "invalid args `height` for command `browser_create`: command browser_create missing required key height");
  // A string is not converted to a boolean, nor the number 7 below to a label. These two check
  // only that an error comes back, not its text.
  EXPECT_TRUE(h.call("browser_show", {{"label", "browser:p1"}, {"visible", "yes"}}).contains("err"));
  EXPECT_TRUE(h.call("browser_set_bounds", {{"label", 7}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}).contains("err"));
}
