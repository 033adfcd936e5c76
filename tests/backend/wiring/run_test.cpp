/*
 * Runs the start-up code with a fake host launcher, so no window or display is needed. While
 * launch() runs, the launcher probes the App it was handed and copies the identity, then returns a
 * preset outcome that run() turns into the process status. One test has the host end with 0 and
 * reads back what the launcher saw; the other has it report an error and expects both the failure
 * status and the error's text on stderr.
 */
#include "wiring/run.h"

#include <gtest/gtest.h>

#include "commands/account/account_state.h"
#include "commands/sftp/sftp_state.h"
#include "commands/ssh/ssh_state.h"
#include "wiring/dispatcher.h"

using namespace tesmoro;

namespace {

// Records what the host was handed, then ends or fails as told.
class RecordingLauncher : public HostLauncher {
 public:
  explicit RecordingLauncher(std::expected<int, std::string> outcome) : outcome_(std::move(outcome)) {}
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override {
    identity = config.identity;
    // All three states are there before the host exists, and none can be registered twice.
    states_ready = (&app.state<commands::SshState>() != nullptr) && (&app.state<commands::SftpState>() != nullptr) &&
                   (&app.state<commands::AccountState>() != nullptr);
    // The negation expects manage() to return false for a state type that is already held. The
    // probe sits in launch() because that is where the test is handed the App.
    second_registration_refused = !app.manage(std::make_shared<commands::SshState>());
    return outcome_;
  }
  Identity identity;
  bool states_ready = false;
  bool second_registration_refused = false;

 private:
  std::expected<int, std::string> outcome_;
};

TEST(ProcessStart, HandsTheRegisteredStatesAndConfigurationToTheHost) {
  RecordingLauncher launcher(0);
  EXPECT_EQ(run(launcher), 0);
  EXPECT_TRUE(launcher.states_ready);
  EXPECT_TRUE(launcher.second_registration_refused);
  EXPECT_EQ(launcher.identity.identifier, "com.tesmoro.app");
  EXPECT_EQ(launcher.identity.version, "1.1.2");
  EXPECT_EQ(launcher.identity.product_name, "Tesmoro");
}

TEST(ProcessStart, AHostThatCannotStartEndsWithStatus101) {
  RecordingLauncher launcher(std::unexpected(std::string("no display")));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(launcher), kStartFailureStatus);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no display"), std::string::npos);
}

}  // namespace
