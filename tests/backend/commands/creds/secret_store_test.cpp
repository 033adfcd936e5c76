/*
 * Tests the encrypted secret store by calling its functions in this process and then inspecting
 * the key and data files they leave in a temporary home. StoreHome decrypts the data file on its
 * own, and seals data files for the store to read, so the format is checked from both sides. Two
 * outcomes are kept apart throughout: content that is readable but unusable is set aside as a .bak
 * file and replaced, while a file that cannot be read at all stops the operation and changes
 * nothing.
 */
#include "commands/creds/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "commands/creds/store_test_support.h"
#include "platform/file_size_limit.h"

using namespace tesmoro;
using namespace tesmoro::commands;
using tesmoro::testing::StoreHome;

namespace {

constexpr std::string_view kService = kStoreService;

// A failed assertion here returns from this helper only; the test that called it goes on.
void set(std::string_view key, std::string_view value) { ASSERT_TRUE(secure_store_set(kService, key, value)); }

// If stat fails, st stays zeroed and the result is 0, which matches none of the modes expected
// below.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SecretStore, LayoutDecryptsWithOpenSslAndListsEntriesInByteOrder) {
  StoreHome s;
  // Reading from a store that does not exist finds nothing and must not create either file.
  EXPECT_EQ(secure_store_get(kService, "a"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(s.key_file()));
  EXPECT_FALSE(std::filesystem::exists(s.data_file()));

  const std::string value = "q\"b\\ \b\f\n\r\t\x01\x1f/\x7f\xC3\xA9";
  set("b", "2");
  set("a", value);
  // The literal is split because a raw string would keep \x7f as four characters, while the middle
  // part has to be the actual bytes. Entry a comes first although b was set first.
  const std::string expected =
      R"({"com.tesmoro.app/a":"q\"b\\ \b\f\n\r\t\u0001\u001f/)"
      "\x7f\xC3\xA9"
      R"(","com.tesmoro.app/b":"2"})";
  EXPECT_EQ(s.plaintext(), expected);
  // A 12-byte nonce, the ciphertext, which in GCM is as long as the plaintext, and a 16-byte tag.
  EXPECT_EQ(s.read(s.data_file())->size(), 12 + expected.size() + 16);
  // A bare key is exactly 32 bytes, so a longer file shows that the key was not written plain.
  EXPECT_GT(s.read(s.key_file())->size(), 32u);
  EXPECT_EQ(secure_store_get(kService, "a"), value);
  EXPECT_EQ(mode_of(s.folder()), 0700u);
  EXPECT_EQ(mode_of(s.key_file()), 0600u);
  EXPECT_EQ(mode_of(s.data_file()), 0600u);
}

TEST(SecretStore, EntryNamesAreComparedByteForByte) {
  StoreHome s;
  set("Host1", "upper");
  set("host1", "lower");
  set("a/b", "slash");
  EXPECT_EQ(secure_store_get(kService, "Host1"), "upper");
  EXPECT_EQ(secure_store_get(kService, "host1"), "lower");
  // Service and key are joined with a slash into one name, so "com.tesmoro.app/a" with "b" reaches
  // the entry stored as "com.tesmoro.app" with "a/b".
  EXPECT_EQ(secure_store_get("com.tesmoro.app/a", "b"), "slash");
  EXPECT_EQ(s.plaintext(),
            R"({"com.tesmoro.app/Host1":"upper","com.tesmoro.app/a/b":"slash","com.tesmoro.app/host1":"lower"})");
}

TEST(SecretStore, DeleteRewritesUnderANewNonceAlsoWhenNothingWasRemoved) {
  StoreHome s;
  set("a", "1");
  const std::string before = *s.read(s.data_file());
  ASSERT_TRUE(secure_store_delete(kService, "missing"));
  const std::string after = *s.read(s.data_file());
  // The first 12 bytes are the nonce. GCM must not use one twice under the same key, so even a
  // rewrite of the same content needs a new one.
  EXPECT_NE(before.substr(0, 12), after.substr(0, 12));
  EXPECT_EQ(s.plaintext(), R"({"com.tesmoro.app/a":"1"})");
  ASSERT_TRUE(secure_store_delete(kService, "a"));
  EXPECT_EQ(s.plaintext(), "{}");
  EXPECT_EQ(secure_store_get(kService, "a"), std::nullopt);
}

TEST(SecretStore, PlainKeyFromAnEarlierInstallIsProtectedAndKeepsTheData) {
  StoreHome s;
  const std::string key(32, 'k');
  const std::string data = StoreHome::seal(key, R"({"com.tesmoro.app/a":"old"})");
  s.write(s.key_file(), key);
  s.write(s.data_file(), data);

  // This read also converts the key file: the plain 32 bytes are replaced by their protected form,
  // as the checks below show.
  EXPECT_EQ(secure_store_get(kService, "a"), "old");
  const std::string key_file = *s.read(s.key_file());
  EXPECT_GT(key_file.size(), 32u);
  EXPECT_EQ(s.store_key(), key);
  // The key itself stayed the same, only its wrapping changed, so the data file needs no rewrite
  // and no backup of the key is made.
  EXPECT_EQ(s.read(s.data_file()), data);
  EXPECT_FALSE(std::filesystem::exists(s.key_file().string() + ".bak"));
}

