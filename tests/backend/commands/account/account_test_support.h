#pragma once
// A headless process with its own store home, pointed at an account peer, and the test's own view of what the
// process saved.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "commands/creds/secret_store.h"
#include "commands/creds/store_test_support.h"
#include "support/account_peer.h"
#include "support/headless.h"

namespace tesmoro::testing {

inline constexpr const char* kPassword = "correct horse 7";

// The reply's value; fails the test on a rejection.
inline nlohmann::json ok_of(const nlohmann::json& reply) {
  EXPECT_TRUE(reply.contains("ok")) << reply.dump();
  return reply.value("ok", nlohmann::json());
}

struct AccountClient {
  StoreHome store;
  std::map<std::string, std::optional<std::string>> env = no_desktop_session();
  std::optional<Headless> h;

  explicit AccountClient(std::map<std::string, std::optional<std::string>> extra = {}) {
    for (auto& [k, v] : extra) env[k] = v;
    h.emplace(store.home().path().string(), env);
  }
  // A new process on the same data folder (the old one ends first).
  void restart() {
    h.reset();
    h.emplace(store.home().path().string(), env);
  }
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nullptr,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    nlohmann::json payload = args.is_null() ? nlohmann::json::object() : nlohmann::json{{"args", args}};
    return ok_of(h->call(command, payload, timeout));
  }
  nlohmann::json use(const std::string& base) { return call("account_set_api_base_url", {{"url", base}}); }
  nlohmann::json status() { return call("account_status"); }
  nlohmann::json login(const std::string& who, const std::string& password = kPassword) {
    return call("account_login", {{"email", who}, {"password", password}});
  }
  nlohmann::json register_user(const std::string& email, const nlohmann::json& username,
                               const std::string& password = kPassword) {
    return call("account_register", {{"email", email}, {"password", password}, {"username", username}});
  }
  std::optional<std::string> saved() const {
    return commands::secure_store_get(commands::kStoreService, "__account_session__");
  }
  void save(const std::string& text) const {
    ASSERT_TRUE(commands::secure_store_set(commands::kStoreService, "__account_session__", text));
  }
};

}  // namespace tesmoro::testing
