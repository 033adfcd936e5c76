#include "platform/key_protection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_home.h"

using namespace tesmoro;
using tesmoro::testing::ScopedEnv;

extern char** environ;

namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef";  // 32 bytes, as the store's key

// A session bus of its own on which no Secret Service runs, stopped at the end.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    int rc = posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error(std::string("dbus-daemon: ") + strerror(rc));
    }
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);  // printed once the bus listens
    close(out[0]);
  }
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST(KeyProtection, WithoutASecretServiceTheFileFormRoundTrips) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const char* buses[] = {nullptr, "unix:path=/nonexistent/tesmoro-test-bus"};
  for (const char* bus : buses) {
    SCOPED_TRACE(bus ? bus : "no bus");
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus);
    auto blob = platform::protect_secret(kSecret);
    ASSERT_TRUE(blob);
    EXPECT_GT(blob->size(), 32u);
    auto back = platform::unprotect_secret(*blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->view(), kSecret);
  }
}

TEST(KeyProtection, ABusWithoutSecretServiceFallsBackToTheFileForm) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  auto blob = platform::protect_secret(kSecret);
  ASSERT_TRUE(blob);
  EXPECT_EQ(platform::unprotect_secret(*blob)->view(), kSecret);
  auto sealed = platform::unprotect_secret("TMKEY1S:" + std::string(60, 'x'));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().kind, platform::UnprotectFailure::Kind::unavailable);
  EXPECT_EQ(sealed.error().text, "the Secret Service did not answer: no Secret Service");
}

TEST(KeyProtection, ContentThatIsNoProtectedFormIsInvalid) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  for (std::string blob : {std::string(), std::string("short"), kSecret, std::string("TMKEY1S:tooshort"),
                           std::string("TMKEY1X:") + kSecret}) {
    SCOPED_TRACE(blob);
    auto r = platform::unprotect_secret(blob);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, platform::UnprotectFailure::Kind::invalid);
  }
}

}  // namespace
