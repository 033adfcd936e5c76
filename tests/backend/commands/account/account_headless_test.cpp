// The account client through the headless host against the account-service peer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/account/account_test_support.h"
#include "support/sshd_fixture.h"

using namespace tesmoro::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Opened in binary mode so the bytes are compared as stored, with no newline translation. A file
// that cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parsed with ordered_json because plain json sorts members by key and would hide the order they
// were written in.
std::vector<std::string> member_names(const std::string& text) {
  std::vector<std::string> names;
  const auto parsed = nlohmann::ordered_json::parse(text);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) names.push_back(it.key());
  return names;
}

// Follows one registration through its three traces: what the service stored, what its request log
// shows, and what the client saved. Each is checked against a value computed by the peer, not by
// the client's own code.
TEST(AccountHeadless, RegisterStoresAHashedPasswordAndSavesTheSessionWithTheDerivedKey) {
  AccountPeer peer;
  AccountClient c;
  EXPECT_EQ(c.use(peer.base()), (json{{"ok", true}, {"apiBaseUrl", peer.base()}}));
  EXPECT_EQ(c.register_user("ada@example.org", "ada"),
            (json{{"ok", true}, {"email", "ada@example.org"}, {"username", "ada"}}));

  // The service got the password, and keeps only a salted hash of it.
  const json users = peer.users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(file_bytes(peer.database()).find(kPassword), std::string::npos);
  // The hash is kept as hex, so 64 digits are 32 bytes.
  EXPECT_EQ(users[0]["passwordHash"].get<std::string>().size(), 64u);
  // The request log never keeps the password; the stored hash shows the exact text arrived.
  const json sent = json::parse(peer.requests().back()["body"].get<std::string>());
  EXPECT_EQ(sent, (json{{"email", "ada@example.org"}, {"username", "ada"}}));
  EXPECT_EQ(peer.control("POST", "scrypt", {{"password", kPassword}, {"saltHex", users[0]["passwordSalt"]}})["hex"],
            users[0]["passwordHash"]);

  // The saved entry: compact, declared member order, the address it was made with last.
  const std::string saved = c.saved().value();
  // Parsing and dumping again drops any whitespace but keeps the member order, so equality means
  // the saved text was already compact. Plain json would sort the members and the comparison would
  // fail.
  EXPECT_EQ(saved, nlohmann::ordered_json::parse(saved).dump());
  EXPECT_EQ(member_names(saved), (std::vector<std::string>{"token", "email", "username", "userId", "kdfSalt",
                                                           "encKeyHex", "version", "emailVerified", "apiBaseUrl"}));
  const json session = json::parse(saved);
  EXPECT_EQ(session["userId"], users[0]["id"]);
  EXPECT_EQ(session["kdfSalt"], users[0]["kdfSalt"]);
  EXPECT_EQ(session["version"], 0);
  EXPECT_EQ(session["emailVerified"], false);
  EXPECT_EQ(session["apiBaseUrl"], peer.base());
  // The data key is Node's scrypt of the password and the account's salt.
  const json node_key =
      peer.control("POST", "scrypt", {{"password", kPassword}, {"saltHex", users[0]["kdfSalt"]}});
  // The key is derived with `kdfSalt`, while the hash the service checks at sign-in is derived
  // with `passwordSalt`: one password, two separate derivations.
  EXPECT_EQ(session["encKeyHex"], node_key["hex"]);

  EXPECT_EQ(c.status().dump(), json({{"loggedIn", true}, {"email", "ada@example.org"}, {"username", "ada"},
                                     {"apiBaseUrl", peer.base()}, {"emailVerified", false}})
                                   .dump());
  // Registration without a user name sends null, and a taken e-mail shows the service's message.
  EXPECT_EQ(c.register_user("bob@example.org", nullptr)["username"], nullptr);
  EXPECT_EQ(json::parse(peer.requests().back()["body"].get<std::string>())["username"], nullptr);
  // The client is still signed in as bob here. The refusal comes from the service, and its wording
  // is passed on unchanged.
  EXPECT_EQ(c.register_user("ada@example.org", nullptr),
            (json{{"error", "An account with this e-mail already exists"}}));
}

