// Encrypted sync between two headless processes, each with its own data folder, signed in to one account on
// the account-service peer; password change and account deletion.
#include <gtest/gtest.h>

#include "commands/account/account_test_support.h"
#include "commands/account/sync_blob.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

constexpr const char* kEmail = "ada@example.org";
// The answer when a downloaded copy does not open with this device's key.
constexpr const char* kUndecryptable = "Could not decrypt your data (wrong password or corrupted blob)";
// The answer of later uploads, once a pull has failed that way: they stop before sending anything.
constexpr const char* kBlocked = "Not uploaded: the account's data could not be decrypted on this device. Pull again first.";

// One device: a headless process with its own data folder, and the test's view of that folder's stores.
struct Device : AccountClient {
  // The store as the device left it, read here under the device's own HOME.
  std::optional<std::string> entry(const std::string& key) const {
    // Changes HOME of the test process itself, because the store is looked up through it. The
    // object lives until the function returns, so the read happens while the device's folder is in
    // place.
    ScopedEnv home("HOME", store.home().path().c_str());
    return tesmoro::commands::secure_store_get(tesmoro::commands::kStoreService, key);
  }
  json creds(const std::string& id) const {
    auto text = entry(id);
    // A missing entry becomes a null value, which is why tests compare with `json()` to say that
    // nothing is stored.
    return text ? json::parse(*text) : json();
  }
  // Throws when there is no saved session, so call it only while signed in; for a signed-out
  // device look at `entry` instead.
  json session() const { return json::parse(entry("__account_session__").value()); }
  json hosts() const { return json::parse(StoreHome::read(store.hosts_file()).value()); }
  void save_hosts(const json& hosts) { EXPECT_EQ(ok_of(h->call("hosts_save", {{"hosts", hosts}})), nullptr); }
  void set_creds(const std::string& id, const json& cred) {
    EXPECT_EQ(ok_of(h->call("creds_set", {{"id", id}, {"cred", cred}})), nullptr);
  }
  void set_ai_key(const std::string& provider, const std::string& key) {
    // This command answers true, where the other two setters answer null.
    EXPECT_EQ(ok_of(h->call("ai_keys_set", {{"provider", provider}, {"key", key}})), true);
  }
  json ai_keys() const {
    auto text = entry("__ai_keys__");
    return text ? json::parse(*text) : json::object();
  }
  json pull() { return call("account_pull"); }
  // The whole set of preferences goes along with each push; leaving it out sends an empty object.
  json push(const json& preferences = json::object()) { return call("account_push", {{"preferences", preferences}}); }
};

// The service side of a test. Its helpers work on the account of `kEmail`, while a second account
// is set up by the test that needs it.
struct Account {
  AccountPeer peer;
  json put_count() const {
    int n = 0;
    // Counts requests, not successes, so an upload refused with a conflict is counted as well.
    for (const json& r : peer.requests()) n += r["method"] == "PUT" && r["path"] == "/api/data";
    return n;
  }
  // The stored blob opened with Node's crypto under `key_hex`: {version, text} or {error}.
  json open_blob(const std::string& key_hex) const {
    // Opens the copy with a second implementation, so an error made alike in the client's
    // encrypting and decrypting would still show.
    return peer.control("POST", "open-blob", {{"email", kEmail}, {"keyHex", key_hex}});
  }
  std::string node_key(const std::string& password) const {
    // Uses the salt of the peer's first account, so `kEmail` has to be the first one registered.
    // The salt is read on each call and therefore follows a password change.
    return peer.control("POST", "scrypt", {{"password", password}, {"saltHex", peer.users()[0]["kdfSalt"]}})["hex"];
  }
  void seed(const std::string& blob, std::int64_t version) const {
    // Puts a copy in place under a chosen version, as if another device had uploaded it.
    peer.control("POST", "seed-blob", {{"email", kEmail}, {"version", version}, {"blob", blob}});
  }
  void sign_in(Device& d, bool registering = false) const {
    d.use(peer.base());
    ASSERT_EQ((registering ? d.register_user(kEmail, nullptr) : d.login(kEmail))["ok"], true);
  }
  // A registers the account, B signs in to it.
  void sign_in_both(Device& a, Device& b) const {
    // A goes first: B's sign-in needs the account that A registers.
    sign_in(a, true);
    sign_in(b);
  }
};

