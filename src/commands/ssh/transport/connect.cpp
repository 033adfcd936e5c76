#include "commands/ssh/transport/connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "commands/ssh/transport/connection_loop.h"
#include "platform/path_under.h"
#include "platform/paths.h"

namespace tesmoro::commands {

namespace {

using Clock = std::chrono::steady_clock;

// Everything up to the end of the first key exchange must fit in this.
constexpr auto kConnectLimit = std::chrono::seconds(15);
// Rekey limits: after this many bytes either way, or this long.
constexpr std::uint64_t kRekeyBytes = 1ull << 30;
constexpr std::uint32_t kRekeySeconds = 3600;
// Longest single wait of the set-up loops, so libssh's pending output gets flushed promptly.
constexpr int kSetupPollMs = 50;
// Authentication fails when the server sends nothing for this many keep-alive intervals.
constexpr int kSilentAuthIntervals = 4;
// Longer keep-alive intervals are kept as this long (ten years, in effect never), which keeps the clock
// arithmetic in range.
constexpr std::uint64_t kLongestKeepaliveSeconds = 10ull * 365 * 24 * 3600;

// The set-up's failure when the application stops it (it is shutting down).
constexpr const char* kSetupStopped = "Connection closed";

// OpenSSL must never ask for a passphrase on a terminal: every prompt is refused.
int refuse_passphrase_prompt(const char*, char*, std::size_t, int, int, void*) { return -1; }

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

int remaining_ms(Clock::time_point deadline, int cap) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, cap));
}

// A TCP socket connected to host:port within the deadline; the failure text otherwise.
std::expected<int, std::string> open_socket(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                                            const std::function<bool()>& stop_requested) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return std::unexpected("Failed to resolve hostname " + host + " (" + gai_strerror(rc) + ")");
  std::string last_error = "Failed to connect: no address";
  bool timed_out = false;
  for (addrinfo* ai = found; ai && !timed_out; ai = ai->ai_next) {
    FdCloser sock{socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol)};
    if (sock.fd < 0) {
      last_error = std::string("Failed to create socket: ") + std::strerror(errno);
      continue;
    }
    int rc = connect(sock.fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      last_error = std::string("Failed to connect: ") + std::strerror(errno);
      continue;
    }
    if (rc != 0) {
      pollfd p{sock.fd, POLLOUT, 0};
      int n;
      do {
        n = poll(&p, 1, remaining_ms(deadline, kSetupPollMs));
      } while ((n < 0 && errno == EINTR) || (n == 0 && Clock::now() < deadline && !stop_requested()));
      if (n == 0) {
        timed_out = true;
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (n < 0 || err != 0) {
        last_error = std::string("Failed to connect: ") + std::strerror(n < 0 ? errno : err);
        continue;
      }
    }
    int one = 1;
    setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    freeaddrinfo(found);
    return sock.release();
  }
  freeaddrinfo(found);
  if (timed_out) return std::unexpected(std::string(kConnectTimedOut));
  return std::unexpected(last_error);
}

// Waits for the session's socket until it has something for libssh, at most `ms`.
void wait_socket(ssh_session session, int ms) {
  pollfd p{ssh_get_fd(session), POLLIN, 0};
  if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) p.events |= POLLOUT;
  poll(&p, 1, ms);
}

