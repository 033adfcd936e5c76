/*
 * Runs the account service as a child process and reaches it in two ways: a pipe on its stdout,
 * read at launch to learn the address, and HTTP for the control calls after that. The constructor
 * prepares a folder, makes a certificate when TLS is asked for and launches. stop() ends and reaps
 * the child, and start() launches again with the remembered port; both look at pid_, which is
 * above zero while there is a child to stop.
 */
#include "support/account_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/http_request.h"
#include "support/sshd_fixture.h"

namespace tesmoro::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kStartLimit = std::chrono::seconds(30);  // Node and SQLite load slowly on a busy machine
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr const char* kListening = "listening ";
}  // namespace

AccountPeer::AccountPeer(Options options) : options_(options) {
  std::string pattern = (fs::temp_directory_path() / "tesmoro-account-peer-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  database_ = dir_ / "account.db";
  if (options_.tls) {
    int rc = run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir_ / "key.pem").string(),
                          "-out", (dir_ / "cert.pem").string()});
    if (rc != 0) throw std::runtime_error("openssl could not make the peer's certificate");
  }
  // Port 0 leaves the choice open; launch() reads the real port back into port_, which start()
  // then asks for again.
  launch(0);
}

AccountPeer::~AccountPeer() {
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void AccountPeer::launch(std::uint16_t port) {
  int out[2];
  // Close-on-exec drops both pipe ends in the child at exec; the copy dup2 makes on descriptor 1
  // does not inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv = {TESMORO_NODE, std::string(TESMORO_SOURCE_DIR) + "/service/account/server.mjs",
                                   "--db", database_.string(), "--port", std::to_string(port), "--test-controls"};
  if (options_.tls)
    argv.insert(argv.end(), {"--tls-cert", (dir_ / "cert.pem").string(), "--tls-key", (dir_ / "key.pem").string()});
  // These point into argv's strings, so argv must not change from here on. They are built before
  // the fork because allocating is not async-signal-safe.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string log = (dir_ / "peer.log").string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Child: only async-signal-safe calls until exec; the peer ends with the test process.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // shows that case.
    if (getppid() != parent) _exit(127);
    int null_fd = open("/dev/null", O_RDONLY);
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(log_fd, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  // With this copy left open, a child that dies early would not show as end of output, and the
  // loop below would wait until its deadline.
  close(out[1]);
  std::string buffer;
  const auto deadline = Clock::now() + kStartLimit;
  while (buffer.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{out[0], POLLIN, 0};
    char chunk[256];
    ssize_t n = left > 0 && poll(&p, 1, static_cast<int>(left)) > 0 ? read(out[0], chunk, sizeof chunk) : -1;
    if (n <= 0) {
      close(out[0]);
      stop();
      throw std::runtime_error("the account peer did not start; see " + log);
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);  // the peer prints nothing more
  std::string line = buffer.substr(0, buffer.find('\n'));
  if (!line.starts_with(kListening)) throw std::runtime_error("the account peer said: " + line);
  base_ = line.substr(std::string_view(kListening).size());
  port_ = static_cast<std::uint16_t>(std::stoi(base_.substr(base_.rfind(':') + 1)));
}

void AccountPeer::stop() {
  // A second stop does nothing; with pid_ at -1, kill would signal every process it may.
  if (pid_ <= 0) return;
  // A pidfd becomes readable when the process ends: the exit is waited for, not polled.
  const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  kill(pid_, SIGTERM);
  pollfd p{exit_fd, POLLIN, 0};
  const int limit = static_cast<int>(std::chrono::milliseconds(kStopLimit).count());
  // SIGKILL follows when ten seconds pass without an exit, or at once when there is no pidfd to
  // wait on.
  if (exit_fd < 0 || poll(&p, 1, limit) <= 0) kill(pid_, SIGKILL);
  if (exit_fd >= 0) close(exit_fd);
  int st = 0;
  while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void AccountPeer::start() {
  if (pid_ > 0) return;
  launch(port_);
}

nlohmann::json AccountPeer::control(const std::string& method, const std::string& name,
                                    const nlohmann::json& body) const {
  platform::HttpRequest request{method, base_ + "/__test/" + name, {{"content-type", "application/json"}},
                                method == "GET" ? std::nullopt : std::optional<std::string>(body.dump())};
  platform::HttpOptions options;
  options.allow_plain_http = true;
  options.max_body_bytes = 64 * 1024 * 1024;
  auto reply = platform::http_request(request, options);
  if (!reply) throw std::runtime_error("account peer control " + name + ": " + reply.error());
  if (reply->status != 200)
    throw std::runtime_error("account peer control " + name + ": status " + std::to_string(reply->status));
  return nlohmann::json::parse(reply->body);
}

std::string AccountPeer::last_code(const std::string& email) const {
  std::string code;
  const nlohmann::json outbox = control("GET", "outbox");
  // Later matches overwrite earlier ones, so the last in the outbox's order wins; no match gives
  // an empty string.
  for (const auto& m : outbox["messages"])
    if (m["email"] == email) code = m["code"];
  return code;
}

}  // namespace tesmoro::testing
