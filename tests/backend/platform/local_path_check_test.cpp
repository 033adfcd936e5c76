/*
 * Checks which paths check_local_path accepts when HOME and TMPDIR point to temporary folders.
 * Links placed in the home folder lead inside it, outside it and to a missing target, and a table
 * then pairs each path with its expected error.
 */
#include "platform/local_path_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

using namespace tesmoro::platform;
using namespace tesmoro::testing;
namespace fs = std::filesystem;

namespace {

TEST(LocalPathCheck, AllowsHomeAndTempAndRefusesWhatLeadsOut) {
  TempHome home, temp;
  ScopedEnv env("HOME", home.path().c_str());
  ScopedEnv tmp("TMPDIR", temp.path().c_str());
  fs::create_directories(home.path() / "Downloads");
  fs::create_symlink("/etc", home.path() / "etc-link");
  // The target is missing, so the path could pass for a new file in the home folder, although
  // creating it would write below /etc.
  fs::create_symlink("/etc/tesmoro-not-there", home.path() / "dangling");
  fs::create_symlink(home.path() / "Downloads", home.path() / "dl-link");
  const std::string h = home.path().string();
  const std::string outside(kLocalPathOutside);
  const std::string invalid(kInvalidLocalPath);
  struct Case {
    std::string path;
    std::string error;  // empty: allowed
  };
  // /tmp itself counts as outside here because TMPDIR names another folder. The explicit length 4
  // keeps the NUL byte within the path.
  const Case cases[] = {
      {h + "/Downloads/new.bin", ""},
      {h + "/Downloads", ""},
      {h, ""},
      {h + "/not/yet/there.txt", ""},
      {h + "/dl-link/file", ""},
      {h + "/dl-link/../Downloads/./new.bin", ""},  // the link first, then its ".."
      {h + "/Downloads/", ""},
      {temp.path().string() + "/x", ""},
      {"/tmp/tesmoro-elsewhere", outside},
      {"", invalid},
      {h + std::string("/a\0b", 4), invalid},
      {"/etc/passwd", outside},
      {h + "/../../etc/passwd", outside},
      {h + "/nope/../../../etc/x", outside},
      {h + "/etc-link/passwd", outside},
      {h + "/etc-link/new-file", outside},
      {h + "/etc-link/../tmp-x", outside},
      {h + "/dangling", outside},
      {h + "/dangling/below", outside},
      {h + "x/file", outside},  // a sibling whose name begins with the home folder's
  };
  for (const auto& c : cases) {
    auto got = check_local_path(c.path);
    // The streamed text is evaluated only when the expectation fails, so error() is not read from
    // a successful result.
    if (c.error.empty()) EXPECT_TRUE(got) << c.path << ": " << got.error();
    else EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.path;
  }
}

}  // namespace