// The second host carries a password within the list itself. It is there to show that a pull
// removes it, while the device that owns the list keeps it.
const json kHostsOfA = json::parse(R"([
  {"id": "h1", "name": "web", "port": 22, "tags": ["prod"]},
  {"id": "h2", "name": "db", "password": "kept in the list by an old version"}
])");

TEST(AccountSync, ASecondDeviceGetsTheFirstOnesDataAndKeepsItsOwn) {
  Account acct;
  Device a, b;
  acct.sign_in_both(a, b);
  a.save_hosts(kHostsOfA);
  a.set_creds("h1", {{"username", "ada"}, {"password", "pw-1"}});
  a.set_creds("h2", {{"passphrase", "pp-2"}, {"password", nullptr}});
  a.set_ai_key("openai", "sk-a");
  b.save_hosts(json::array({{{"id", "b1"}, {"name", "laptop"}}}));
  b.set_creds("b1", {{"password", "pw-b"}});
  const json prefs = {{"tesmoro.v2.terminalPrefs", R"({"fontSize":13})"}};

  // A new account stands at version 0, so the first accepted upload makes version 1.
  EXPECT_EQ(a.push(prefs), (json{{"ok", true}, {"version", 1}}));
  const json opened = acct.open_blob(acct.node_key(kPassword));
  ASSERT_EQ(opened["version"], 1) << opened.dump();
  // The list is uploaded as it stands, with the old password in it; removing it is the job of the
  // device that pulls. The null password in the credentials is kept as null too.
  const json expected = {{"aiKeys", {{"openai", "sk-a"}}},
                         {"creds", {{"h1", {{"username", "ada"}, {"password", "pw-1"}}},
                                    {"h2", {{"passphrase", "pp-2"}, {"password", nullptr}}}}},
                         {"hosts", kHostsOfA},
                         {"preferences", prefs}};
  EXPECT_EQ(opened["text"], expected.dump()) << "compact, members in byte order";

  EXPECT_EQ(b.pull(), (json{{"ok", true}, {"preferences", prefs}}));
  // The expected list is the pulled hosts in their order, without the password inside `h2`,
  // followed by the host only B has.
  json stripped = kHostsOfA;
  stripped[1].erase("password");
  stripped.push_back({{"id", "b1"}, {"name", "laptop"}});
  EXPECT_EQ(b.hosts(), stripped);
  EXPECT_EQ(StoreHome::read(b.store.hosts_file()).value(), stripped.dump(2)) << "pretty, two spaces";
  EXPECT_EQ(b.creds("h1"), a.creds("h1"));
  EXPECT_EQ(b.creds("h2"), a.creds("h2"));
  EXPECT_EQ(b.creds("b1"), (json{{"password", "pw-b"}}));
  EXPECT_EQ(b.ai_keys(), (json{{"openai", "sk-a"}}));
  EXPECT_EQ(b.session()["version"], 1);
  // B now holds version 1, so nothing is downloaded and the preferences come back empty: the page
  // has nothing to apply.
  EXPECT_EQ(b.pull(), (json{{"ok", true}, {"unchanged", true}, {"preferences", json::object()}}));

  // B's own host was kept to be uploaded: its next push carries it to A.
  EXPECT_EQ(b.push(prefs), (json{{"ok", true}, {"version", 2}}));
  EXPECT_EQ(a.pull()["ok"], true);
  EXPECT_EQ(a.hosts().back(), (json{{"id", "b1"}, {"name", "laptop"}}));
  EXPECT_EQ(a.creds("b1"), (json{{"password", "pw-b"}}));
}

