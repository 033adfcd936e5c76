/*
 * Drives the AI key commands through a headless process and checks both the replies and the text
 * they leave in the secret store. Each test builds a fixture with its own store home, sends get
 * and set calls over the bridge, and reads the saved entry directly, so a wrong reply and a wrong
 * stored form show up separately.
 */
#include <gtest/gtest.h>

#include "commands/creds/secret_store.h"
#include "commands/creds/store_test_support.h"
#include "support/headless.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

// The store home must be declared before the process: the process is started on its path, and
// destruction in reverse order ends the process before the home goes away.
struct AiKeysFixture {
  StoreHome s;
  Headless h{s.home().path().string(), no_desktop_session()};

  // Returns the whole reply rather than its value, so tests can look at either "ok" or "err".
  json get(const std::string& provider) { return h.call("ai_keys_get", {{"provider", provider}}); }
  json set(const std::string& provider, const std::string& key) {
    return h.call("ai_keys_set", {{"provider", provider}, {"key", key}});
  }
  std::optional<std::string> stored() const {
    return tesmoro::commands::secure_store_get(tesmoro::commands::kStoreService, "__ai_keys__");
  }
};

// Provider names match exactly, so "OpenAI" and "openai" hold separate keys and "open" finds
// nothing. An empty key is stored as a value of its own and does not remove the entry.
TEST(AiKeysCommands, OneKeyPerProviderKeptInOneCompactMap) {
  AiKeysFixture f;
  EXPECT_EQ(f.get("openai")["ok"], nullptr);
  EXPECT_EQ(f.set("openrouter", "or-1")["ok"], true);
  EXPECT_EQ(f.set("openai", "sk-1")["ok"], true);
  EXPECT_EQ(f.set("openai", "sk-2")["ok"], true);
  EXPECT_EQ(f.set("OpenAI", "")["ok"], true);
  EXPECT_EQ(f.get("openai")["ok"], "sk-2");
  EXPECT_EQ(f.get("OpenAI")["ok"], "");
  EXPECT_EQ(f.get("openrouter")["ok"], "or-1");
  EXPECT_EQ(f.get("open")["ok"], nullptr);
  // Capitals sort before small letters bytewise, which puts "OpenAI" first whatever the order of
  // the set calls.
  EXPECT_EQ(f.stored(), R"({"OpenAI":"","openai":"sk-2","openrouter":"or-1"})");
}

// One bad part discards the whole map: a number beside a good key, a repeated provider or trailing
// text each lose the readable "openai" entry too. The following set starts from an empty map.
TEST(AiKeysCommands, AMapThatCannotBeReadIsEmptyAndTheNextSetReplacesIt) {
  for (const char* text : {R"({"openai":"sk","n":1})", R"({"openai":1,"openai":"sk"})", R"(["openai"])", "not json",
                           R"({"openai":"sk"} x)"}) {
    SCOPED_TRACE(text);
    AiKeysFixture f;
    ASSERT_TRUE(tesmoro::commands::secure_store_set(tesmoro::commands::kStoreService, "__ai_keys__", text));
    EXPECT_EQ(f.get("openai")["ok"], nullptr);
    EXPECT_EQ(f.set("anthropic", "a")["ok"], true);
    EXPECT_EQ(f.stored(), R"({"anthropic":"a"})");
  }
}

TEST(AiKeysCommands, ArgumentAndStoreFailuresReject) {
  AiKeysFixture f;
  EXPECT_EQ(f.h.call("ai_keys_set", {{"provider", "openai"}})["err"],
            "invalid args `key` for command `ai_keys_set`: command ai_keys_set missing required key key");
  EXPECT_EQ(f.h.call("ai_keys_get", {{"provider", 1}})["err"],
            "invalid args `provider` for command `ai_keys_get`: invalid type: integer `1`, expected a string");
  // Calls rejected for their arguments must not have created an entry.
  EXPECT_EQ(f.stored(), std::nullopt);
  // A directory in place of the data file makes reading it fail, and set must report that instead
  // of writing a fresh map.
  std::filesystem::create_directories(f.s.data_file());
  EXPECT_EQ(f.set("openai", "sk")["err"], "read secrets.enc: Is a directory");
  EXPECT_EQ(f.get("openai")["ok"], nullptr);
}

}  // namespace
