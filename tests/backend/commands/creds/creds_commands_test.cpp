#include <gtest/gtest.h>

#include "commands/creds/secret_store.h"
#include "commands/creds/store_test_support.h"
#include "support/headless.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

struct CredsFixture {
  StoreHome s;
  Headless h{s.home().path().string(), no_desktop_session()};
};

TEST(CredsCommands, StoredValuesComeBackAsSentAndAreKeptCompactInByteOrder) {
  CredsFixture f;
  EXPECT_EQ(f.h.call("creds_get", {{"id", "never"}}), (json{{"t", "reply"}, {"id", 1}, {"ok", nullptr}}));
  f.h.send_line(R"({"t":"call","id":50,"cmd":"creds_set","payload":{"id":"h1","cred":{"password":"p w","passphrase":"x"}}})");
  EXPECT_EQ(f.h.wait_reply(50)["ok"], nullptr);
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["ok"], (json{{"password", "p w"}, {"passphrase", "x"}}));
  EXPECT_EQ(f.s.plaintext(), R"({"com.tesmoro.app/h1":"{\"passphrase\":\"x\",\"password\":\"p w\"}"})");

  EXPECT_EQ(f.h.call("creds_set", {{"id", "h1"}, {"cred", json::object()}})["ok"], nullptr);
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["ok"], json::object());
  EXPECT_EQ(f.h.call("creds_set", {{"id", "H1"}, {"cred", 7}})["ok"], nullptr);
  EXPECT_EQ(f.h.call("creds_get", {{"id", "H1"}})["ok"], 7);
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["ok"], json::object());
}

TEST(CredsCommands, RejectionsAndWhatTheyLeaveBehind) {
  CredsFixture f;
  // An entry written by another program that is not JSON.
  ASSERT_TRUE(tesmoro::commands::secure_store_set(tesmoro::commands::kStoreService, "odd", "not json"));
  EXPECT_EQ(f.h.call("creds_get", {{"id", "odd"}})["err"],
            "parse creds for odd: parse error at line 1, column 2: syntax error while parsing value - invalid "
            "literal; last read: 'no'");

  EXPECT_EQ(f.h.call("creds_set", {{"id", "h1"}})["err"],
            "invalid args `cred` for command `creds_set`: command creds_set missing required key cred");
  EXPECT_EQ(f.h.call("creds_set", {{"cred", json::object()}})["err"],
            "invalid args `id` for command `creds_set`: command creds_set missing required key id");
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["ok"], nullptr);

  // The store's own entries are not host ids: the AI keys and the account session stay out of reach.
  ASSERT_EQ(f.h.call("ai_keys_set", {{"provider", "openai"}, {"key", "sk"}})["ok"], true);
  for (const char* id : {"__ai_keys__", "__account_session__", "__account_sync__"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.h.call("creds_get", {{"id", id}})["err"], std::string("host id ") + id + " is reserved");
    EXPECT_EQ(f.h.call("creds_set", {{"id", id}, {"cred", json::object()}})["err"],
              std::string("host id ") + id + " is reserved");
  }
  EXPECT_EQ(f.h.call("ai_keys_get", {{"provider", "openai"}})["ok"], "sk");

  // A store that cannot be read rejects both: a set does not answer success, and a get does not answer null,
  // which the editor would take for "nothing stored" and save empty secrets over the real ones.
  std::filesystem::remove(f.s.data_file());
  std::filesystem::create_directory(f.s.data_file());
  EXPECT_EQ(f.h.call("creds_set", {{"id", "h1"}, {"cred", json::object()}})["err"],
            "read secrets.enc: Is a directory");
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["err"], "read secrets.enc: Is a directory");
}

TEST(CredsCommands, ALockedKeyringRejectsTheReadAndKeepsTheSavedSecrets) {
  CredsFixture f;
  f.h.send_line(R"({"t":"call","id":50,"cmd":"creds_set","payload":{"id":"h1","cred":{"password":"pw"}}})");
  ASSERT_EQ(f.h.wait_reply(50)["ok"], nullptr);
  const auto key = StoreHome::read(f.s.key_file()), data = StoreHome::read(f.s.data_file());
  // A key file sealed by a Secret Service that this session cannot reach.
  f.s.write(f.s.key_file(), "TMKEY1S:" + std::string(60, 'x'));
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["err"],
            "unprotect secure-store.key: the Secret Service did not answer: no session bus");
  EXPECT_EQ(StoreHome::read(f.s.data_file()), data);
  f.s.write(f.s.key_file(), key.value());
  EXPECT_EQ(f.h.call("creds_get", {{"id", "h1"}})["ok"], (json{{"password", "pw"}}));
}

TEST(CredsCommands, TwoInstancesSettingDifferentEntriesAtOnceKeepThemAll) {
  StoreHome s;
  constexpr int kPerInstance = 25;
  Headless a(s.home().path().string(), no_desktop_session());
  Headless b(s.home().path().string(), no_desktop_session());
  std::vector<int> ids_a, ids_b;
  // Both instances get all their calls before either answers, so their read-modify-writes overlap.
  for (int i = 0; i < kPerInstance; ++i) {
    ids_a.push_back(a.send_call("creds_set", {{"id", "a" + std::to_string(i)}, {"cred", {{"password", "pa"}}}}));
    ids_b.push_back(b.send_call("creds_set", {{"id", "b" + std::to_string(i)}, {"cred", {{"password", "pb"}}}}));
  }
  for (int id : ids_a) EXPECT_EQ(a.wait_reply(id)["ok"], nullptr);
  for (int id : ids_b) EXPECT_EQ(b.wait_reply(id)["ok"], nullptr);
  for (int i = 0; i < kPerInstance; ++i) {
    EXPECT_EQ(a.call("creds_get", {{"id", "b" + std::to_string(i)}})["ok"], (json{{"password", "pb"}}));
    EXPECT_EQ(b.call("creds_get", {{"id", "a" + std::to_string(i)}})["ok"], (json{{"password", "pa"}}));
  }
}

}  // namespace