std::expected<LiveSession, std::string> new_session(const ConnectParams& params) {
  LiveSession live;
  live.session.reset(ssh_new());
  if (!live.session) return std::unexpected(std::string("Cannot create an SSH session"));
  ssh_session s = live.session.get();
  live.callbacks = std::make_unique<ssh_callbacks_struct>();
  std::memset(live.callbacks.get(), 0, sizeof(ssh_callbacks_struct));
  ssh_callbacks_init(live.callbacks.get());
  live.callbacks->auth_function = refuse_passphrase_prompt;
  ssh_set_callbacks(s, live.callbacks.get());
  live.received = std::make_unique<ssh_counter_struct>();
  live.sent = std::make_unique<ssh_counter_struct>();
  std::memset(live.received.get(), 0, sizeof(ssh_counter_struct));
  std::memset(live.sent.get(), 0, sizeof(ssh_counter_struct));
  ssh_set_counters(s, live.sent.get(), live.received.get());

  int no = 0, verbosity = SSH_LOG_NOLOG;
  std::uint64_t rekey_bytes = kRekeyBytes;
  std::uint32_t rekey_seconds = kRekeySeconds;
  // The user's ssh configuration and known_hosts files play no part: host keys live in our own record.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
  ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds);
  // Set as given: no "user@" parsing, no config lookup.
  if (ssh_options_set(s, SSH_OPTIONS_USER, params.username.c_str()) != SSH_OK)
    return std::unexpected(session_error_text(s, "Invalid user name"));
  live.host = params.host;
  live.port = params.port;
  live.keepalive =
      std::chrono::seconds(std::clamp<std::uint64_t>(params.keepalive_interval, 1, kLongestKeepaliveSeconds));
  return live;
}

// Connects and runs the first key exchange with the host-key check, all within the connect limit.
std::expected<void, std::string> handshake(LiveSession& live) {
  const auto deadline = Clock::now() + kConnectLimit;
  auto fd = open_socket(live.host, live.port, deadline, live.stop_requested);
  if (!fd) return std::unexpected(fd.error());
  ssh_session s = live.session.get();
  if (ssh_options_set(s, SSH_OPTIONS_FD, &*fd) != SSH_OK) {
    close(*fd);
    return std::unexpected(session_error_text(s));
  }
  ssh_set_blocking(s, 0);
  for (;;) {
    int rc = ssh_connect(s);
    if (rc == SSH_OK) break;
    if (rc != SSH_AGAIN) return std::unexpected(session_error_text(s, "Connection failed"));
    if (Clock::now() >= deadline) return std::unexpected(std::string(kConnectTimedOut));
    if (live.stop_requested()) return std::unexpected(std::string(kSetupStopped));
    wait_socket(s, remaining_ms(deadline, kSetupPollMs));
  }
  auto key = current_host_key(s);
  if (!key) return std::unexpected(std::string("The server sent no usable host key"));
  if (auto verdict = verify_host_key(live.host, live.port, *key); !verdict) return std::unexpected(verdict.error());
  live.host_key = *key;
  return {};
}

struct KeyDeleter {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

std::expected<KeyPtr, std::string> read_private_key(const std::string& path,
                                                    const std::optional<std::string>& passphrase) {
  // A NUL would silently read another file than the one named.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("Cannot read key: the key path contains a NUL character"));
  // The reader's own words for a file that cannot be opened; libssh only says that it failed.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("Cannot read key: " + std::string(std::strerror(errno)));
  close(fd);
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_file(path.c_str(), passphrase ? passphrase->c_str() : nullptr,
                                       refuse_passphrase_prompt, nullptr, &key);
  if (rc != SSH_OK || !key)
    return std::unexpected(std::string("Cannot read key: the key file could not be decoded (unknown format, or an "
                                       "encrypted key with a missing or wrong passphrase)"));
  return KeyPtr(key);
}

// Repeats a non-blocking authentication call until the server answers.
template <class Attempt>
std::expected<void, std::string> authenticate_with(LiveSession& live, Attempt attempt) {
  ssh_session s = live.session.get();
  auto last_packets = live.received->in_packets;
  auto last_packet_at = Clock::now();
  for (;;) {
    int rc = attempt(s);
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return std::unexpected(std::string(kAuthenticationFailed));
    if (rc == SSH_AUTH_ERROR) {
      if (!ssh_is_connected(s)) return std::unexpected(std::string(kAuthenticationFailed));
      return std::unexpected(session_error_text(s, kAuthenticationFailed));
    }
    if (live.received->in_packets != last_packets) {
      last_packets = live.received->in_packets;
      last_packet_at = Clock::now();
    } else if (Clock::now() - last_packet_at > live.keepalive * kSilentAuthIntervals) {
      return std::unexpected(std::string(kAuthenticationFailed));
    }
    if (live.stop_requested()) return std::unexpected(std::string(kSetupStopped));
    wait_socket(s, kSetupPollMs);
  }
}

std::expected<void, std::string> authenticate(LiveSession& live, const ConnectParams& params) {
  if (params.auth_type == "password") {
    const std::string password = params.password.value_or("");
    return authenticate_with(live, [&](ssh_session s) { return ssh_userauth_password(s, nullptr, password.c_str()); });
  }
  std::string key_path;
  if (params.private_key_path && !params.private_key_path->empty()) {
    if (auto checked = check_private_key_path(*params.private_key_path); !checked)
      return std::unexpected(checked.error());
    key_path = *params.private_key_path;
  } else {
    auto home = platform::home_folder();
    if (!home) return std::unexpected(std::string("Cannot resolve home directory for default key"));
    key_path = *home + "/.ssh/id_rsa";
  }
  auto key = read_private_key(key_path, params.passphrase);
  if (!key) return std::unexpected(key.error());
  // libssh signs RSA keys with rsa-sha2-512/256 when the server lists them in server-sig-algs.
  return authenticate_with(live, [&](ssh_session s) { return ssh_userauth_publickey(s, nullptr, key->get()); });
}

}  // namespace