TEST(SecretStore, UnusableKeyFileIsKeptAsBackupAndReplacedByANewKey) {
  // Also a file far longer than any protected key: it is not a key either.
  for (const std::string& unusable : {std::string("short"), std::string(64 * 1024 + 1, 'k')}) {
    SCOPED_TRACE(unusable.size());
    StoreHome s;
    const std::string old_data = StoreHome::seal(std::string(32, 'k'), R"({"com.tesmoro.app/a":"old"})");
    s.write(s.key_file(), unusable);
    s.write(s.data_file(), old_data);

    // The old data was sealed under a key that is now gone, so it does not open under the new one
    // and the entry reads as missing.
    EXPECT_EQ(secure_store_get(kService, "a"), std::nullopt);
    EXPECT_EQ(s.read(s.key_file().string() + ".bak"), unusable);
    EXPECT_EQ(s.store_key().size(), 32u);
    EXPECT_EQ(s.read(s.data_file()), old_data);  // a get never writes the data file

    set("n", "new");
    EXPECT_EQ(s.plaintext(), R"({"com.tesmoro.app/n":"new"})");
    // The first set replaces the data file that does not open, and keeps the old bytes beside it.
    EXPECT_EQ(s.read(s.data_file().string() + ".bak"), old_data);
  }
}

