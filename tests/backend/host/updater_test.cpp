/*
 * Tests the updater from version comparison and manifest reading to signature verification and
 * replacement of the executable. Manifests and packages come from a test server, and signatures
 * from the minisign tool run as a child process, so verification is tried on signatures made by a
 * separate program. check_update_feed turns a manifest into an offer and install_update consumes
 * one; Updater joins the two as host functions, where a check must find an offer before an
 * install. The executable being replaced is an ordinary file in a temporary home.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <future>
#include <sstream>

#include "bridge/base64.h"
#include "host/desktop/minisign.h"
#include "host/desktop/semver.h"
#include "host/desktop/update_feed.h"
#include "host/desktop/updater.h"
#include "wiring/dispatcher.h"
#include "support/temp_home.h"
#include "update_feed.h"

using namespace tesmoro;
using namespace tesmoro::host;
using tesmoro::testing::TempHome;
using tesmoro::testing::UpdateFeedServer;
namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(const std::string& bytes) { return tesmoro::bridge::base64_encode(bytes); }

// Runs minisign with these arguments (no shell), stdin closed; true when it succeeded.
bool minisign(std::vector<std::string> args) {
  // The tool's path becomes argv[0], which is also what execv runs; execv does not search PATH.
  args.insert(args.begin(), TESMORO_MINISIGN);
  pid_t pid = fork();
  if (pid == 0) {
    // Reading from /dev/null gives end of file at once, so a prompt cannot hang the test. The
    // tool's output is dropped.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // execv wants mutable pointers ended by a null one. They point into args, which must stay
    // unchanged until the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 reaches the parent as a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code means something only after a normal exit, so a child killed by a signal counts
  // as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A minisign key pair made for the test, without a password.
struct SigningKey {
  SigningKey(const TempHome& home, const std::string& name) : pub(home.path() / (name + ".pub")), sec(home.path() / (name + ".key")) {
    EXPECT_TRUE(minisign({"-G", "-f", "-W", "-p", pub.string(), "-s", sec.string()}));
    // The setting is the base64 of the whole .pub file, its comment line included, not the key
    // line alone.
    setting = base64(read_file(pub));
  }
  // The manifest's signature of `bytes`: base64 of the .minisig text.
  std::string sign(const TempHome& home, const std::string& bytes, bool legacy = false) const {
    // Every signing uses this path, so the .minisig beside it belongs to the latest call.
    fs::path file = home.write("to-sign/package", bytes);
    std::vector<std::string> args = {"-S", "-s", sec.string(), "-m", file.string(), "-t", "tesmoro 1.2.0"};
    // The legacy form signs the file's bytes directly instead of their hash; the updater has to
    // accept both.
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(minisign(args));
    return base64(read_file(file.string() + ".minisig"));
  }
  fs::path pub, sec;
  std::string setting;
};

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "Fixes"},
                        {"pub_date", "2026-12-01T00:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Declaration order matters: the key is made inside home, and settings takes its addresses from
// feed and its public key from key.
struct UpdaterFixture : ::testing::Test {
  TempHome home;
  UpdateFeedServer feed;
  SigningKey key{home, "maker"};
  UpdateSettings settings{{feed.url("/first/latest.json"), feed.url("/second/latest.json")}, key.setting};
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
  // would join \x7f.
  const std::string package = "\x7f" "ELF new tesmoro build";
};

TEST_F(UpdaterFixture, ANewerSemanticVersionIsAnUpdate) {
  // Numbers compare by value, so 1.1.10 is above 1.1.2 although it sorts lower as text. A leading
  // v is accepted, a pre-release of a higher version is newer, and 1.1.2-rc.1 comes before 1.1.2.
  const std::pair<const char*, bool> cases[] = {
      {"1.2.0", true},  {"1.1.3", true},        {"v1.1.10", true},  {"2.0.0-beta.1", true},
      {"1.1.2", false}, {"1.1.2-rc.1", false}, {"1.0.9", false},   {"0.9.99", false},
  };
  for (auto [version, newer] : cases) {
    // No key made this signature: the check passes it on, and verification waits until the
    // install.
    feed.serve("/first/latest.json", manifest(version, feed.url("/pkg"), "c2ln"));
    auto offer = check_update_feed(settings, "1.1.2", feed_get);
    // The result has two layers: the outer one is empty when the check failed, the inner one when
    // it worked but found nothing newer.
    ASSERT_TRUE(offer.has_value()) << version << ": " << offer.error();
    EXPECT_EQ(offer->has_value(), newer) << version;
    if (*offer) {
      // The offer keeps the version as the manifest spells it, so v1.1.10 keeps its v.
      EXPECT_EQ((*offer)->version, version);
      EXPECT_EQ((*offer)->current_version, "1.1.2");
      EXPECT_EQ((*offer)->notes, "Fixes");
      EXPECT_EQ((*offer)->url, feed.url("/pkg"));
    }
  }
}

TEST_F(UpdaterFixture, MalformedManifestsAreFailuresAndTheNextEndpointIsTried) {
  // In turn: no JSON, a version that does not parse, no platforms, only another platform, no
  // signature, and an array at the root.
  const std::string bad[] = {
      "not json",
      R"({"version":"one","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
      R"({"version":"1.2.0"})",
      R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
      R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
      R"([1,2])",
  };
  for (const std::string& body : bad) {
    feed.serve("/first/latest.json", body);
    // Both endpoints serve the same bad body, otherwise the second could rescue the check.
    feed.serve("/second/latest.json", body);
    auto offer = check_update_feed(settings, "1.1.2", feed_get);
    EXPECT_FALSE(offer.has_value()) << body;
  }
  // A broken first manifest does not hide a good second one.
  feed.serve("/second/latest.json", manifest("1.3.0", feed.url("/pkg"), "c2ln"));
  // The first endpoint still serves the last bad body of the loop.
  auto offer = check_update_feed(settings, "1.1.2", feed_get);
  ASSERT_TRUE(offer.has_value() && offer->has_value());
  EXPECT_EQ((*offer)->version, "1.3.0");
}

TEST_F(UpdaterFixture, WhenTheFirstEndpointIsDownTheSecondAnswers) {
  UpdateSettings down = settings;
  down.endpoints[0] = "http://127.0.0.1:1/latest.json";  // nothing listens on port 1
  feed.serve("/second/latest.json", manifest("1.2.0", feed.url("/pkg"), "c2ln"));
  auto offer = check_update_feed(down, "1.1.2", feed_get);
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ(feed.requests("/second/latest.json"), 1);

  // Both down, or a 404 at both: a failure, never "no update".
  UpdateSettings none = {{"http://127.0.0.1:1/a.json", feed.url("/missing.json")}, key.setting};
  auto failed = check_update_feed(none, "1.1.2", feed_get);
  ASSERT_FALSE(failed.has_value());
  // The 404 comes from the second endpoint, so its reason must appear in the error although the
  // first failed differently.
  EXPECT_NE(failed.error().find("status 404"), std::string::npos) << failed.error();
}

TEST_F(UpdaterFixture, WithoutAPublicKeyOrOverPlainHttpElsewhereNothingIsChecked) {
  UpdateSettings no_key = settings;
  no_key.pubkey.clear();
  EXPECT_FALSE(check_update_feed(no_key, "1.1.2", feed_get).has_value());
  // A count of zero shows that the missing key stops the check before the feed is contacted.
  EXPECT_EQ(feed.requests("/first/latest.json"), 0);
  // The .invalid domain is reserved and does not resolve, so this exact message shows that the
  // address was refused before any lookup.
  auto plain = feed_get("http://example.invalid/latest.json", 1024);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "Update address must use https: http://example.invalid/latest.json");
}

TEST_F(UpdaterFixture, InstallVerifiesTheSignatureBeforeWritingAndReplacesTheExecutable) {
  SigningKey other(home, "other");
  const std::string good = key.sign(home, package);
  // Read before the signings below replace the file, so this is still the text behind good.
  std::string tampered_comment = read_file(home.path() / "to-sign/package.minisig");
  // Only the trusted comment changes, at the same 13 characters. The package's own signature still
  // matches, so the refusal must come from the second signature, which covers the comment.
  tampered_comment.replace(tampered_comment.find("tesmoro 1.2.0"), 13, "tesmoro 9.9.9");
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const char* error;  // nullptr: installs
  };
  // Each refusal has its own message, so a package turned down for the wrong reason fails the test
  // too.
  const Case cases[] = {
      {"bad signature", package + "!", good, "The update signature does not match the package"},
      {"wrong key id", package, other.sign(home, package), "The update was signed with a different key"},
      {"trusted comment changed", package, base64(tampered_comment),
       "The update signature's trusted comment does not match"},
      {"signature not base64", package, "not base64!", "The update signature is not valid base64"},
      {"legacy signature", package, key.sign(home, package, true), nullptr},
      {"good", package, good, nullptr},
  };
  for (const Case& c : cases) {
    // Written afresh for each case, so an earlier install cannot pass for this one's result.
    fs::path exe = home.write("app/tesmoro", "old executable");
    chmod(exe.c_str(), 0755);
    feed.serve("/pkg", c.served);
    UpdateOffer offer{"1.2.0", "1.1.2", "", "", feed.url("/pkg"), c.signature};
    auto installed = install_update(offer, settings, exe.string(), feed_get);
    if (c.error) {
      ASSERT_FALSE(installed.has_value()) << c.name;
      EXPECT_EQ(installed.error(), c.error) << c.name;
      EXPECT_EQ(read_file(exe), "old executable") << c.name;
    } else {
      ASSERT_TRUE(installed.has_value()) << c.name << ": " << installed.error();
      EXPECT_EQ(read_file(exe), package) << c.name;
      // The replacement must keep the owner's execute bit, or the program could not be started
      // again.
      EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none) << c.name;
    }
    // No half-written file is left beside the executable.
    EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1) << c.name;
  }
}

// One byte string has one accepted spelling. In "aGk=" the k is 100100 and its two unused low bits
// are zero; in "aGl=" the l is 100101, so a leftover bit is set and it is refused. Missing or
// extra padding, spaces and line ends are refused too.
TEST(UpdaterSignature, StrictBase64RefusesWhatOpenSslWouldAccept) {
  EXPECT_EQ(tesmoro::bridge::base64_decode("aGk="), "hi");
  EXPECT_EQ(tesmoro::bridge::base64_decode(""), "");
  for (const char* bad : {"aGk", "aG k=", "aGl=", "aGk=\n", "a===", "=aGk", "aGk==="})
    EXPECT_FALSE(tesmoro::bridge::base64_decode(bad).has_value()) << bad;
}

TEST(UpdaterSignature, SemanticVersionsParseStrictly) {
  // Exactly three numbers without leading zeros are required, and no part of a pre-release may be
  // empty.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", ""})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  // Both arguments must parse, since the results are dereferenced unchecked.
  auto lt = [](const char* a, const char* b) { return compare_semver(*parse_semver(a), *parse_semver(b)) < 0; };
  // Pre-release parts compare from left to right: a shorter list is lower, a number is below a
  // word, and 2 is below 11 by value. Any pre-release is below its release, and build metadata
  // does not count.
  EXPECT_TRUE(lt("1.0.0-alpha", "1.0.0-alpha.1"));
  EXPECT_TRUE(lt("1.0.0-alpha.1", "1.0.0-alpha.beta"));
  EXPECT_TRUE(lt("1.0.0-beta.2", "1.0.0-beta.11"));
  EXPECT_TRUE(lt("1.0.0-rc.1", "1.0.0"));
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+build.5"), *parse_semver("1.0.0")), 0);
}

// The host functions over the same feed: check remembers the offer, download_and_install installs it.
TEST_F(UpdaterFixture, TheHostFunctionsCheckThenInstallTheOffer) {
  // Drops whatever is sent to the page; this test judges by the answers and the executable alone.
  struct NoHost : Host {
    void send_channel(std::uint32_t, std::string) override {}
    void emit_event(std::string, std::string) override {}
  } host;
  App app{std::span<const CommandRow>{}};
  app.attach_host(host);
  fs::path exe = home.write("app/tesmoro", "old executable");
  Updater updater(app, settings, "1.1.2", exe.string());
  auto call = [&](void (Updater::*fn)(bridge::Call&), const char* name) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto answered = promise->get_future();
    bridge::Call c{name, "main", bridge::Payload{nlohmann::json::object()},
                   bridge::ReplyHandle(name, [promise](bridge::Answer a) { promise->set_value(std::move(a)); })};
    (updater.*fn)(c);
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answered.get();
  };

  // An install takes its offer from an earlier check, so without one it must answer with an error.
  auto early = call(&Updater::download_and_install, "plugin:updater|download_and_install");
  EXPECT_EQ(early.text, "No update to install: check for updates first");

  feed.serve("/first/latest.json", manifest("1.1.2", feed.url("/pkg"), "c2ln"));
  auto none = call(&Updater::check, "plugin:updater|check");
  ASSERT_TRUE(none.resolved);
  // Finding nothing newer is a resolved answer holding JSON null, not an error.
  EXPECT_EQ(none.text, "null");

  feed.serve("/pkg", package);
  feed.serve("/first/latest.json", manifest("1.2.0", feed.url("/pkg"), key.sign(home, package)));
  auto offer = call(&Updater::check, "plugin:updater|check");
  ASSERT_TRUE(offer.resolved) << offer.text;
  // The whole object is compared, so the package address and signature must not appear in the
  // page's answer. The manifest's notes arrive as body and pub_date as date.
  EXPECT_EQ(nlohmann::json::parse(offer.text),
            (nlohmann::json{{"body", "Fixes"}, {"currentVersion", "1.1.2"}, {"date", "2026-12-01T00:00:00Z"},
                            {"version", "1.2.0"}}));
  // The call carries an empty payload: what gets installed comes from the remembered offer, not
  // from the page.
  auto installed = call(&Updater::download_and_install, "plugin:updater|download_and_install");
  ASSERT_TRUE(installed.resolved) << installed.text;
  EXPECT_EQ(read_file(exe), package);
}

}  // namespace
