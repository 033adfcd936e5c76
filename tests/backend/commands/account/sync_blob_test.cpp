// The sync blob's layout and checks, the fingerprint, and the three-way merge of pulled records.
#include <gtest/gtest.h>

#include "bridge/base64.h"
#include "commands/account/sync_blob.h"
#include "commands/account/sync_marker.h"

using namespace tesmoro::commands;
using nlohmann::json;

namespace {

// Tests cut their bad keys from this one: dropping two digits leaves 62, an even count that is one
// byte short, and dropping one leaves 63, which cannot pair up into bytes.
const std::string kKey(64, 'a');  // 32 bytes of 0xaa
const json kData = {{"aiKeys", {{"openai", "sk"}}}, {"creds", json::object()},
                    {"hosts", json::array({{{"id", "h1"}, {"name", "ü"}}})}, {"preferences", {{"k", "v"}}}};

// Encrypting the same data under the same key twice must give different text, so blobs can't be
// compared to see whether data changed. Both must still decrypt to equal data.
TEST(SyncBlob, RoundTripsUnderANewNonceEachTime) {
  const std::string first = encrypt_blob(kData, kKey).value();
  const std::string second = encrypt_blob(kData, kKey).value();
  EXPECT_NE(first, second);
  EXPECT_EQ(decrypt_blob(first, kKey).value(), kData);
  EXPECT_EQ(decrypt_blob(second, kKey).value(), kData);
  // 12 nonce + 16 tag + the compact text, tag before the ciphertext.
  const std::string bytes = tesmoro::bridge::base64_decode(first).value();
  // The ciphertext is exactly as long as the compact text, so the 28 bytes of nonce and tag are
  // the whole overhead. Sizes are in bytes, and the ü in the host name takes two of them.
  EXPECT_EQ(bytes.size(), 28 + compact_json_text(kData).value().size());
  EXPECT_EQ(decrypt_blob(second, "AA" + kKey.substr(2)).value(), kData) << "upper-case key digits";
}

// The rows pin which check speaks first as well as the error texts. A 27-byte blob reports its
// length even when the key is bad too, so the length check has to stay ahead of the key check.
TEST(SyncBlob, RefusesWhatIsNoBlobOfThisKeyInOrder) {
  const std::string tail = tesmoro::bridge::base64_decode(encrypt_blob(kData, kKey).value()).value();
  struct Case {
    const char* what;
    std::string blob, key, error;
  };
  // 28 bytes is the shortest blob that passes the length check, as nonce and tag with no
  // ciphertext, so it fails only at decryption. The base64 reading is strict: in "QR==" the R is
  // 17, binary 010001, and its low four bits belong to no byte, so they must be zero. Empty text
  // is valid base64 for zero bytes and therefore fails on length instead.
  const Case cases[] = {
      {"27 bytes", tesmoro::bridge::base64_encode(std::string(27, 'x')), kKey, "blob too short"},
      {"27 bytes beats a bad key", tesmoro::bridge::base64_encode(std::string(27, 'x')), kKey.substr(2),
       "blob too short"},
      {"28 bytes, wrong tag", tesmoro::bridge::base64_encode(std::string(28, 'x')), kKey, "decrypt failed"},
      {"another key", tesmoro::bridge::base64_encode(tail), std::string(64, 'b'), "decrypt failed"},
      {"a flipped ciphertext byte", tesmoro::bridge::base64_encode(tail.substr(0, 30) + "\x01" + tail.substr(31)),
       kKey, "decrypt failed"},
      {"62-digit key", tesmoro::bridge::base64_encode(tail), kKey.substr(2), "Invalid Length"},
      {"odd key", tesmoro::bridge::base64_encode(tail), kKey.substr(1), "Odd number of digits"},
      {"padding missing", "QUJD" + std::string("QQ"), kKey, kInvalidBase64Text},
      {"non-zero spare bits", "QR==", kKey, kInvalidBase64Text},
      {"url alphabet", "ab-_", kKey, kInvalidBase64Text},
      {"empty", "", kKey, "blob too short"},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, since every row fails on the same source lines.
    SCOPED_TRACE(c.what);
    auto out = decrypt_blob(c.blob, c.key);
    // This has to be an ASSERT, because reading error() below is valid only when the result holds
    // no value.
    ASSERT_FALSE(out.has_value()) << out->dump();
    EXPECT_EQ(out.error(), c.error);
  }
  // Encrypting checks the key length as well and reports it with the same text as decrypting.
  EXPECT_EQ(encrypt_blob(kData, kKey.substr(2)).error(), "Invalid Length");
}

// The fingerprint is taken over parsed JSON, whose objects keep their members sorted by name, so
// the order in the source text is gone before hashing.
TEST(SyncBlob, FingerprintIgnoresMemberOrderButNotContent) {
  const json a = json::parse(R"({"hosts":[{"id":"x","port":22,"name":"n"}],"creds":{}})");
  const json b = json::parse(R"({"creds":{},"hosts":[{"name":"n","id":"x","port":22}]})");
  EXPECT_EQ(sha256_hex_of_json(a), sha256_hex_of_json(b));
  // A SHA-256 digest is 32 bytes, written as two hex digits each.
  EXPECT_EQ(sha256_hex_of_json(a).size(), 64u);
  EXPECT_NE(sha256_hex_of_json(a), sha256_hex_of_json(json::parse(R"({"creds":{},"hosts":[{"id":"x","port":23,"name":"n"}]})")));
  // Members come out sorted at every depth: the host written as name, id, port is printed as id,
  // name, port.
  EXPECT_EQ(compact_json_text(b).value(), R"({"creds":{},"hosts":[{"id":"x","name":"n","port":22}]})");
}

// A record counts as changed here when its fingerprint differs from the last print, or when there
// is no last print. Changed records keep the local copy and leave the print alone. Unchanged or
// locally missing records take the pulled state, removal included, and the print follows it.
TEST(SyncMarker, MergeKeepsWhatChangedHereAndFollowsThePulledCopyElsewhere) {
  const json v1 = "one", v2 = "two", v3 = "three";
  // p1 stands for the state both sides last agreed on, so a local "one" is unchanged and a local
  // "two" is an edit.
  const std::string p1 = sha256_hex_of_json(v1);
  struct Case {
    const char* what;
    std::optional<json> local, pulled;
    std::optional<std::string> last;
    std::optional<json> result;
    std::optional<std::string> print;  // the marker's print afterwards
  };
  // For example, with local "two", pulled "three" and last p1, the print of "two" is not p1, so
  // "two" stays and "three" is dropped. The print remains p1, which makes the next merge see the
  // local edit again.
  const Case cases[] = {
      {"unchanged both sides", v1, v1, p1, v1, p1},
      {"changed there", v1, v2, p1, v2, sha256_hex_of_json(v2)},
      {"removed there", v1, std::nullopt, p1, std::nullopt, std::nullopt},
      {"changed here: kept, still counts as changed", v2, v3, p1, v2, p1},
      {"changed here, removed there: kept", v2, std::nullopt, p1, v2, p1},
      {"added here, never exchanged", v2, std::nullopt, std::nullopt, v2, std::nullopt},
      {"same id both sides, never exchanged: this device's copy", v2, v3, std::nullopt, v2, std::nullopt},
      {"added there", std::nullopt, v2, std::nullopt, v2, sha256_hex_of_json(v2)},
      {"removed here and not pushed: comes back", std::nullopt, v1, p1, v1, p1},
      {"removed here, changed there", std::nullopt, v2, p1, v2, sha256_hex_of_json(v2)},
      {"removed on both", std::nullopt, std::nullopt, p1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records local, pulled;
    Prints last;
    // An empty optional leaves the id out of its map, which is how the merge sees a record that is
    // missing on that side.
    if (c.local) local.emplace("k", *c.local);
    if (c.pulled) pulled.emplace("k", *c.pulled);
    if (c.last) last.emplace("k", *c.last);
    const MergedRecords out = merge_records(local, pulled, last);
    // A missing id is turned into nullopt, so a record that should be gone and one that should
    // exist are both checked by the same comparison.
    EXPECT_EQ(out.records.count("k") ? std::optional(out.records.at("k")) : std::nullopt, c.result);
    EXPECT_EQ(out.prints.count("k") ? std::optional(out.prints.at("k")) : std::nullopt, c.print);
  }
}

// A marker is accepted only when its account is present and its prints are strings. Anything else
// reads as no marker at all, never as a partly filled one.
TEST(SyncMarker, StoredTextsThatAreNoMarkerReadAsNone) {
  const SyncMarker m{"user-1", {{"h", "p"}}, {}, {{"openai", "q"}}};
  EXPECT_EQ(parse_sync_marker(write_sync_marker(m))->hosts, m.hosts);
  EXPECT_EQ(parse_sync_marker(write_sync_marker(m))->account, "user-1");
  for (const char* bad : {"", "[]", R"({"hosts":{},"creds":{},"aiKeys":{}})",
                          R"({"account":"u","hosts":{"h":1},"creds":{},"aiKeys":{}})",
                          R"({"account":"u","hosts":{},"creds":[]," aiKeys":{}})"})
    EXPECT_FALSE(parse_sync_marker(std::string(bad)).has_value()) << bad;
  EXPECT_FALSE(parse_sync_marker(std::nullopt).has_value());
}

}  // namespace