std::expected<void, std::string> check_private_key_path(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string("Private key path contains invalid characters"));
  const std::string outside = "Private key path must be within the home directory";
  auto home_text = platform::home_folder();
  if (!home_text) return std::unexpected(outside);
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  fs::path home = *home_text;
  if (!ec) {
    std::error_code hec;
    fs::path canonical_home = fs::canonical(home, hec);
    if (!hec) home = canonical_home;
  } else {
    // A path that does not resolve is judged by its spelling, with "." and ".." taken away.
    resolved = fs::absolute(fs::path(path), ec).lexically_normal();
  }
  if (!platform::path_lies_under(resolved, home)) return std::unexpected(outside);
  return {};
}

std::expected<std::shared_ptr<SshConnection>, std::string> SshConnection::open(const ConnectParams& params,
                                                                               runtime::OwnerThreads& owners) {
  return connect_and_authenticate(params, owners);
}

std::expected<std::shared_ptr<SshConnection>, std::string> connect_and_authenticate(const ConnectParams& params,
                                                                                   runtime::OwnerThreads& owners) {
  // Host and user go to C interfaces: a NUL would connect elsewhere, or log in as someone else, than asked.
  if (params.host.find('\0') != std::string::npos) return std::unexpected(std::string("Host name contains invalid characters"));
  if (params.username.find('\0') != std::string::npos) return std::unexpected(std::string("User name contains invalid characters"));
  auto loop = std::make_shared<ConnectionLoop>();
  auto ready = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = ready->get_future();
  // The owner thread makes every libssh call of this connection, the set-up included.
  std::weak_ptr<ConnectionLoop> weak = loop;
  owners.start([loop, ready, params = params]() mutable {
    auto live = new_session(params);
    if (live) live->stop_requested = [owner = loop.get()] { return owner->stop_requested(); };
    std::expected<void, std::string> step = live ? handshake(*live) : std::unexpected(live.error());
    if (step) step = authenticate(*live, params);
    params = ConnectParams{};  // the secrets are not kept around for the connection's life
    if (!step) {
      loop->end_before_start(step.error());
      ready->set_value(step.error());
      return;
    }
    ssh_set_blocking(live->session.get(), 0);
    ready->set_value(std::nullopt);
    loop->serve(std::move(*live));
  }, [weak] {
    if (auto loop = weak.lock()) loop->request_stop();
  });
  std::optional<std::string> failure;
  {
    runtime::BlockingScope blocking;
    failure = result.get();
  }
  if (failure) return std::unexpected(*failure);
  return std::make_shared<SshConnection>(loop);
}

}  // namespace tesmoro::commands