TEST(AccountHeadless, SignedInAcrossRestartsAndSignInByUserNameGetsTheStoredEmail) {
  AccountPeer peer;
  AccountClient c;
  c.use(peer.base());
  ASSERT_EQ(c.register_user("grace@example.org", "grace")["ok"], true);
  const std::string saved = c.saved().value();

  // The service is stopped before the restart, so the status that follows can only come from the
  // saved entry.
  peer.stop();
  c.restart();
  EXPECT_EQ(c.status().dump(), json({{"loggedIn", true}, {"email", "grace@example.org"}, {"username", "grace"},
                                     {"apiBaseUrl", peer.base()}, {"emailVerified", false}})
                                   .dump());

  peer.start();  // the same database file
  EXPECT_EQ(c.login("grace"), (json{{"ok", true}, {"email", "grace@example.org"}, {"username", "grace"}}));
  const json session = json::parse(c.saved().value());
  // Each sign-in gets a token of its own, but the data key has to stay the same: it depends only
  // on the password and the account's salt. A different key would leave data encrypted earlier
  // unreadable.
  EXPECT_NE(session["token"], json::parse(saved)["token"]);
  EXPECT_EQ(session["encKeyHex"], json::parse(saved)["encKeyHex"]);
  // After this sign-in the flag is unknown, not false. It is left out of the saved entry and of
  // the status alike, whereas registration stored an explicit false.
  EXPECT_FALSE(session.contains("emailVerified"));
  EXPECT_EQ(c.status().count("emailVerified"), 0u);
  // A refused sign-in must not disturb the session already there, so the saved token is compared
  // before and after.
  EXPECT_EQ(c.login("grace", "wrong password 1"), (json{{"error", "Wrong e-mail, user name or password"}}));
  EXPECT_EQ(json::parse(c.saved().value())["token"], session["token"]);
}

TEST(AccountHeadless, VerificationRevocationAndLogout) {
  AccountPeer peer;
  AccountClient c;
  c.use(peer.base());
  ASSERT_EQ(c.register_user("lin@example.org", nullptr)["ok"], true);
  const std::string code = peer.last_code("lin@example.org");
  // The code goes out exactly as typed. With the space trimmed the peer would have accepted it and
  // the checks below would start from a verified account.
  EXPECT_EQ(c.call("account_verify_email", {{"code", " " + code}}),
            (json{{"error", "That verification code is wrong or has expired"}}));
  // The peer's log leaves the code out, as it does with passwords.
  EXPECT_FALSE(json::parse(peer.requests().back()["body"].get<std::string>()).contains("code"));
  EXPECT_EQ(c.call("account_resend_verification"), (json{{"ok", true}}));
  // The code is fetched again after the resend instead of reusing the one read at registration.
  EXPECT_EQ(c.call("account_verify_email", {{"code", peer.last_code("lin@example.org")}}), (json{{"ok", true}}));
  EXPECT_EQ(c.status()["emailVerified"], true);
  // The flag is written to the saved entry as well, so it does not depend on the running process.
  EXPECT_EQ(json::parse(c.saved().value())["emailVerified"], true);

  // From here the peer refuses the token the client still holds. The next signed-in request finds
  // out, removes the saved entry and tells the page with `loggedOut`.
  peer.control("POST", "revoke", {{"email", "lin@example.org"}});
  EXPECT_EQ(c.call("account_resend_verification"),
            (json{{"error", "Session expired. Please sign in again."}, {"loggedOut", true}}));
  EXPECT_EQ(c.saved(), std::nullopt);
  EXPECT_EQ(c.status()["loggedIn"], false);
  // With no session left the command answers by itself, whatever the code is.
  EXPECT_EQ(c.call("account_verify_email", {{"code", "1"}}), (json{{"error", "not logged in"}}));

  // Logout tells the service (which revokes the token) and signs out even when the service is gone.
  ASSERT_EQ(c.login("lin@example.org")["ok"], true);
  const std::string token = json::parse(c.saved().value())["token"];
  EXPECT_EQ(c.call("account_logout"), (json{{"ok", true}}));
  // Taken right after the logout: `back()` is the latest request, and another call to the service
  // would push this one up the log.
  const json logout = peer.requests().back();
  EXPECT_EQ(logout["path"], "/api/auth/logout");
  EXPECT_FALSE(logout["headers"].contains("authorization")) << "the log keeps no token";
  // `bearerUser` is the account the peer matched to the token, which shows the token was sent
  // although the log does not hold it. This peer has one account, so index 0 is the right one.
  EXPECT_EQ(logout["bearerUser"], peer.users()[0]["id"]);
  EXPECT_EQ(logout["headers"]["content-type"], "application/json");
  EXPECT_EQ(logout["body"], "{}");
  ASSERT_EQ(c.login("lin@example.org")["ok"], true);
  // Signing out must work offline too: the request cannot be delivered, yet the reply is ok and
  // the local entry is gone.
  peer.stop();
  EXPECT_EQ(c.call("account_logout"), (json{{"ok", true}}));
  EXPECT_EQ(c.saved(), std::nullopt);
  EXPECT_EQ(c.status()["loggedIn"], false);
}