TEST(AccountSync, UnchangedPushesSendNothingConflictsRetryOnceAndDeletionsTravel) {
  Account acct;
  Device a, b;
  acct.sign_in_both(a, b);
  a.save_hosts(kHostsOfA);
  a.set_creds("h2", {{"password", "pw-2"}});
  ASSERT_EQ(a.push()["version"], 1);
  // Nothing differs from the last upload, so the version stays and no PUT is sent; the count below
  // confirms it.
  EXPECT_EQ(a.push(), (json{{"ok", true}, {"version", 1}, {"unchanged", true}}));
  EXPECT_EQ(acct.put_count(), 1);
  ASSERT_EQ(b.pull()["ok"], true);
  ASSERT_EQ(b.creds("h2"), (json{{"password", "pw-2"}}));

  // A deletes h2; B, meanwhile, adds b2 and has not pushed it.
  a.save_hosts(json::array({kHostsOfA[0]}));
  ASSERT_EQ(a.push()["version"], 2);
  // B still lists `h2`, which it got by an earlier pull, next to `b2`, which the account has never
  // seen. The pull has to treat the two differently.
  b.save_hosts({kHostsOfA[0], {{"id", "h2"}, {"name", "db"}}, {{"id", "b2"}}});
  b.set_creds("b2", {{"password", "pw-b2"}});
  ASSERT_EQ(b.pull()["ok"], true);
  // `h2` was in the copy B pulled before and is missing from the new one, so it was deleted
  // elsewhere and goes, with its credentials. `b2` was never in a copy, so it is new here and
  // stays.
  EXPECT_EQ(b.hosts(), json::array({kHostsOfA[0], {{"id", "b2"}}}));
  EXPECT_EQ(b.creds("h2"), json());
  EXPECT_EQ(b.creds("b2"), (json{{"password", "pw-b2"}}));

  // A pushes again; B's push meets version 3 and is sent once more on it.
  ASSERT_EQ(a.push({{"k", "a"}})["version"], 3);
  // B stands at version 2 and sends on it, is told of a newer copy, merges version 3 and sends
  // again on that, which makes version 4.
  EXPECT_EQ(b.push({{"k", "b"}}), (json{{"ok", true}, {"version", 4}}));
  json puts;
  for (const json& r : acct.peer.requests())
    if (r["method"] == "PUT") puts.push_back(json::parse(r["body"].get<std::string>())["baseVersion"]);
  // The bases in order: A's three uploads on 0, 1 and 2, then B's refused one on 2 and its second
  // try on 3.
  EXPECT_EQ(puts, json::parse("[0, 1, 2, 2, 3]"));

  // A second conflict is not retried.
  acct.peer.inject({{"method", "PUT"}, {"path", "/api/data"}, {"times", 2}, {"status", 409},
                    {"body", R"({"version":20})"}, {"contentType", "application/json"}});
  // A sends on version 3 and meets the first injected conflict, pulls the real version 4, sends on
  // 4 and meets the second. There it gives up, with the status in the error.
  EXPECT_EQ(a.push({{"k", "again"}}), (json{{"error", "push failed (409)"}}));
  EXPECT_EQ(json::parse(acct.peer.requests().back()["body"].get<std::string>())["baseVersion"], 4)
      << "sent again on the version just merged, not on the one the conflict named";
  // The merge in between has been saved although the upload failed, so the next push starts from
  // version 4.
  EXPECT_EQ(a.session()["version"], 4);
}

TEST(AccountSync, APushThatMeetsANewerCopyMergesItFirst) {
  Account acct;
  Device a, b;
  acct.sign_in_both(a, b);
  a.save_hosts(json::array({{{"id", "h0"}}}));
  ASSERT_EQ(a.push({{"k", "a0"}})["version"], 1);
  ASSERT_EQ(b.pull()["ok"], true);

  b.save_hosts(json::array({{{"id", "h0"}}, {{"id", "hB"}}}));
  b.set_creds("hB", {{"password", "pw-b"}});
  // `only.b` exists on B alone. It shows below whether A's push keeps keys that its own page did
  // not send.
  ASSERT_EQ(b.push({{"k", "b"}, {"only.b", "1"}})["version"], 2);
  a.save_hosts(json::array({{{"id", "h0"}}, {{"id", "hA"}}}));
  // A still stands at version 1 while the service holds 2. The push merges that copy without a
  // separate pull and stores the result as version 3.
  EXPECT_EQ(a.push({{"k", "a"}}), (json{{"ok", true}, {"version", 3}}));

  const json opened = json::parse(acct.open_blob(acct.node_key(kPassword))["text"].get<std::string>());
  json ids;
  for (const json& h : opened["hosts"]) ids.push_back(h["id"]);
  // Pulled hosts come first, in the order of the copy, and the local new one is added at the end.
  EXPECT_EQ(ids, json::parse(R"(["h0", "hB", "hA"])"));
  EXPECT_EQ(opened["creds"]["hB"], (json{{"password", "pw-b"}}));
  EXPECT_EQ(opened["preferences"], (json{{"k", "a"}, {"only.b", "1"}})) << "the page's keys over the pulled ones";
  // The merged result is written to A's own files too, not just uploaded.
  EXPECT_EQ(a.hosts(), opened["hosts"]);
  EXPECT_EQ(a.creds("hB"), (json{{"password", "pw-b"}}));
  EXPECT_EQ(a.session()["version"], 3);

  ASSERT_EQ(b.pull()["ok"], true);
  EXPECT_EQ(b.hosts(), opened["hosts"]);

  // A newer copy this device cannot read is not overwritten.
  acct.seed(tesmoro::commands::encrypt_blob(json{{"hosts", json::array()}}, std::string(64, '7')).value(), 9);
  // The failure comes from the merge within this push, so it is the decryption error; the text
  // about a blocked upload is for pushes that follow a failed pull.
  EXPECT_EQ(a.push({{"k", "a2"}}), (json{{"error", kUndecryptable}}));
  EXPECT_EQ(acct.open_blob(std::string(64, '7'))["version"], 9);
}

