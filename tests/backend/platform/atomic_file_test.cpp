/*
 * Checks atomic file replacement, whole-file reads, private folders and the file lock against a
 * real file system. Each test works in its own temporary folder and judges results from outside,
 * by permission bits and by a sorted listing, so a leftover temporary shows up as an extra name.
 * Failed writes are provoked with the file-size limit, either in this process, where the write
 * returns an error, or in a forked child that the signal kills.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include "platform/file_size_limit.h"
#include "platform/lock_probe.h"
#include "support/temp_home.h"

using namespace tesmoro;
using tesmoro::testing::TempHome;

namespace {

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a path that stat cannot read gives mode 0, which equals none of the modes
  // expected below.
  struct stat st{};
  stat(p.c_str(), &st);
  // The mask drops the file type: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The iterator promises no order; sorting lets callers compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WriteReplacesTheWholeFileAsPrivateAndLeavesNoTemporary) {
  TempHome t;
  // Longer than the new content, so writing over the old bytes in place would leave a tail and
  // fail the comparison.
  auto path = t.write("f.json", "old content that is longer");
  // Loosened first, so the 0600 expected below can only come from the write.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(platform::write_file_atomically(path.string(), "new"));
  EXPECT_EQ(platform::read_whole_file(path.string(), 100).value(), "new");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"f.json"});
}

// A writer killed between creating its temporary file and the rename: the file-size limit's signal ends the
// child in the middle of its write, as a kill would.
void write_and_get_killed(const std::filesystem::path& path) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // An ignored signal stays ignored across fork, and the write would then return an error
    // instead of ending the child.
    signal(SIGXFSZ, SIG_DFL);
    // The child writes 1 MiB, far past 4096 bytes, so the signal comes after the temporary exists.
    // The limit is set after the fork and leaves the parent's own untouched.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)platform::write_file_atomically(path.string(), std::string(1 << 20, 'x'));
    // Reached only if the write did not kill the child. The normal exit then fails the parent's
    // WIFSIGNALED check, and _exit skips the cleanup of state copied from the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

TEST(AtomicFile, TheNextWriteRemovesTemporariesThatKilledWritersOfTheSameFileLeft) {
  TempHome t;
  auto path = t.write("f.json", "old");
  write_and_get_killed(path);
  write_and_get_killed(path);  // which removed the first one's temporary before it was killed in turn
  // Names that only look alike stay: another file's temporary, a longer or shorter suffix.
  t.write(".g.json.tmp-AbC123", "g");
  t.write(".f.json.tmp-AbC12", "short");
  t.write(".f.json.tmp-AbC1234", "long");
  auto before = names_in(t.path());
  // The prefix has 12 characters and the random suffix 6, so 18 picks out real temporaries; the
  // lookalikes written above have 17 and 19.
  EXPECT_EQ(std::count_if(before.begin(), before.end(), [](auto& n) { return n.size() == 18 && n.starts_with(".f.json.tmp-"); }),
            1);
  EXPECT_EQ(platform::read_whole_file(path.string(), 100).value(), "old");
  ASSERT_TRUE(platform::write_file_atomically(path.string(), "new"));
  EXPECT_EQ(platform::read_whole_file(path.string(), 100).value(), "new");
  EXPECT_EQ(names_in(t.path()),
            (std::vector<std::string>{".f.json.tmp-AbC12", ".f.json.tmp-AbC1234", ".g.json.tmp-AbC123", "f.json"}));
}

TEST(AtomicFile, FailedWriteKeepsTheOldContentAndNoTemporary) {
  TempHome t;
  auto path = t.write("f.json", "old");
  {
    // The text has 22 bytes against a limit of 4. The block ends the limit before the rest of the
    // test runs.
    tesmoro::testing::FileSizeLimit limit(4);
    auto r = platform::write_file_atomically(path.string(), "too long for the limit");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File too large");
  }
  auto missing = platform::write_file_atomically((t.path() / "no/such/f.json").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(platform::read_whole_file(path.string(), 100).value(), "old");
  EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"f.json"});
}

TEST(AtomicFile, ReadTellsAnAbsentFileFromOneThatCannotBeRead) {
  TempHome t;
  t.write("empty", "");
  t.write("five", "12345");
  std::filesystem::create_directory(t.path() / "folder");
  // The nested type keeps three outcomes apart: an empty optional for an absent file, a string
  // (perhaps empty) for one that was read, and an error text for the rest.
  struct {
    const char* name;
    std::expected<std::optional<std::string>, std::string> expected;
  } cases[] = {
      {"absent", std::optional<std::string>()},
      {"empty", std::optional<std::string>("")},
      {"five", std::unexpected(std::string("longer than 4 bytes"))},
      {"folder", std::unexpected(std::string("Is a directory"))},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::read_whole_file((t.path() / c.name).string(), 4), c.expected);
  }
}

TEST(AtomicFile, PrivateFolderIsMadeWithItsParentsAndTightened) {
  TempHome t;
  auto nested = t.path() / "a/b/c";
  ASSERT_TRUE(platform::make_private_folder(nested.string()));
  EXPECT_EQ(mode_of(t.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  // An existing folder with a looser mode must be corrected, not merely accepted.
  chmod(nested.c_str(), 0755);
  ASSERT_TRUE(platform::make_private_folder(nested.string()));
  EXPECT_EQ(mode_of(nested), 0700u);
  t.write("file", "x");
  auto blocked = platform::make_private_folder((t.path() / "file/sub").string());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST(AtomicFile, FileLockExcludesEveryOtherHolderUntilReleased) {
  TempHome t;
  const std::string lock_path = (t.path() / "x.lock").string();
  auto other_can_lock = [&] { return tesmoro::testing::another_instance_can_lock(lock_path); };
  {
    auto lock = platform::FileLock::acquire(lock_path);
    ASSERT_TRUE(lock);
    EXPECT_EQ(mode_of(lock_path), 0600u);
    EXPECT_FALSE(other_can_lock());
  }
  // The probe opens the file without creating it, so this also shows that the lock file stays on
  // disk after the release.
  EXPECT_TRUE(other_can_lock());
  auto failed = platform::FileLock::acquire((t.path() / "no/such.lock").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