// Two requests overlap here: one sent with the old token, whose refusal is held back, and a
// sign-in that replaces the session meanwhile. The refusal then arrives for a token that is no
// longer the current one.
TEST(AccountHeadless, ALateRefusalOfAnOldTokenLeavesTheNewerSessionSignedIn) {
  AccountPeer peer;
  AccountClient c;
  c.use(peer.base());
  ASSERT_EQ(c.register_user("kim@example.org", nullptr)["ok"], true);
  // Matches only the resend path, so the sign-in below is answered normally while this reply is
  // held back for six seconds.
  peer.inject({{"method", "POST"}, {"path", "/api/auth/resend-verification"}, {"status", 401},
               {"body", R"({"error":"token_revoked"})"}, {"contentType", "application/json"}, {"stallMs", 6000}});
  const auto start = Clock::now();
  // Sent without waiting for the reply. `call` would block until the refusal and the two requests
  // would never overlap.
  const int resend = c.h->send_call("account_resend_verification", json::object());
  EXPECT_EQ(c.login("kim@example.org")["ok"], true);  // a new session while the old token's request waits
  // Checks the test's own premise: had the sign-in taken longer than the stall, the refusal would
  // have come first and the rest would prove nothing.
  ASSERT_LT(Clock::now() - start, std::chrono::milliseconds(6000)) << "the sign-in did not end before the refusal";
  // The old request still gets the answer its own token earned, but that answer must not clear the
  // session made since.
  EXPECT_EQ(c.h->wait_reply(resend)["ok"],
            (json{{"error", "Session expired. Please sign in again."}, {"loggedOut", true}}));
  EXPECT_EQ(c.status()["loggedIn"], true);
  EXPECT_TRUE(c.saved().has_value());
}

TEST(AccountHeadless, SignedInRequestsGoOnlyToTheAddressTheSessionWasMadeWith) {
  // Two services, so a token sent to the wrong one would show up in the log of `second`.
  AccountPeer first, second;
  AccountClient c;
  c.use(first.base());
  ASSERT_EQ(c.register_user("eve@example.org", nullptr)["ok"], true);
  EXPECT_EQ(c.use(second.base()), (json{{"error", "log out before changing the server"}}));
  // Even an account-config.json edited by hand while signed in does not get the token elsewhere.
  c.store.write(c.store.folder() / "account-config.json", json{{"apiBaseUrl", second.base()}}.dump());
  EXPECT_EQ(c.call("account_resend_verification"), (json{{"ok", true}}));
  // While signed in, the address saved with the session wins over the one in the config file.
  EXPECT_EQ(c.status()["apiBaseUrl"], first.base());
  EXPECT_EQ(first.requests().back()["path"], "/api/auth/resend-verification");
  // No request at all may have arrived, with or without a token.
  EXPECT_TRUE(second.requests().empty());
  // Signed out, the file's address is in effect again.
  EXPECT_EQ(c.call("account_logout"), (json{{"ok", true}}));
  EXPECT_EQ(c.status()["apiBaseUrl"], second.base());
}