TEST(AccountSync, CopiesThisDeviceCannotReadAreNeverOverwritten) {
  Account acct;
  Device a;
  acct.sign_in(a, true);
  a.save_hosts(kHostsOfA);
  // A well-formed copy under a key this device does not have, so it fails on the key and not on
  // its form.
  const std::string foreign = tesmoro::commands::encrypt_blob(json{{"hosts", json::array()}}, std::string(64, '7')).value();
  acct.seed(foreign, 5);

  EXPECT_EQ(a.pull(), (json{{"error", kUndecryptable}}));
  EXPECT_EQ(a.hosts(), kHostsOfA);
  EXPECT_EQ(a.session()["version"], 0) << "kept, so the next pull downloads the copy again";
  EXPECT_EQ(a.push(), (json{{"error", kBlocked}}));
  // A password change uploads the data again under a new key, so it is held back for the same
  // reason as a push.
  EXPECT_EQ(a.call("account_change_password",
                   {{"currentPassword", kPassword}, {"newPassword", "another one 8"}, {"preferences", nullptr}}),
            (json{{"error", kBlocked}}));
  // The last request is still the pull's GET: neither the push nor the password change reached the
  // service.
  EXPECT_EQ(acct.peer.requests().back()["method"], "GET");
  EXPECT_EQ(acct.open_blob(std::string(64, '7'))["text"], R"({"hosts":[]})");
  // Only uploads are blocked. Pulling stays possible, and it is the way out.
  EXPECT_EQ(a.pull(), (json{{"error", kUndecryptable}}));

  // Once a pull succeeds, pushes go out again.
  acct.seed(tesmoro::commands::encrypt_blob(json{{"preferences", {{"p", "1"}}}}, a.session()["encKeyHex"].get<std::string>()).value(), 6);
  // This copy is encrypted with the device's own key, so the pull succeeds and lifts the block.
  EXPECT_EQ(a.pull(), (json{{"ok", true}, {"preferences", {{"p", "1"}}}}));
  EXPECT_EQ(a.hosts(), kHostsOfA) << "a copy without hosts leaves them be";
  EXPECT_EQ(a.push(), (json{{"ok", true}, {"version", 7}}));
}

