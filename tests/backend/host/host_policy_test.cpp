#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "host/desktop/navigation_policy.h"
#include "app/host.h"
#include "host/desktop/page_delivery.h"
#include "host/desktop/url_scope.h"
#include "wiring/host_configuration.h"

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

// The batches handed to the page, and the page's "taken" of each, which the test calls.
struct PageRecord {
  std::vector<std::string> batches;
  std::vector<std::function<void()>> pending_done;
  PageDelivery::Sink sink() {
    return [this](std::string batch, std::function<void()> done) {
      batches.push_back(std::move(batch));
      pending_done.push_back(std::move(done));
    };
  }
};

// A credited delivery as a shell builds it.
std::string credited(std::uint32_t id, const std::string& text) { return channel_delivery_head(id) + "\"" + text + "\"}"; }

TEST(PageDelivery, CreditedChannelsAreServedInTurnJoinWhileWaitingAndCountUntilAcknowledged) {
  PageRecord page;
  auto& [batches, pending_done] = page;
  PageDelivery delivery(page.sink(), "deliver(", ")");
  // A joined message stays within a quarter of a batch, so a batch carries several of a flooding channel.
  const std::string big(200 * 1024, 'a');
  const std::vector<std::string> more = {std::string(250 * 1024, 'b'), std::string(250 * 1024, 'c'),
                                         std::string(250 * 1024, 'd'), std::string(250 * 1024, 'e')};
  delivery.push_credited(5, credited(5, big), big.size());
  delivery.push_credited(5, credited(5, "x"), 1);  // joins the waiting one
  for (const std::string& m : more) delivery.push_credited(5, credited(5, m), m.size());  // too long to join
  delivery.push_event_after(5, "ssh:shellClosed", "\"s5\"");
  delivery.push_credited(6, credited(6, "echo"), 4);
  const std::size_t units = big.size() + 1 + 4 * more[0].size();
  EXPECT_EQ(delivery.unacknowledged(5), units);

  // The echo of channel 6 goes first in the first batch; the batch ends where the next message would take it
  // past its size, and the end of channel 5 follows all of its output.
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 1; }));
  EXPECT_EQ(batches[0], "deliver([" + credited(6, "echo") + "," + credited(5, big + "x") + "," + credited(5, more[0]) +
                            "," + credited(5, more[1]) + "," + credited(5, more[2]) + "])");
  pending_done[0]();
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 2; }));
  EXPECT_EQ(batches[1], "deliver([" + credited(5, more[3]) + ",{\"t\":\"ev\",\"name\":\"ssh:shellClosed\",\"payload\":\"s5\"}])");
  pending_done[1]();
  EXPECT_EQ(delivery.backlog(5), 0u);

  // Taken is not consumed: the units count until the page acknowledges them, and never below zero.
  EXPECT_EQ(delivery.unacknowledged(5), units);
  delivery.acknowledge(5, big.size());
  EXPECT_EQ(delivery.unacknowledged(5), units - big.size());
  delivery.acknowledge(5, 10 * units);
  EXPECT_EQ(delivery.unacknowledged(5), 0u);
  delivery.acknowledge(7, 3);  // a channel with nothing sent
  EXPECT_EQ(delivery.unacknowledged(7), 0u);
  delivery.release(6);
  EXPECT_EQ(delivery.unacknowledged(6), 0u);
}