TEST(AccountHeadless, CollaborationAddressUsesTheWebSocketSchemeAndEscapesTheToken) {
  AccountClient c;
  // With nobody signed in the address is null, not an error.
  EXPECT_EQ(c.call("account_ws_url"), nullptr);
  c.restart();
  c.save(R"({"token":"a+b/c== &x","email":"e@x","userId":"u","kdfSalt":"00","encKeyHex":"ab","version":-5,)"
         R"("apiBaseUrl":"https://acct.example.invalid/http:/x","extra":[1]})");
  // Only the scheme at the front changes, https to wss, and the "http:/x" within the path stays.
  // In the token a space becomes %20 and "&" becomes %26, so neither can break the query. The
  // negative version and the unknown member `extra` do not stop the entry from being read.
  EXPECT_EQ(c.call("account_ws_url"), "wss://acct.example.invalid/http:/x/ws?token=a%2Bb%2Fc%3D%3D%20%26x");
  // No user name or verification flag: both absent, written back as null and left out.
  EXPECT_EQ(c.status().dump(), json({{"loggedIn", true}, {"email", "e@x"}, {"username", nullptr},
                                     {"apiBaseUrl", "https://acct.example.invalid/http:/x"}})
                                   .dump());
  // Needed before `use` below, which refuses to change the server while signed in.
  EXPECT_EQ(c.call("account_logout"), (json{{"ok", true}}));

  AccountPeer peer;
  c.use(peer.base());
  ASSERT_EQ(c.register_user("sam@example.org", nullptr)["ok"], true);
  // The peer's tokens are base64: "+", "/" and "=" are the characters to escape.
  std::string escaped;
  // `get` returns a string of its own, which the loop keeps alive, so the parsed temporary it came
  // from may go.
  for (char ch : json::parse(c.saved().value())["token"].get<std::string>())
    escaped += ch == '+' ? "%2B" : ch == '/' ? "%2F" : ch == '=' ? "%3D" : std::string(1, ch);
  EXPECT_EQ(c.call("account_ws_url"), "ws" + peer.base().substr(4) + "/ws?token=" + escaped);
}

TEST(AccountHeadless, SavedSessionsThatCannotBeReadSignOutAndStay) {
  // One defect per entry: a version that is text, a member given twice, no version, a fractional
  // version, a numeric user id, a numeric user name, and text that is not JSON. Any one of them
  // makes the whole entry unreadable; no partial session is built from the rest.
  const char* unreadable[] = {
      R"({"token":"t","email":"e","userId":"u","kdfSalt":"00","encKeyHex":"ab","version":"7"})",
      R"({"token":"t","email":"e","userId":"u","kdfSalt":"00","encKeyHex":"ab","version":1,"email":"f"})",
      R"({"token":"t","email":"e","userId":"u","kdfSalt":"00","encKeyHex":"ab"})",
      R"({"token":"t","email":"e","userId":"u","kdfSalt":"00","encKeyHex":"ab","version":1.5})",
      R"({"token":"t","email":"e","userId":5,"kdfSalt":"00","encKeyHex":"ab","version":1})",
      R"({"token":"t","email":"e","userId":"u","kdfSalt":"00","encKeyHex":"ab","version":1,"username":3})",
      "not json",
  };
  for (const char* text : unreadable) {
    SCOPED_TRACE(text);
    AccountClient c;
    c.save(text);
    EXPECT_EQ(c.status()["loggedIn"], false);
    EXPECT_EQ(c.call("account_ws_url"), nullptr);
    // The entry is left exactly as it was. The client counts as signed out but does not delete
    // what it could not read.
    EXPECT_EQ(c.saved(), text);
  }
}

// Replies the client must turn into a clear error, with nothing saved.
TEST(AccountHeadless, BadRepliesFromTheServiceSignNobodyIn) {
  // `reply` holds only what differs between the cases. The method and path are the same for all
  // and are added in the loop.
  struct Case {
    const char* what;
    json reply;
    std::string error;
  };
  // Two rows need care. A `message` that is not text gives the generic error even though `error`
  // holds a usable one. A salt that is not hex passes the check of the reply's shape and fails
  // only when the key is derived; the position counts from 0, so the "g" in "0g" is at 1.
  const Case cases[] = {
      {"HTML 500", {{"status", 500}, {"body", "<html><body>oops</body></html>"}, {"contentType", "text/html"}},
       "Request failed (500)"},
      {"204", {{"status", 204}}, "Unexpected server response"},
      {"numeric user id",
       {{"status", 200}, {"body", R"({"token":"t","kdfSalt":"00","user":{"id":5}})"}},
       "Unexpected server response"},
      {"no user", {{"status", 200}, {"body", R"({"token":"t","kdfSalt":"00"})"}}, "Unexpected server response"},
      {"missing salt", {{"status", 200}, {"body", R"({"token":"t","user":{"id":"u"}})"}},
       "Unexpected server response"},
      {"message a number", {{"status", 400}, {"body", R"({"message":5,"error":"text"})"}}, "Request failed (400)"},
      {"error text", {{"status", 401}, {"body", R"({"error":"locked"})"}}, "locked"},
      {"salt not hex", {{"status", 200}, {"body", R"({"token":"t","kdfSalt":"0g","user":{"id":"u"}})"}},
       "key derivation failed: Invalid character 'g' at position 1"},
  };
  AccountPeer peer;
  AccountClient c;
  c.use(peer.base());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Copied because the table is const and the method and path still have to be added.
    json reply = k.reply;
    reply["method"] = "POST";
    reply["path"] = "/api/auth/login";
    // Injected anew for each case, right before the sign-in that is to meet it.
    peer.inject(reply);
    EXPECT_EQ(c.login("x@example.org"), (json{{"error", k.error}}));
    EXPECT_EQ(c.status()["loggedIn"], false);
    EXPECT_EQ(c.saved(), std::nullopt);
  }
  // Here the connection is reset and there is no reply to read. The rest of the text depends on
  // the network layer, so only its beginning is compared.
  peer.inject({{"method", "POST"}, {"path", "/api/auth/login"}, {"reset", true}});
  const std::string reset = c.login("x@example.org")["error"];
  EXPECT_TRUE(reset.starts_with("Cannot reach the server: ")) << reset;
  EXPECT_EQ(c.saved(), std::nullopt);
}