TEST(AccountSync, AHostsFileThatCannotBeReadIsNeitherOverwrittenNorUploaded) {
  Account acct;
  Device a, b;
  acct.sign_in_both(a, b);
  b.save_hosts(kHostsOfA);
  ASSERT_EQ(b.push()["version"], 1);
  struct Case {
    const char* what;
    std::string content;
    std::string error_start;
  };
  // One file that breaks off, one with a byte that is not UTF-8, and one that is valid JSON but an
  // object instead of a list. None may be taken for an empty list: that would delete the hosts on
  // every device.
  const Case cases[] = {
      {"not JSON", "[{\"id\":", "parse hosts.json: "},
      {"not UTF-8", "[\"\xff\"]", "read hosts.json: stream did not contain valid UTF-8"},
      {"no list", R"({"id":"h1"})", "read hosts.json: the file holds no list of hosts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a.store.write(a.store.hosts_file(), c.content);
    const int puts = acct.put_count();
    // The braced list is evaluated from left to right before the loop begins, so push, pull and
    // password change have all run by the first check.
    for (const json& reply :
         {a.push(), a.pull(),
          a.call("account_change_password",
                 {{"currentPassword", kPassword}, {"newPassword", "another one 8"}, {"preferences", nullptr}})}) {
      ASSERT_TRUE(reply.contains("error")) << reply.dump();
      EXPECT_TRUE(reply["error"].get<std::string>().starts_with(c.error_start)) << reply.dump();
    }
    EXPECT_EQ(StoreHome::read(a.store.hosts_file()).value(), c.content);
    EXPECT_EQ(acct.put_count(), puts);
    // The version stays at 0 although the service has 1, so a later pull still downloads the copy.
    EXPECT_EQ(a.session()["version"], 0);
  }
  // A file that is absent, unlike one that is unreadable, counts as having no hosts, and the pull
  // writes a new one.
  std::filesystem::remove(a.store.hosts_file());
  EXPECT_EQ(a.pull()["ok"], true);
  EXPECT_EQ(a.hosts(), json::parse(R"([{"id":"h1","name":"web","port":22,"tags":["prod"]},{"id":"h2","name":"db"}])"));
}

TEST(AccountSync, ADifferentAccountsCopyReplacesTheLocalData) {
  Account acct;
  Device a, other;
  acct.sign_in(a, true);
  a.save_hosts(kHostsOfA);
  a.set_creds("h1", {{"password", "pw-1"}});
  ASSERT_EQ(a.push()["ok"], true);
  // Another account with data of its own; A signs in to it on the same folder.
  other.use(acct.peer.base());
  ASSERT_EQ(other.register_user("bob@example.org", nullptr)["ok"], true);
  other.save_hosts(json::array({{{"id", "o1"}}}));
  ASSERT_EQ(other.push()["ok"], true);
  ASSERT_EQ(a.call("account_logout")["ok"], true);
  // The folder still holds ada's hosts and credentials, and a record that they were synced with
  // her account.
  ASSERT_EQ(a.login("bob@example.org")["ok"], true);
  EXPECT_EQ(a.pull()["ok"], true);
  // No merging across accounts: ada's hosts would otherwise pass for new local ones, as B's `b2`
  // did earlier, and go up with the next push.
  EXPECT_EQ(a.hosts(), json::array({{{"id", "o1"}}}));
  EXPECT_EQ(a.creds("h1"), json());
  ASSERT_EQ(a.push()["ok"], true);
  EXPECT_EQ(other.pull()["ok"], true);
  EXPECT_EQ(other.hosts(), json::array({{{"id", "o1"}}})) << "nothing of ada's reached bob's account";
}

TEST(AccountSync, PulledDataIsCheckedMemberByMember) {
  Account acct;
  Device a;
  acct.sign_in(a, true);
  a.save_hosts(json::array({{{"id", "mine"}}}));
  a.set_creds("mine", {{"password", "pw"}});
  ASSERT_EQ(a.push()["version"], 1);
  const std::string key = a.session()["encKeyHex"];
  // Mixes good and bad members in one copy. Each is judged by itself, so a bad one is dropped or
  // reduced and the rest still arrives.
  const json pulled = {
      {"hosts", json::parse(R"([5, {"id": "a", "password": "x", "passphrase": "y"}, {"name": "no id"}, {"id": "mine"}])")},
      {"creds", json::parse(R"({"a": {"password": null}, "b": {"password": ""}, "mine": {"password": "new"},
                                "__ai_keys__": {"password": "p"}, "__account_sync__": {"password": "p"}, "c": "pw"})")},
      {"aiKeys", {{"openai", "sk"}, {"openrouter", 5}}},
      {"preferences", {{"k", "v"}}}};
  acct.seed(tesmoro::commands::encrypt_blob(pulled, key).value(), 2);
  EXPECT_EQ(a.pull(), (json{{"ok", true}, {"preferences", {{"k", "v"}}}}));
  // The number 5 becomes an empty object, so the list keeps its length and order. Host `a` loses
  // both secrets, and the one without an id is kept.
  EXPECT_EQ(a.hosts(), json::parse(R"([{}, {"id": "a"}, {"name": "no id"}, {"id": "mine"}])"));
  // A password of null leaves nothing to store for `a`, whereas the empty string of `b` is a value
  // and is kept.
  EXPECT_EQ(a.creds("a"), json());
  EXPECT_EQ(a.creds("b"), (json{{"password", ""}}));
  EXPECT_EQ(a.creds("c"), json());
  EXPECT_EQ(a.creds("mine"), (json{{"password", "new"}}));
  // The number is dropped. The keys also show that the `__ai_keys__` entry among the pulled
  // credentials did not overwrite the store's own entry of that name.
  EXPECT_EQ(a.ai_keys(), (json{{"openai", "sk"}}));
  // The same for the sync record: it still has its own content, not the pulled password.
  EXPECT_TRUE(json::parse(a.entry("__account_sync__").value()).contains("account"));

  struct Reply {
    const char* what;
    std::string body;
    json reply;
    std::int64_t version;
  };
  // The rows build on each other, since each starts from the version the previous one left. 2^63
  // is one more than a signed 64-bit number can hold, and the version becomes 0. The encrypted 5
  // opens but is no object: nothing is merged, yet version 10 is recorded. The two failures leave
  // that 10 alone.
  const Reply replies[] = {
      {"version 2^63, no blob", R"({"version":9223372036854775808})",
       {{"ok", true}, {"empty", true}, {"preferences", json::object()}}, 0},
      {"empty blob", R"({"version":9,"blob":""})", {{"ok", true}, {"empty", true}, {"preferences", json::object()}}, 9},
      {"a blob of a number", json{{"version", 10}, {"blob", tesmoro::commands::encrypt_blob(5, key).value()}}.dump(),
       {{"ok", true}, {"preferences", json::object()}}, 10},
      {"500 with a text", R"({"error":"down for repairs"})", {{"error", "down for repairs"}}, 10},
      {"500 without one", "<html>", {{"error", "pull failed (500)"}}, 10},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.what);
    // The status comes from the row's name, so a row for a failure has to begin with "500".
    const int status = std::string(r.what).starts_with("500") ? 500 : 200;
    acct.peer.inject({{"method", "GET"}, {"path", "/api/data"}, {"status", status}, {"body", r.body},
                      {"contentType", "application/json"}});
    EXPECT_EQ(a.pull(), r.reply);
    EXPECT_EQ(a.session()["version"], r.version);
    // The four hosts of the earlier pull survive all these replies, so an empty or odd copy does
    // not clear the list.
    EXPECT_EQ(a.hosts().size(), 4u);
  }
  // The version goes out as a quoted entity tag, which lets the service answer that nothing
  // changed.
  EXPECT_EQ(acct.peer.requests().back()["headers"]["if-none-match"], "\"v10\"");
}

