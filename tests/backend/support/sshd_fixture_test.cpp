// The fixture leaves no system account behind: a later run removes the throwaway users of runs that ended
// without cleaning up (a crash, a sanitizer report, a kill).

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support/sshd_fixture.h"
#include "support/temp_home.h"

namespace tesmoro::testing {
namespace {

bool user_exists(const std::string& name) { return getpwnam(name.c_str()) != nullptr; }

TEST(SshdFixtureSweep, UsersWhoseCreatingProcessIsGoneAreRemovedWhateverTheirFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "throwaway users need root";
  TempHome folder;  // exists, and is no fixture's folder: kept
  const std::string pid = std::to_string(getpid());
  // This process's id with another start time is a process that is gone (its id since reused).
  const std::string gone = "tesmoro-pw-sweep" + pid.substr(pid.size() > 3 ? pid.size() - 3 : 0) + "g";
  const std::string alive = "tesmoro-pw-sweep" + pid.substr(pid.size() > 3 ? pid.size() - 3 : 0) + "a";
  const std::string home = (folder.path() / "pwhome").string();
  ASSERT_EQ(run_program({"/usr/sbin/useradd", "-M", "-N", "-s", "/bin/sh", "-d", home, "-c",
                         "tesmoro test fixture of process " + pid + " 1", gone}), 0);
  ASSERT_EQ(run_program({"/usr/sbin/useradd", "-M", "-N", "-s", "/bin/sh", "-d", home, "-c",
                         "tesmoro test fixture of process " + pid + " " + process_start_time(getpid()), alive}), 0);
  { SshdFixture sshd; }
  EXPECT_FALSE(user_exists(gone));
  EXPECT_TRUE(user_exists(alive));
  EXPECT_TRUE(std::filesystem::exists(folder.path()));
  run_program({"/usr/sbin/userdel", "-f", gone});
  run_program({"/usr/sbin/userdel", "-f", alive});
}

}  // namespace
}  // namespace tesmoro::testing
