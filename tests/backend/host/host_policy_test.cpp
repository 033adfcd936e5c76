#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "host/desktop/navigation_policy.h"
#include "host/desktop/page_delivery.h"
#include "host/desktop/url_scope.h"
#include "lib/host_configuration.h"

using namespace tesmoro;
using namespace tesmoro::host;

namespace {

TEST(HostPolicy, OnlyTheEmbeddedInterfaceIsTheAppOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"app://localhost/index.html", true}, {"app://localhost/", true},         {"app://localhost", true},
      {"app://localhost?x", true},          {"app://localhost.evil/", false},    {"app://localhost:8080/", false},
      {"app://other/", false},              {"https://localhost/", false},       {"APP://localhost/", false},
      {"about:blank", false},               {"", false},
  };
  for (auto [uri, app] : cases) EXPECT_EQ(is_app_uri(uri), app) << uri;
}

TEST(HostPolicy, TheMainViewNavigatesOnlyWithinTheInterface) {
  struct Case {
    const char* uri;
    bool gesture;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"app://localhost/index.html", false, NavigationVerdict::allow},
      {"https://example.com/", true, NavigationVerdict::check_response},
      {"http://example.com/", false, NavigationVerdict::check_response},
      {"mailto:a@b.example", true, NavigationVerdict::open_externally},
      {"tel:+100", true, NavigationVerdict::open_externally},
      {"mailto:a@b.example", false, NavigationVerdict::refuse},  // a script cannot start the mailer
      {"file:///etc/passwd", true, NavigationVerdict::refuse},
      {"data:text/html,<script>x</script>", true, NavigationVerdict::refuse},
      {"javascript:alert(1)", true, NavigationVerdict::refuse},
      {"about:blank", false, NavigationVerdict::refuse},
      {"about:srcdoc", false, NavigationVerdict::allow},
      {"blob:app://localhost/1", false, NavigationVerdict::refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_navigation(c.uri, c.gesture), c.verdict) << c.uri;
  EXPECT_TRUE(main_frame_may_commit("app://localhost/index.html"));
  EXPECT_FALSE(main_frame_may_commit("https://127.0.0.1/"));
}

TEST(HostPolicy, UrlScopesOfTheOpenerAndTheHttpFacility) {
  HostConfiguration config = build_context();
  const std::pair<const char*, bool> opener[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"mailto:x@y.example", true},
      {"tel:+1", true},                    {"MAILTO:x@y.example", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {"ftp://example.com/", false}, {"https:example.com", false},
      {"https://", false},                 {"https://a b/", false},       {"https://x/\n", false},
      {"", false},                         {"ssh://host", false},
  };
  for (auto [url, ok] : opener) EXPECT_EQ(url_in_scope(url, config.opener_scope), ok) << url;
  EXPECT_TRUE(url_in_scope("http://127.0.0.1:8080/v1/chat", config.http_scope));
  EXPECT_FALSE(url_in_scope("mailto:x@y.example", config.http_scope));
  EXPECT_FALSE(url_in_scope("file:///etc/passwd", config.http_scope));
}

TEST(HostPolicy, ThePermissionListGrantsItsFunctionsInKeyOrder) {
  auto list = permission_list();
  ASSERT_EQ(list.size(), 111u);
  auto key = [](const PermissionEntry& e) { return "plugin:" + std::string(e.facility) + "|" + std::string(e.function); };
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [&](auto& a, auto& b) { return key(a) < key(b); }));
  std::map<std::string, int> counts;
  for (const PermissionEntry& e : list) {
    ++counts[std::string(e.facility)];
    EXPECT_EQ(e.scope != PermissionScope::none, e.facility == "http" || e.facility == "opener") << key(e);
  }
  const std::map<std::string, int> expected = {{"app", 8},   {"event", 4}, {"image", 5},    {"menu", 22},
                                               {"path", 8},  {"resources", 1}, {"tray", 12}, {"webview", 4},
                                               {"window", 34}, {"http", 5},  {"opener", 2},   {"process", 1},
                                               {"updater", 4}, {"drop", 1}};
  EXPECT_EQ(counts, expected);
  auto granted = [&](const char* k) {
    return std::any_of(list.begin(), list.end(), [&](auto& e) { return key(e) == k; });
  };
  EXPECT_TRUE(granted("plugin:process|restart"));
  EXPECT_FALSE(granted("plugin:process|exit"));
  EXPECT_FALSE(granted("plugin:window|set_decorations"));
}

// Runs the default main context until `done` holds; false on the deadline.
template <class F>
bool iterate_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  return true;
}

TEST(PageDelivery, BatchesKeepOrderRepliesFollowTheirDeliveriesAndBacklogCountsUntilTaken) {
  std::vector<std::string> batches;
  std::vector<std::function<void()>> pending_done;
  std::vector<std::string> log;
  PageDelivery delivery([&](std::string batch, std::function<void()> done) {
    batches.push_back(batch);
    log.push_back("batch");
    pending_done.push_back(std::move(done));
  });

  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) delivery.push_channel(3, std::to_string(i));
    delivery.push_event("ssh:shellClosed", "\"s1\"");
    delivery.push_action([&] { log.push_back("reply"); });
  });
  producer.join();
  std::size_t queued = delivery.backlog(3);
  EXPECT_GT(queued, 0u);
  ASSERT_TRUE(iterate_until([&] { return log.size() >= 2; }));
  EXPECT_EQ(log[0], "batch");
  EXPECT_EQ(log[1], "reply");  // the reply reaches the page after what was sent before it
  ASSERT_EQ(batches.size(), 1u);
  std::string expected = "[";
  for (int i = 0; i < 100; ++i) expected += (i ? "," : "") + std::string("{\"t\":\"ch\",\"id\":3,\"msg\":") + std::to_string(i) + "}";
  expected += ",{\"t\":\"ev\",\"name\":\"ssh:shellClosed\",\"payload\":\"s1\"}]";
  EXPECT_EQ(batches[0], expected);

  // With the page, not yet taken: still backlog. While a batch is out, new deliveries gather.
  EXPECT_EQ(delivery.backlog(3), queued);
  delivery.push_channel(3, "\"later\"");
  delivery.push_channel(4, "\"other\"");
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(batches.size(), 1u);
  pending_done[0]();
  EXPECT_LT(delivery.backlog(3), queued);
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 2; }));
  EXPECT_EQ(batches[1], "[{\"t\":\"ch\",\"id\":3,\"msg\":\"later\"},{\"t\":\"ch\",\"id\":4,\"msg\":\"other\"}]");
  pending_done[1]();
  EXPECT_EQ(delivery.backlog(3), 0u);
  EXPECT_EQ(delivery.backlog(4), 0u);
}

}  // namespace