TEST(AccountHeadless, AStalledServiceIsAnsweredWithinTheLimit) {
  AccountPeer peer;
  // The limit is lowered through the environment of this one process, so the test takes seconds.
  // The stall of 60000 ms is far beyond it, so an answer within 4000 ms can only come from the
  // client's limit.
  AccountClient c(std::map<std::string, std::optional<std::string>>{{"TESMORO_TEST_ACCOUNT_LIMIT_MS", "2000"}});
  c.use(peer.base());
  peer.inject({{"method", "POST"}, {"path", "/api/auth/register"}, {"stallMs", 60000}});
  const auto start = Clock::now();
  const std::string error = c.register_user("slow@example.org", nullptr)["error"];
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_TRUE(error.starts_with("Cannot reach the server: Operation timed out")) << error;
  EXPECT_EQ(c.saved(), std::nullopt);
}

TEST(AccountHeadless, UnreachableAndUntrustedServicesStoreNothing) {
  AccountClient c;
  // A port that was free a moment ago, so nothing is expected to listen there and the connection
  // is refused at once.
  c.use("http://127.0.0.1:" + std::to_string(free_loopback_port()));
  const std::string refused = c.login("x@example.org")["error"];
  EXPECT_TRUE(refused.starts_with("Cannot reach the server: Failed to connect to 127.0.0.1")) << refused;

  AccountPeer tls({.tls = true});
  // Makes sure the peer really speaks TLS. Over plain http the certificate would never be looked
  // at and the check below would be about something else.
  ASSERT_TRUE(tls.base().starts_with("https://127.0.0.1:"));
  c.use(tls.base());
  const std::string untrusted = c.register_user("x@example.org", nullptr)["error"];
  EXPECT_TRUE(untrusted.starts_with("Cannot reach the server: SSL certificate problem")) << untrusted;
  EXPECT_EQ(c.saved(), std::nullopt);
  EXPECT_EQ(c.status()["loggedIn"], false);
}