TEST(SecretStore, DataThatDoesNotOpenReadsEmptyAndIsKeptAsBackupWhenReplaced) {
  struct Case {
    const char* name;
    // Gets the current store key and the valid data file, so a case can damage the file or seal
    // wrong content properly. The sealed cases pass the tag check and fail only when the plaintext
    // is parsed.
    std::function<std::string(const std::string& key, const std::string& valid)> data;
    bool backed_up;
  } cases[] = {
      {"last byte changed", [](auto&, const std::string& valid) { return valid.substr(0, valid.size() - 1) + char(valid.back() ^ 1); }, true},
      {"member not a string", [](const std::string& key, auto&) { return StoreHome::seal(key, R"({"com.tesmoro.app/a":1})"); }, true},
      {"member not a string, then again as one", [](const std::string& key, auto&) { return StoreHome::seal(key, R"({"com.tesmoro.app/a":{},"com.tesmoro.app/a":"x"})"); }, true},
      {"not an object", [](const std::string& key, auto&) { return StoreHome::seal(key, R"(["com.tesmoro.app/a"])"); }, true},
      {"trailing text", [](const std::string& key, auto&) { return StoreHome::seal(key, R"({"com.tesmoro.app/a":"x"} x)"); }, true},
      {"longer than any store", [](auto&, auto&) { return std::string(16 * 1024 * 1024 + 1, 'x'); }, true},
      {"exactly 12 bytes", [](auto&, auto&) { return std::string(12, 'n'); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome s;
    set("a", "old");
    // The set above has to come first, since it creates the key and the data file read here.
    const std::string bad = c.data(s.store_key(), *s.read(s.data_file()));
    s.write(s.data_file(), bad);
    EXPECT_EQ(secure_store_get(kService, "a"), std::nullopt);
    set("n", "new");
    EXPECT_EQ(s.plaintext(), R"({"com.tesmoro.app/n":"new"})");
    // The 12-byte file has room for a nonce and nothing else, so no backup is expected for it; for
    // the other cases the backup must equal the bad bytes.
    EXPECT_EQ(s.read(s.data_file().string() + ".bak"), c.backed_up ? std::optional(bad) : std::nullopt);
  }
}

TEST(SecretStore, ParsingAcceptsWhiteSpaceAndKeepsTheLaterOfTwoNames) {
  StoreHome s;
  set("x", "y");
  // White space is allowed around the object and its members. Both values are strings here; in the
  // test above, a repeated name whose first value is an object makes the whole file unusable.
  s.write(s.data_file(), StoreHome::seal(s.store_key(), " {\n\"com.tesmoro.app/a\" : \"1\", \"com.tesmoro.app/a\":\"2\"}\t"));
  EXPECT_EQ(secure_store_get(kService, "a"), "2");
}

// A file that exists but cannot be read (here a folder in its place, which fails alike for root) makes every
// operation change nothing; so does a protected key whose Secret Service is not there now.
TEST(SecretStore, FilesThatCannotBeReadChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(StoreHome&)> spoil;
    const char* error;
  } cases[] = {
      {"data file unreadable",
       [](StoreHome& s) {
         std::filesystem::remove(s.data_file());
         std::filesystem::create_directory(s.data_file());
       },
       "read secrets.enc: Is a directory"},
      {"key file unreadable",
       [](StoreHome& s) {
         std::filesystem::remove(s.key_file());
         std::filesystem::create_directory(s.key_file());
       },
       "read secure-store.key: Is a directory"},
      {"key sealed by an absent Secret Service",
       [](StoreHome& s) { s.write(s.key_file(), "TMKEY1S:" + std::string(60, 'x')); },
       "unprotect secure-store.key: the Secret Service did not answer: no session bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome s;
    set("a", "old");
    c.spoil(s);
    const auto key_before = s.read(s.key_file()), data_before = s.read(s.data_file());
    EXPECT_EQ(secure_store_get(kService, "a"), std::nullopt);
    // secure_store_get answers nullopt for a missing entry and for a failure alike;
    // secure_store_read keeps them apart and gives the reason.
    auto read = secure_store_read(kService, "a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
    auto result = secure_store_set(kService, "n", "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(s.read(s.key_file()), key_before);
    EXPECT_EQ(s.read(s.data_file()), data_before);
    // No backup may appear: a key or data file that cannot be read now may be good later, so it is
    // not treated as unusable.
    EXPECT_FALSE(std::filesystem::exists(s.key_file().string() + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(s.data_file().string() + ".bak"));
  }
}

TEST(SecretStore, FailedWritesLeaveTheOldFilesAndReportTheFailure) {
  {
    StoreHome s;
    // The key is written before the data, so the error names the key file and no data file
    // appears.
    tesmoro::testing::FileSizeLimit limit(10);  // below any protected key
    auto result = secure_store_set(kService, "a", "1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "write secure-store.key: File too large");
    EXPECT_FALSE(std::filesystem::exists(s.key_file()));
    EXPECT_FALSE(std::filesystem::exists(s.data_file()));
  }
  {
    StoreHome s;
    set("a", "old");
    const auto before = s.read(s.data_file());
    // The present file has 55 bytes: 27 of plaintext, 12 of nonce and 16 of tag. The new value is
    // 31 characters longer, which makes 86 and cannot fit.
    tesmoro::testing::FileSizeLimit limit(before->size());
    auto result = secure_store_set(kService, "a", "a longer value that no longer fits");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "write secrets.enc: File too large");
    EXPECT_EQ(s.read(s.data_file()), before);
    EXPECT_EQ(secure_store_get(kService, "a"), "old");
    std::size_t files = 0;
    // Adds one for each name that starts with a dot, the form a leftover temporary file would
    // have.
    for (auto& e : std::filesystem::directory_iterator(s.folder())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u) << "a temporary file was left behind";
  }
}

// The store never writes a data file that its own read would refuse as too long: that would lose every entry.
TEST(SecretStore, AChangeThatWouldOutgrowTheReadableSizeIsRefused) {
  constexpr std::size_t kMaxFile = 16 * 1024 * 1024;
  // {"com.tesmoro.app/v":"..."} around the value, nonce and tag around the plaintext.
  const std::size_t fits = kMaxFile - 12 - 16 - std::string_view(R"({"com.tesmoro.app/v":""})").size();
  StoreHome s;
  set("v", std::string(fits, 'x'));
  EXPECT_EQ(s.read(s.data_file())->size(), kMaxFile);
  EXPECT_EQ(secure_store_get(kService, "v")->size(), fits);

  set("v", "small");
  const auto before = s.read(s.data_file());
  // One byte more than the value that just filled the file exactly, so the limit itself is allowed
  // and the next size is not.
  auto result = secure_store_set(kService, "v", std::string(fits + 1, 'x'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "write secrets.enc: longer than 16777216 bytes");
  EXPECT_EQ(s.read(s.data_file()), before);
  EXPECT_EQ(secure_store_get(kService, "v"), "small");
}

TEST(SecretStore, ConcurrentChangesFromManyThreadsAllSurvive) {
  StoreHome s;
  constexpr int kThreads = 20;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Holds every thread until all 20 have arrived, so that their changes overlap as much as
      // possible.
      start.arrive_and_wait();
      EXPECT_TRUE(secure_store_set(kService, "k" + std::to_string(i), std::to_string(i)));
      // A read-modify-write of one shared entry: an interleaving would lose an increment.
      EXPECT_TRUE(secure_store_update(kService, "count", [](const std::optional<std::string>& v) {
        // A missing entry counts as zero, so the first thread stores 1 and the last one 20.
        return std::expected<std::optional<std::string>, std::string>(std::to_string(v ? std::stoi(*v) + 1 : 1));
      }));
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(secure_store_get(kService, "k" + std::to_string(i)), std::to_string(i));
  EXPECT_EQ(secure_store_get(kService, "count"), std::to_string(kThreads));
}

TEST(SecretStore, AFailedChangeLeavesTheStoreUnchanged) {
  StoreHome s;
  set("a", "1");
  const auto before = s.read(s.data_file());
  auto result = secure_store_update(kService, "a", [](const std::optional<std::string>&) {
    return std::expected<std::optional<std::string>, std::string>(std::unexpected("no"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no");
  // Comparing the raw bytes also shows that nothing was rewritten: a new write of the same entries
  // would have changed the nonce.
  EXPECT_EQ(s.read(s.data_file()), before);
}

}  // namespace
