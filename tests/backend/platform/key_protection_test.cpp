#include "platform/key_protection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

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

// The tests' session bus, on which no Secret Service runs unless a test starts one: one for the whole process.
// GLib keeps one session bus connection per process, and the Secret Service library holds on to it; with a bus
// per test, every test after the first would find the first one's connection, closed with its bus.
const std::string& test_bus() {
  static PrivateBus bus = [] {
    // The bus starts a keyring's unlock prompter with its own environment: no display, so no prompt appears.
    ScopedEnv no_x11("DISPLAY", nullptr), no_wayland("WAYLAND_DISPLAY", nullptr);
    return PrivateBus();
  }();
  return bus.address();
}

// True once no one owns the Secret Service's name on the session bus, or false after ten seconds.
bool secret_service_name_gone() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return true;
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    gboolean owned = TRUE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    gone = !owned;
    if (!gone) g_usleep(10000);
  }
  g_object_unref(bus);
  return gone;
}

// A running Secret Service (GNOME Keyring with a fresh, unlocked keyring below `home`) on `bus`, stopped by
// stop() or at the end.
class Keyring {
 public:
  Keyring(const std::string& bus, const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    env_ = {"DBUS_SESSION_BUS_ADDRESS=" + bus, "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(), "PATH=/usr/bin:/bin"};
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, in[0]);
    close(in[0]);
    (void)!write(in[1], "test password", 13);  // read up to the end of input, then the keyring is unlocked
    close(in[1]);
    pid_t waiter = spawn({"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}, -1);
    int status = -1;
    waitpid(waiter, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      stop();
      throw std::runtime_error("no Secret Service on the bus");
    }
  }
  ~Keyring() { stop(); }
  // Locks the default collection, as a desktop does on a locked screen; no prompter runs on a private bus, so
  // an unlock can only fail.
  void lock_default_collection() {
    pid_t locker = spawn({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                          "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                          "['/org/freedesktop/secrets/aliases/default']"},
                         -1);
    int status = -1;
    waitpid(locker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("could not lock the keyring");
  }
  // Also drops the library's cached service, which is bound to this daemon, and waits for the bus to see the
  // name released, so the next keyring or the next test starts from a bus without one.
  void stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    secret_service_disconnect();
    if (!secret_service_name_gone()) throw std::runtime_error("the stopped keyring still owns its name");
  }

 private:
  pid_t spawn(std::vector<std::string> args, int stdin_fd) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error(args[0] + ": " + strerror(rc));
    return pid;
  }
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

TEST(KeyProtection, ARunningSecretServiceSealsTheKeyAndIsNeededToOpenIt) {
  tesmoro::testing::TempHome home;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", test_bus().c_str());
  Keyring keyring(test_bus(), home.path());

  auto blob = platform::protect_secret(kSecret);
  ASSERT_TRUE(blob);
  EXPECT_TRUE(blob->starts_with("TMKEY1S:"));
  EXPECT_EQ(blob->find(kSecret), std::string::npos);
  EXPECT_GT(blob->size(), 32u);
  auto back = platform::unprotect_secret(*blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view(), kSecret);
  // The same wrapping key serves the next protection.
  EXPECT_EQ(platform::unprotect_secret(*platform::protect_secret("other"))->view(), "other");

  std::string tampered = *blob;
  tampered.back() ^= 1;
  auto opened = platform::unprotect_secret(tampered);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, platform::UnprotectFailure::Kind::invalid);

  keyring.stop();
  auto away = platform::unprotect_secret(*blob);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().kind, platform::UnprotectFailure::Kind::unavailable);
}

// A locked keyring (its unlock prompt refused or impossible) still holds the wrapping key: the sealed key is
// unavailable for now, never taken for lost, and the wrapping key is not replaced.
TEST(KeyProtection, ALockedKeyringIsUnavailableAndKeepsItsWrappingKey) {
  tesmoro::testing::TempHome home;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", test_bus().c_str());
  std::optional<Keyring> keyring(std::in_place, test_bus(), home.path());
  auto blob = platform::protect_secret(kSecret);
  ASSERT_TRUE(blob);
  ASSERT_TRUE(blob->starts_with("TMKEY1S:")) << *blob;

  keyring->lock_default_collection();
  auto opened = platform::unprotect_secret(*blob);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, platform::UnprotectFailure::Kind::unavailable);
  auto other = platform::protect_secret("other");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->starts_with("TMKEY1F:"));

  // The keyring file stays and the next daemon unlocks it with the same password; the library's proxy is
  // bound to the first daemon and is dropped so that the next call finds the new one.
  keyring.reset();
  keyring.emplace(test_bus(), home.path());
  secret_service_disconnect();
  auto back = platform::unprotect_secret(*blob);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->view(), kSecret);
}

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
  ASSERT_FALSE(test_bus().empty());
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", test_bus().c_str());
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
