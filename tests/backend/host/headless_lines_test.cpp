// The headless host answers every line it is sent, also the ones it cannot read, and keeps serving.
#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/temp_home.h"

using namespace tesmoro::testing;
using nlohmann::json;
using namespace std::string_literals;

namespace {

std::string deep_brackets(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(HeadlessLines, EveryUnreadableLineIsAnsweredByItsIdAndTheHostServesOn) {
  const struct {
    std::string line;
    int id;
    std::string error_start;
  } cases[] = {
      // 200 KB nested 100,000 levels: copying it used to overflow the stack, even for a bare ping.
      {R"({"t":"call","id":1,"cmd":"ping","payload":)" + deep_brackets(100'000) + "}", 1,
       "Unreadable message: JSON nested deeper than 512 levels"},
      {R"({"t":"call","id":2,"cmd":"ping","payload":{"x":)" + deep_brackets(600) + "}}", 2,
       "Unreadable message: JSON nested deeper than 512 levels"},
      {"{\"t\":\"call\",\"id\":3,\"cmd\":\"pi\xffng\",\"payload\":{}}", 3, "Unreadable message: Invalid JSON: "},
      {R"({"t":"call","id":4,"cmd":"ping","payload":{"x":"\ud800"}})", 4, "Unreadable message: Invalid JSON: "},
      {R"({"t":"call","cmd":"\udc00","payload":{},"id":5})", 5, "Unreadable message: Invalid JSON: "},
      // A raw NUL neither cuts the line short nor joins it to the next one.
      {"{\"t\":\"call\",\"id\":6,\"cmd\":\"ping\0\"}"s, 6, "Unreadable message: Invalid JSON: "},
      {R"({"t":"call","id":7})", 7, "Unreadable message: no command name"},
      {R"({"t":"cal","id":8,"cmd":"ping"})", 8, "Unreadable message: unknown kind"},
      {R"({"id":9,"cmd":"ping"})", 9, "Unreadable message: unknown kind"},
  };
  TempHome home;
  Headless h(home.path().string());
  for (const auto& c : cases) h.send_line(c.line);
  for (const auto& c : cases) {
    json reply = h.wait_reply(c.id);
    ASSERT_TRUE(reply.contains("err")) << reply;
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with(c.error_start)) << c.id << ": " << reply["err"];
  }
  // Nesting within the limit is served.
  h.send_line(R"({"t":"call","id":20,"cmd":"ping","payload":{"x":)" + deep_brackets(500) + "}}");
  EXPECT_TRUE(h.wait_reply(20).contains("ok"));
  // Without an id that can be read the answer has id null.
  const std::string no_id[] = {"not json", R"({"t":"call","cmd":"ping"})", R"([{"id":21}])",
                               R"({"payload":{"id":22},"cmd":"\ud800"})"};
  for (const std::string& line : no_id) {
    h.send_line(line);
    auto reply = h.wait_message("reply", std::chrono::seconds(20));
    ASSERT_TRUE(reply) << line;
    EXPECT_EQ((*reply)["id"], nullptr) << line;
    EXPECT_TRUE((*reply)["err"].get<std::string>().starts_with("Unreadable message: ")) << line;
  }
  // An asset request that cannot be read is answered as a bad request.
  h.send_line(R"({"t":"asset","id":30,"path":"\ud800"})");
  auto asset = h.wait_message("asset", std::chrono::seconds(20));
  ASSERT_TRUE(asset);
  EXPECT_EQ((*asset)["id"], 30);
  EXPECT_EQ((*asset)["status"], 400);
  EXPECT_TRUE(h.call("ping").contains("ok"));
  EXPECT_EQ(h.finish(), 0);
}

}  // namespace
