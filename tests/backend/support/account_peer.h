#pragma once
// The account service for tests: service/account/server.mjs (Node, SQLite) with its test controls, on a free
// loopback port with a database file of its own, optionally over TLS with a self-signed certificate made at start. Its
// test-only controls under "/__test/" are reached with the backend's own HTTP request helper.
//
//   AccountPeer peer;                          // listening; throws std::runtime_error when it cannot start
//   headless.call("account_set_api_base_url", {{"args", {{"url", peer.base()}}}});
//   peer.inject({{"method", "POST"}, {"path", "/api/auth/login"}, {"status", 500}, {"body", "<html>"}});

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tesmoro::testing {

class AccountPeer {
 public:
  struct Options {
    bool tls = false;  // https with a self-signed certificate (its controls are then out of reach)
  };
  AccountPeer() : AccountPeer(Options{}) {}
  explicit AccountPeer(Options options);
  ~AccountPeer();  // stops the process and removes its files
  AccountPeer(const AccountPeer&) = delete;
  AccountPeer& operator=(const AccountPeer&) = delete;

  // "http://127.0.0.1:PORT" (or https).
  const std::string& base() const { return base_; }
  const std::filesystem::path& database() const { return database_; }

  // Stops the process (the database stays); start() runs it again on the same database and port.
  void stop();
  void start();

  // A control call: `method` "/__test/" + `name`, the reply body parsed.
  nlohmann::json control(const std::string& method, const std::string& name,
                         const nlohmann::json& body = nlohmann::json::object()) const;
  // The next request to reply.method + reply.path gets this reply instead of the service's.
  void inject(const nlohmann::json& reply) const { control("POST", "inject", reply); }
  nlohmann::json requests() const { return control("GET", "requests")["requests"]; }
  nlohmann::json users() const { return control("GET", "users")["users"]; }
  // The last code mailed to `email`.
  std::string last_code(const std::string& email) const;

 private:
  void launch(std::uint16_t port);
  std::filesystem::path dir_;
  std::filesystem::path database_;
  Options options_;
  std::string base_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tesmoro::testing
