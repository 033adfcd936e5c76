#pragma once
// A session table with two sessions over one temporary folder: "local" (the local host, local disk forms) and
// "remote" (our client over OpenSSH's sftp-server), and an app whose host records "sftp:progress" events.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "commands/sftp/protocol/sftp_client.h"
#include "commands/sftp/sftp_state.h"
#include "sftp_server_pipe.h"
#include "support/temp_home.h"

namespace tesmoro::testing {

class ProgressRecorder final : public Host {
 public:
  void send_channel(std::uint32_t, std::string) override {}
  void emit_event(std::string name, std::string payload) override {
    std::lock_guard<std::mutex> l(m_);
    events_.push_back({std::chrono::steady_clock::now(), name, payload});
  }
  struct Event {
    std::chrono::steady_clock::time_point at;
    std::string name;
    std::string payload;  // compact JSON as emitted
  };
  std::vector<Event> events() {
    std::lock_guard<std::mutex> l(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::vector<Event> events_;
};

class SftpFixture : public ::testing::Test {
 protected:
  SftpFixture() : app_(std::span<const CommandRow>()) {
    app_.attach_host(host_);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    auto client = commands::SftpClient::start(std::make_unique<SftpServerPipe>(dir_.path().string()),
                                              runtime::Deadline::after(std::chrono::seconds(10)));
    if (!client) throw std::runtime_error(client.error().text);
    auto sessions = state_.sessions.lock();
    sessions->emplace("local", std::nullopt);
    sessions->emplace("remote", commands::SftpSessionEntry{*client, nullptr});
  }
  std::string path(const std::string& relative) const { return (dir_.path() / relative).string(); }

  TempHome dir_;
  ScopedEnv home_{"HOME", dir_.path().c_str()};
  ProgressRecorder host_;
  App app_;
  commands::SftpState state_;
};

}  // namespace tesmoro::testing