TEST(AccountSync, PasswordChangeReencryptsAndSignsTheOtherDevicesOut) {
  Account acct;
  Device a, b;
  acct.sign_in_both(a, b);
  a.save_hosts(kHostsOfA);
  ASSERT_EQ(a.push()["version"], 1);
  ASSERT_EQ(b.pull()["ok"], true);
  const std::string old_salt = a.session()["kdfSalt"];
  const json prefs = {{"p", "1"}};
  auto change = [&](const std::string& current, const std::string& next) {
    return a.call("account_change_password", {{"currentPassword", current}, {"newPassword", next}, {"preferences", prefs}});
  };

  // The number of requests so far, to show that a short password is refused on the device:
  // "seven77" has 7 characters and no request is sent for it.
  const std::size_t sent = acct.peer.requests().size();
  EXPECT_EQ(change(kPassword, "seven77"), (json{{"error", "Password must be at least 8 characters"}}));
  EXPECT_EQ(acct.peer.requests().size(), sent);
  EXPECT_EQ(change("not my password", "a new password"), (json{{"error", "Current password is wrong"}}));
  // The wrong current password was refused by the service, and the session kept its salt.
  EXPECT_EQ(a.session()["kdfSalt"], old_salt);

  EXPECT_EQ(change(kPassword, "a new password"), (json{{"ok", true}}));
  const json session = a.session();
  EXPECT_NE(session["kdfSalt"], old_salt);
  EXPECT_EQ(session["kdfSalt"], acct.peer.users()[0]["kdfSalt"]);
  // Both the password and the salt are new, so the key is too, and it must equal the one Node
  // derives from them.
  EXPECT_EQ(session["encKeyHex"], acct.node_key("a new password"));
  // The re-encrypted copy counts as an upload and takes the next version, 2.
  EXPECT_EQ(session["version"], 2);
  const json opened = acct.open_blob(acct.node_key("a new password"));
  EXPECT_EQ(json::parse(opened["text"].get<std::string>())["hosts"], kHostsOfA);
  EXPECT_EQ(opened["version"], 2);

  // The change made B's token invalid. B learns of it on its next request and is signed out.
  EXPECT_EQ(b.pull(), (json{{"error", "session expired"}, {"loggedOut", true}}));
  EXPECT_EQ(b.status()["loggedIn"], false);
  const int puts = acct.put_count();
  // The password change already uploaded these hosts and preferences, so the same content is
  // recognised as unchanged despite the new key.
  EXPECT_EQ(a.push(prefs), (json{{"ok", true}, {"version", 2}, {"unchanged", true}}));
  EXPECT_EQ(acct.put_count(), puts);
  // B signs in with the new password and reads the re-encrypted copy.
  ASSERT_EQ(b.login(kEmail, "a new password")["ok"], true);
  EXPECT_EQ(b.pull(), (json{{"ok", true}, {"preferences", prefs}}));

  // A successful status with an incomplete body. The client must not take over the token alone, so
  // the session is compared as a whole below.
  acct.peer.inject({{"method", "PUT"}, {"path", "/api/auth/password"}, {"status", 200},
                    {"body", R"({"token":"t"})"}, {"contentType", "application/json"}});
  EXPECT_EQ(change("a new password", "third password"), (json{{"error", "malformed server response"}}));
  EXPECT_EQ(a.session(), session);
  acct.peer.control("POST", "revoke", {{"email", kEmail}});
  // A revoked token is told apart from a wrong password: here the session is removed and the page
  // is told.
  EXPECT_EQ(change("a new password", "third password"), (json{{"error", "session expired"}, {"loggedOut", true}}));
  EXPECT_EQ(a.entry("__account_session__"), std::nullopt);
}