TEST(AccountHeadless, ServiceAddressesAreCheckedBeforeAnythingIsSent) {
  AccountClient c;
  // Read from a client with no config file yet, to have the built-in address to compare with
  // later.
  const std::string builtin = c.status()["apiBaseUrl"];
  EXPECT_TRUE(builtin.starts_with("https://") && builtin.ends_with(".invalid/account-api")) << builtin;
  // The scheme must be at the very start and in lower case: neither the capitals nor the leading
  // space are tidied up.
  for (const char* bad : {"ftp://x", "HTTPS://x", " https://x", "localhost:8080"})
    EXPECT_EQ(c.use(bad), (json{{"error", "invalid url"}})) << bad;
  // A scheme with no host after it selects the built-in address instead of being an error.
  EXPECT_EQ(c.use("https://"), (json{{"ok", true}, {"apiBaseUrl", builtin}}));
  // All trailing slashes are dropped, so "///" leaves the bare host, and the file below holds the
  // shortened form.
  EXPECT_EQ(c.use("https://acct.example.invalid///"), (json{{"ok", true}, {"apiBaseUrl", "https://acct.example.invalid"}}));
  EXPECT_EQ(file_bytes(c.store.folder() / "account-config.json"), R"({"apiBaseUrl":"https://acct.example.invalid"})");
  // Plain http leaves this machine for nobody: refused before any connection is tried.
  for (const char* plain : {"http://example.org", "http://127.0.0.1.example.org", "http://10.0.0.1:8080"}) {
    // Setting the address checks only its form, so these are accepted here and refused when a
    // request is about to go out. The second one begins like the loopback address but names
    // another host, so comparing prefixes would not be enough; a private network address is not
    // this machine either.
    EXPECT_EQ(c.use(plain)["ok"], true);
    EXPECT_EQ(c.login("x@example.org", kPassword),
              (json{{"error", std::string("Cannot reach the server: the account service must be reached over "
                                          "https (plain http only on this machine): ") + plain}}))
        << plain;
  }
  // A file written by hand with another scheme means the built-in address.
  c.store.write(c.store.folder() / "account-config.json", R"({"apiBaseUrl":"HTTPS://x"})");
  // Unlike `use`, which reports the capitals as an error, reading the file falls back without one.
  EXPECT_EQ(c.status()["apiBaseUrl"], builtin);
}

TEST(AccountHeadless, AnUnreadableStoreIsShownAndASignInThenSaysItCouldNotSave) {
  AccountPeer peer;
  AccountClient c;
  c.use(peer.base());
  ASSERT_EQ(c.register_user("kim@example.org", nullptr)["ok"], true);
  // A sealed key whose Secret Service is away: the store cannot be opened now.
  c.store.write(c.store.key_file(), "TMKEY1S:" + std::string(60, 'x'));
  // The store's bytes as they are before the failed opening, to be compared at the end.
  const std::string secrets = StoreHome::read(c.store.data_file()).value();
  // The restart makes a new process meet the replaced key file; the running one had already used
  // the store with the old key.
  c.restart();
  const json status = c.status();
  EXPECT_EQ(status["loggedIn"], false);
  // The default turns a missing `error` into an empty string, so the check fails with the dump
  // instead of throwing.
  EXPECT_NE(status.value("error", "").find("secure-store.key"), std::string::npos) << status.dump();
  const json login = c.login("kim@example.org");
  // `rfind` with position 0 tests for a prefix: it matches only at the very start.
  EXPECT_EQ(login.value("error", "").rfind("Could not save the session: ", 0), 0u) << login.dump();
  // The service accepted the password, but a session that could not be written is not kept in
  // memory either.
  EXPECT_EQ(c.status()["loggedIn"], false) << "no session that is not saved";
  // The encrypted file must be byte for byte the same. Writing a new one under another key would
  // lose the secrets that the right key could still open.
  EXPECT_EQ(StoreHome::read(c.store.data_file()).value(), secrets);
}

TEST(AccountHeadless, AServerAddressThatCannotBeWrittenIsAnError) {
  AccountClient c;
  // A folder where the file must go: the write fails.
  std::filesystem::create_directories(c.store.folder() / "account-config.json");
  const json reply = c.use("http://127.0.0.1:9");
  // Only the beginning is fixed, since the rest is the operating system's own wording.
  EXPECT_EQ(reply.value("error", "").rfind("write account-config.json: ", 0), 0u) << reply.dump();
}

}  // namespace