TEST(PageDelivery, ASmallMessageGoesAheadOfOtherChannelsFullBatchesButNeverAheadOfItsOwnChannel) {
  PageRecord page;
  auto& [batches, pending_done] = page;
  PageDelivery delivery(page.sink());
  // Three flooding channels, each message too large to share a batch with another of them.
  const std::string flood(700 * 1024, 'f'), large(300 * 1024, 'l');
  for (int i = 0; i < 2; ++i)
    for (std::uint32_t id : {1u, 2u, 3u}) delivery.push_credited(id, credited(id, flood), flood.size());
  // Then a keystroke's echo on a fourth, its next output a large one, and a small one after that.
  delivery.push_credited(4, credited(4, "k"), 1);
  delivery.push_credited(4, credited(4, large), large.size());
  delivery.push_credited(4, credited(4, "prompt"), 6);

  ASSERT_TRUE(iterate_until([&] { return batches.size() == 1; }));
  EXPECT_EQ(batches[0], "[" + credited(4, "k") + "," + credited(1, flood) + "]");
  // The rest in turn, channel 4's prompt after its large message.
  std::string all = batches[0];
  for (std::size_t n = 1;; ++n) {
    pending_done[n - 1]();
    if (delivery.backlog(1) + delivery.backlog(2) + delivery.backlog(3) + delivery.backlog(4) == 0) break;
    ASSERT_TRUE(iterate_until([&] { return batches.size() == n + 1; }));
    all += batches[n];
  }
  const std::size_t large_at = all.find(credited(4, large)), prompt_at = all.find(credited(4, "prompt"));
  ASSERT_NE(large_at, std::string::npos);
  ASSERT_NE(prompt_at, std::string::npos);
  EXPECT_LT(large_at, prompt_at);
  for (std::uint32_t id : {1u, 2u, 3u}) {
    const std::size_t first = all.find(credited(id, flood));
    EXPECT_NE(all.find(credited(id, flood), first + 1), std::string::npos) << "channel " << id;
  }
}

TEST(PageDelivery, AQuietChannelsSmallMessageGoesAtOnceWhileABatchIsWithThePage) {
  PageRecord page;
  auto& [batches, pending_done] = page;
  PageDelivery delivery(page.sink());
  auto settle = [] {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  };
  const std::string flood(300 * 1024, 'f');
  delivery.push_credited(1, credited(1, flood), flood.size());
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 1; }));

  // The flooding channel's next small piece waits for its batch; the quiet channel's echo goes on its own.
  delivery.push_credited(1, credited(1, "more"), 4);
  delivery.push_credited(2, credited(2, "k"), 1);
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 2; }));
  EXPECT_EQ(batches[1], "[" + credited(2, "k") + "]");
  // One such batch at a time: the next echo follows once the page has taken the first.
  delivery.push_credited(2, credited(2, "j"), 1);
  settle();
  EXPECT_EQ(batches.size(), 2u);
  pending_done[1]();
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 3; }));
  EXPECT_EQ(batches[2], "[" + credited(2, "j") + "]");
  EXPECT_EQ(delivery.backlog(1), credited(1, flood).size() + credited(1, "more").size());

  pending_done[0]();
  ASSERT_TRUE(iterate_until([&] { return batches.size() == 4; }));
  EXPECT_EQ(batches[3], "[" + credited(1, "more") + "]");
  pending_done[2]();
  pending_done[3]();
  EXPECT_EQ(delivery.backlog(1) + delivery.backlog(2), 0u);
}

TEST(PageDelivery, AProducersWakerIsCalledOnceByItsChannelsNextProgress) {
  std::vector<std::function<void()>> pending_done;
  PageDelivery delivery([&](std::string, std::function<void()> done) { pending_done.push_back(std::move(done)); });
  int woken = 0;
  auto wake = [&] { ++woken; };
  delivery.push_credited(5, credited(5, "out"), 3);
  delivery.push_credited(6, credited(6, "other"), 5);
  delivery.wake_on_progress(5, wake);
  delivery.acknowledge(6, 5);  // another channel's progress
  EXPECT_EQ(woken, 0);
  ASSERT_TRUE(iterate_until([&] { return pending_done.size() == 1; }));
  pending_done[0]();  // the page took the batch: the backlog shrank
  EXPECT_EQ(woken, 1);
  delivery.acknowledge(5, 1);  // not armed again: no second call
  EXPECT_EQ(woken, 1);
  delivery.wake_on_progress(5, wake);
  delivery.acknowledge(5, 1);
  EXPECT_EQ(woken, 2);
  delivery.wake_on_progress(5, wake);
  delivery.release(5);  // the producer is gone: its waker goes with it
  delivery.acknowledge(5, 1);
  EXPECT_EQ(woken, 2);
}

}  // namespace

