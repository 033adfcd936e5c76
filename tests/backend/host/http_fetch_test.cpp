/*
 * Drives the desktop host's HTTP fetcher through the calls a page would make, against a test
 * server. A fetch call checks the request and answers with its id; with that id, fetch_send yields
 * the response head, fetch_read_body passes the body to a channel, and fetch_cancel gives the
 * request up. The fixture turns each asynchronous answer into a blocking result, while a recording
 * host keeps the channel messages so that the body can be compared.
 */
#include "host/desktop/http_fetch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>

#include "bridge/base64.h"
#include "update_feed.h"

using namespace tesmoro;
using namespace tesmoro::host;
using bridge::Json;

namespace {

// Collects what the fetcher sends to the page's channels.
class RecordingHost : public Host {
 public:
  void send_channel(std::uint32_t id, std::string json_message) override {
    // Sender and reader take the same lock, so messages may arrive on another thread while a test
    // reads a body.
    std::lock_guard<std::mutex> lock(mutex_);
    messages_[id].push_back(Json::parse(json_message));
  }
  void emit_event(std::string, std::string) override {}
  std::string body(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // Each message holds its piece as base64 in "data". Pieces are joined in arrival order, so a
    // swapped chunk gives a different body; an id with no messages gives an empty string.
    for (const Json& m : messages_[id]) out += *tesmoro::bridge::base64_decode(m["data"].get<std::string>());
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::vector<Json>> messages_;
};

struct FetchFixture : ::testing::Test {
  FetchFixture() { app.attach_host(host); }

  // Calls one fetcher function and waits for its answer.
  bridge::Answer call(void (HttpFetcher::*fn)(bridge::Call&), const char* name, Json payload) {
    // Shared with the reply callback, so the promise still exists if the answer comes after the
    // wait below has given up.
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto answered = promise->get_future();
    bridge::Call c{name, "main", bridge::Payload{std::move(payload)},
                   bridge::ReplyHandle(name, [promise](bridge::Answer a) { promise->set_value(std::move(a)); })};
    (fetcher.*fn)(c);
    if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) throw std::runtime_error("no answer");
    return answered.get();
  }
  std::uint64_t start(const std::string& url, const std::string& method = "GET") {
    auto a = call(&HttpFetcher::fetch, "plugin:http|fetch", Json{{"method", method}, {"url", url}});
    EXPECT_TRUE(a.resolved) << a.text;
    // The answer's text is the request id as a bare JSON number.
    return Json::parse(a.text).get<std::uint64_t>();
  }

  // Members are destroyed in reverse order, so the fetcher goes first, while the app, host and
  // server still exist.
  tesmoro::testing::UpdateFeedServer server;
  RecordingHost host;
  App app{std::span<const CommandRow>{}};
  std::vector<std::string> scope{"https://**", "http://**"};
  HttpFetcher fetcher{app, scope};
};

TEST_F(FetchFixture, TheResponseHeadThenTheWholeBodyArriveOverTheChannel) {
  std::string body;
  // Numbered lines make a lost, repeated or swapped piece visible; the whole is 428,890 bytes.
  for (int i = 0; i < 40000; ++i) body += "line " + std::to_string(i) + "\n";
  server.serve("/data", body);
  auto rid = start(server.url("/data"));
  auto head = call(&HttpFetcher::fetch_send, "plugin:http|fetch_send", Json{{"rid", rid}});
  ASSERT_TRUE(head.resolved) << head.text;
  Json h = Json::parse(head.text);
  EXPECT_EQ(h["status"], 200);
  EXPECT_EQ(h["url"], server.url("/data"));
  EXPECT_NE(h["headers"].dump().find("Content-Length"), std::string::npos);
  auto done = call(&HttpFetcher::fetch_read_body, "plugin:http|fetch_read_body",
                   Json{{"rid", rid}, {"onChunk", "__CHANNEL__:5"}});
  ASSERT_TRUE(done.resolved) << done.text;
  // Compared without further waiting: the answer must not come before the last chunk has been
  // sent.
  EXPECT_EQ(host.body(5), body);

  // An error status is a response like any other.
  auto missing = start(server.url("/nothing"));
  EXPECT_EQ(Json::parse(call(&HttpFetcher::fetch_send, "plugin:http|fetch_send", Json{{"rid", missing}}).text)["status"],
            404);
}

TEST_F(FetchFixture, AddressesOutsideTheScopeAreRefusedBeforeAnyRequest) {
  // The first three fail by their scheme; the last two have an allowed scheme but no host, or a
  // space in it.
  for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "data:text/plain,x", "http://",
                          "https://exa mple.com/"}) {
    auto a = call(&HttpFetcher::fetch, "plugin:http|fetch", Json{{"method", "GET"}, {"url", url}});
    EXPECT_FALSE(a.resolved) << url;
    EXPECT_EQ(a.text, std::string("url not allowed on the configured scope: ") + url);
  }
  // The line break in the value would begin a second header line. The error names the header
  // without repeating its value.
  auto bad_header = call(&HttpFetcher::fetch, "plugin:http|fetch",
                         Json{{"method", "GET"}, {"url", server.url("/")}, {"headers", Json::array({Json::array({"X-A", "1\r\nInjected: yes"})})}});
  EXPECT_EQ(bad_header.text, "Invalid header: X-A");
  EXPECT_EQ(server.requests("/"), 0);
}

TEST_F(FetchFixture, ANetworkFailureSaysFailedToFetch) {
  // The address is within the scope, so fetch still gives an id; the failed connection is reported
  // by fetch_send.
  auto rid = start("http://127.0.0.1:1/");
  auto head = call(&HttpFetcher::fetch_send, "plugin:http|fetch_send", Json{{"rid", rid}});
  ASSERT_FALSE(head.resolved);
  EXPECT_TRUE(head.text.starts_with("Failed to fetch: ")) << head.text;
}

TEST_F(FetchFixture, CancellingStopsARequestWhoseBodyIsNotRead) {
  server.serve("/big", std::string(20 * 1024 * 1024, 'x'));  // more than the unread bound: the transfer waits
  auto rid = start(server.url("/big"));
  ASSERT_TRUE(call(&HttpFetcher::fetch_send, "plugin:http|fetch_send", Json{{"rid", rid}}).resolved);
  EXPECT_TRUE(call(&HttpFetcher::fetch_cancel, "plugin:http|fetch_cancel", Json{{"rid", rid}}).resolved);
  auto body = call(&HttpFetcher::fetch_read_body, "plugin:http|fetch_read_body",
                   Json{{"rid", rid}, {"onChunk", "__CHANNEL__:9"}});
  // Either outcome is accepted: the cancelled request may already be forgotten, or still be known
  // and answer that it was cancelled.
  if (!body.text.starts_with("Unknown request")) {
    EXPECT_FALSE(body.resolved);
    EXPECT_EQ(body.text, "Request cancelled");
  }
}

}  // namespace
