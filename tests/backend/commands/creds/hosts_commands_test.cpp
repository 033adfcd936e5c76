/*
 * Tests the commands that load and save the host list as one JSON file, looking at both the
 * replies and the bytes on disk. Most cases talk to a headless instance whose home is a temporary
 * folder, then read hosts.json directly to see what was written or left alone. A failed load or
 * save must answer with an error and keep the old file. The last test covers the lock file that
 * instances share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/creds/hosts.h"
#include "commands/creds/hosts_file_lock.h"
#include "commands/creds/store_test_support.h"
#include "platform/file_size_limit.h"
#include "platform/lock_probe.h"
#include "support/headless.h"

using namespace tesmoro::testing;
using nlohmann::json;

namespace {

// A headless instance on the store home, without a desktop session.
struct HostsFixture {
  // Must stay declared before h: members are initialised in this order, and the instance needs the
  // home's path to start.
  StoreHome s;
  Headless h{s.home().path().string(), no_desktop_session()};
};

TEST(HostsCommands, LoadWithoutAFileAnswersAnEmptyListAndMakesOnlyTheFolder) {
  HostsFixture f;
  EXPECT_EQ(f.h.call("hosts_load")["ok"], json::array());
  struct stat st{};
  ASSERT_EQ(stat(f.s.folder().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission and special bits, so 0700 means the
  // owner alone has access and no special bit is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(f.s.hosts_file()));
}

TEST(HostsCommands, SaveWritesTwoSpacePrettyTextInByteOrderAndLoadGivesItBack) {
  HostsFixture f;
  EXPECT_EQ(f.h.call("hosts_save", {{"hosts", json::array()}}), (json{{"t", "reply"}, {"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(f.s.read(f.s.hosts_file()), "[]");

  // Sent as raw text so the members arrive in the order the interface wrote them.
  f.h.send_line(R"({"t":"call","id":50,"cmd":"hosts_save","payload":{"hosts":[)"
                R"({"id":"h1","name":"Box \"1\"","hostname":"10.0.0.1","port":22,"tags":[],"env":{},"w":1.5}]}})");
  EXPECT_EQ(f.h.wait_reply(50)["ok"], nullptr);
  // Members are sorted by name, empty containers stay on one line, quotes are escaped and no line
  // break follows the last bracket.
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"env\": {},\n"
      "    \"hostname\": \"10.0.0.1\",\n"
      "    \"id\": \"h1\",\n"
      "    \"name\": \"Box \\\"1\\\"\",\n"
      "    \"port\": 22,\n"
      "    \"tags\": [],\n"
      "    \"w\": 1.5\n"
      "  }\n"
      "]";
  EXPECT_EQ(f.s.read(f.s.hosts_file()), expected);
  EXPECT_EQ(f.h.call("hosts_load")["ok"], json::parse(expected));

  // Values are not interpreted: any JSON value is stored.
  EXPECT_EQ(f.h.call("hosts_save", {{"hosts", 42}})["ok"], nullptr);
  EXPECT_EQ(f.h.call("hosts_load")["ok"], 42);
}

// A file that cannot be used rejects the load with a text and is never answered as an empty list, and stays
// as it was on disk.
TEST(HostsCommands, LoadRejectsAFileThatCannotBeReadOrParsed) {
  // The columns count from 1: the empty file fails at column 1, and "[{" fails at column 3, just
  // after its two characters. The lone byte E9 is not valid UTF-8 and is reported as a read error,
  // before any parsing.
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"empty", "",
       "parse hosts.json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"cut short", "[{",
       "parse hosts.json: parse error at line 1, column 3: syntax error while parsing object key - unexpected end "
       "of input; expected string literal"},
      {"not UTF-8", "[\"caf\xE9\"]", "read hosts.json: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostsFixture f;
    f.s.write(f.s.hosts_file(), c.content);
    EXPECT_EQ(f.h.call("hosts_load")["err"], c.error);
    EXPECT_EQ(f.s.read(f.s.hosts_file()), c.content);
  }
  HostsFixture f;
  std::filesystem::create_directories(f.s.hosts_file());
  EXPECT_EQ(f.h.call("hosts_load")["err"], "read hosts.json: Is a directory");
}

TEST(HostsCommands, FailuresRejectAndChangeNothing) {
  {
    StoreHome s;
    auto blocked = s.home().write("data", "a file where the data folder would go");
    Headless h(s.home().path().string(), {{"XDG_DATA_HOME", blocked.string()}});
    EXPECT_EQ(h.call("hosts_load")["err"], "create app data dir: Not a directory");
    EXPECT_EQ(h.call("hosts_save", {{"hosts", json::array()}})["err"], "create app data dir: Not a directory");
  }
  {
    HostsFixture f;
    ASSERT_EQ(f.h.call("hosts_save", {{"hosts", {{{"id", "a"}}}}})["ok"], nullptr);
    const auto before = f.s.read(f.s.hosts_file());
    // Optional so that the instance can be started inside the inner block, under the limit, and
    // still be used after it. The instance in f started earlier and is not limited.
    std::optional<Headless> limited;
    {
      // The limit equals the present file's size, so adding a name to the entry makes the new text
      // too long to write.
      FileSizeLimit limit(before->size());  // inherited by the process started under it
      limited.emplace(f.s.home().path().string(), no_desktop_session());
    }
    EXPECT_EQ(limited->call("hosts_save", {{"hosts", {{{"id", "a"}, {"name", "longer"}}}}})["err"],
              "write hosts.json: File too large");
    EXPECT_EQ(f.s.read(f.s.hosts_file()), before);
    // Never a file that the next load would refuse as too long.
    auto too_long = tesmoro::commands::hosts_save(std::string(16 * 1024 * 1024, 'x'));
    // This calls the function in the test's own process, whose HOME the fixture has set. As a JSON
    // string the value needs 16777216 characters and two quotes, 16777218 bytes in all.
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "write hosts.json: longer than 16777216 bytes");
    EXPECT_EQ(f.s.read(f.s.hosts_file()), before);
    EXPECT_EQ(f.h.call("hosts_save", json::object())["err"],
              "invalid args `hosts` for command `hosts_save`: command hosts_save missing required key hosts");
    EXPECT_EQ(f.s.read(f.s.hosts_file()), before);
  }
}

TEST(HostsCommands, TheHostsFileLockIsTheAdvisoryLockOtherInstancesTake) {
  StoreHome s;
  // No command has run in this test, so the folder that holds the lock file has to be made first.
  std::filesystem::create_directories(s.folder());
  const std::string lock_file = (s.folder() / "hosts.json.lock").string();
  {
    auto held = tesmoro::commands::HostsFileLock::acquire(s.folder().string());
    ASSERT_TRUE(held);
    EXPECT_FALSE(another_instance_can_lock(lock_file));
  }
  // The lock ends with the block that owned held, so another instance can take it now.
  EXPECT_TRUE(another_instance_can_lock(lock_file));
}

}  // namespace