TEST(AccountSync, DeletionRemovesTheAccountOnlyWhenTheServiceDidIt) {
  Account acct;
  Device a;
  acct.sign_in(a, true);
  a.save_hosts(kHostsOfA);
  ASSERT_EQ(a.push()["ok"], true);
  auto remove = [&](const std::string& password) { return a.call("account_delete_account", {{"password", password}}); };

  EXPECT_EQ(remove("not my password"), (json{{"error", "Password is wrong"}}));
  // A refusal without a body has no text to show, so the general message stands in for it.
  acct.peer.inject({{"method", "DELETE"}, {"path", "/api/auth/account"}, {"status", 403}});
  EXPECT_EQ(remove(kPassword), (json{{"error", "Request failed"}}));
  acct.peer.inject({{"method", "DELETE"}, {"path", "/api/auth/account"}, {"status", 401},
                    {"body", R"({"error":"token_revoked"})"}, {"contentType", "application/json"}});
  // The token was refused, not the password. The device signs out, but that must not look like a
  // deletion.
  EXPECT_EQ(remove(kPassword),
            (json{{"error", "Session expired. Sign in again to delete your account."}, {"loggedOut", true}}));
  EXPECT_EQ(a.status()["loggedIn"], false);
  EXPECT_EQ(acct.peer.users().size(), 1u) << "the account is still there";
  EXPECT_EQ(remove(kPassword), (json{{"error", "not logged in"}}));

  // The earlier refusal was injected and only the local session was dropped, so the same password
  // still signs in.
  ASSERT_EQ(a.login(kEmail)["ok"], true);
  EXPECT_EQ(remove(kPassword), (json{{"ok", true}}));
  EXPECT_TRUE(acct.peer.users().empty());
  EXPECT_EQ(acct.open_blob(std::string(64, '0'))["error"], "no such account");
  EXPECT_EQ(acct.peer.requests().back()["path"], "/api/auth/account");
  EXPECT_EQ(a.status()["loggedIn"], false);
  EXPECT_EQ(a.hosts(), kHostsOfA) << "local data stays";
  EXPECT_EQ(a.pull(), (json{{"error", "not logged in"}}));
  EXPECT_EQ(a.push(), (json{{"error", "not logged in"}}));
}

}  // namespace
