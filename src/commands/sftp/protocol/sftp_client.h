#pragma once
// Our SFTP version 3 client over one byte stream. Requests of any number of threads are multiplexed on the
// stream by request id; each caller waits for its own answer with a deadline. The client keeps to the limits
// the server announces through limits@openssh.com, and bounds everything it receives before keeping it.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/sftp/protocol/byte_stream.h"
#include "commands/sftp/protocol/sftp_error.h"
#include "commands/sftp/protocol/sftp_wire.h"
#include "runtime/deadline.h"

namespace tesmoro::commands {

class RemoteFile;

// read_dir's answer to a listing past 1,000,000 entries or 256 MiB of names.
inline constexpr std::string_view kDirListingTooLarge = "Directory listing too large (over 1,000,000 entries)";

struct SftpDirEntry {
  std::string name;
  sftp_wire::Attrs attrs;
};

class SftpClient final : public std::enable_shared_from_this<SftpClient>, private ByteStream::Receiver {
 public:
  using RequestId = std::uint32_t;
  // An answer: its type and the bytes after the request id.
  struct Packet {
    std::uint8_t type = 0;
    std::string body;
  };
  // What the server announced; 0 means it gave no limit.
  struct Limits {
    std::uint64_t max_packet = 0;
    std::uint64_t max_read = 0;
    std::uint64_t max_write = 0;
    std::uint64_t max_open_handles = 0;
  };

  // Starts the stream and runs the handshake (INIT, VERSION, then the server's limits when it announces
  // them). Blocks until done or the deadline. The client owns the stream.
  [[nodiscard]] static std::expected<std::shared_ptr<SftpClient>, SftpError> start(
      std::unique_ptr<ByteStream> stream, const runtime::Deadline& deadline);

  ~SftpClient() override;
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // Ends the session: closes the stream; waiting and later requests fail.
  void shutdown();

  const Limits& limits() const { return limits_; }
  bool has_extension(std::string_view name) const;
  // Bytes asked for by one READ and sent by one WRITE, within the server's limits.
  std::size_t read_chunk() const { return read_chunk_; }
  std::size_t write_chunk() const { return write_chunk_; }
  // The deadline a single request's answer is waited for.
  static runtime::Deadline request_deadline();

  // Sends one request; `body` and then `tail` are everything after the request id (the tail spares a WRITE's
  // data one copy).
  [[nodiscard]] std::expected<RequestId, SftpError> send(std::uint8_t type, std::string_view body,
                                                         std::string_view tail = {});
  // Waits for the answer to `id`; on a time-out the request is abandoned.
  [[nodiscard]] std::expected<Packet, SftpError> wait(RequestId id, const runtime::Deadline& deadline);
  // Forgets a request; its answer is dropped when it comes.
  void abandon(RequestId id);
  // The status of an answer that must be a STATUS: nothing for Ok, else the SFTP error.
  [[nodiscard]] static std::expected<void, SftpError> status_of(const Packet& answer);

  // Single requests, each awaited. A path with a NUL is refused (kPathWithNul) without a request: the server
  // would end the session on it.
  [[nodiscard]] std::expected<sftp_wire::Attrs, SftpError> stat(std::string_view path);
  // LSTAT: a link's own attributes.
  [[nodiscard]] std::expected<sftp_wire::Attrs, SftpError> lstat(std::string_view path);
  // STAT in two halves, so other requests can go out while its answer travels: send_stat, then exactly one of
  // stat_answer or abandon with the id.
  [[nodiscard]] std::expected<RequestId, SftpError> send_stat(std::string_view path);
  [[nodiscard]] std::expected<sftp_wire::Attrs, SftpError> stat_answer(RequestId id);
  [[nodiscard]] std::expected<void, SftpError> mkdir(std::string_view path);
  [[nodiscard]] std::expected<void, SftpError> rmdir(std::string_view path);
  [[nodiscard]] std::expected<void, SftpError> remove(std::string_view path);
  [[nodiscard]] std::expected<void, SftpError> rename(std::string_view from, std::string_view to);
  // OPEN with the given flags and no attributes. Waits for a free handle while the server's handle limit is
  // reached.
  [[nodiscard]] std::expected<RemoteFile, SftpError> open(std::string_view path, std::uint32_t flags);
  // OPEN in halves, for callers that keep several files in flight: send_open takes one of the server's handles
  // and sends the request; with `wait_for_handle` false it answers nullopt at once while none is free (the
  // caller frees its own first). Then exactly one open_answer, which gives the handle back on failure; an
  // opened handle is given back by send_close (or close_handle).
  [[nodiscard]] std::expected<std::optional<RequestId>, SftpError> send_open(std::string_view path,
                                                                             std::uint32_t flags,
                                                                             bool wait_for_handle);
  [[nodiscard]] std::expected<std::string, SftpError> open_answer(RequestId id);
  // Sends CLOSE for a handle without waiting; its status is the answer to the id.
  [[nodiscard]] std::expected<RequestId, SftpError> send_close(std::string_view handle);
  // OPENDIR, READDIR to the end, CLOSE; entries in the server's order, "." and ".." included. No partial
  // result on failure; past 1,000,000 entries (besides "." and "..") or 256 MiB of names the listing stops
  // with kDirListingTooLarge and the session serves on.
  [[nodiscard]] std::expected<std::vector<SftpDirEntry>, SftpError> read_dir(std::string_view path);

  // Sends CLOSE for a handle; waits for its status unless `wait_for_answer` is false.
  [[nodiscard]] std::expected<void, SftpError> close_handle(std::string_view handle, bool wait_for_answer);

 private:
  explicit SftpClient(std::unique_ptr<ByteStream> stream);
  void on_bytes(std::string_view bytes) override;
  void on_end(std::string reason) override;
  // Caller holds m_.
  void handle_packet_locked(std::string_view packet);
  void fail_locked(SftpError error);
  [[nodiscard]] std::expected<void, SftpError> handshake(const runtime::Deadline& deadline);
  [[nodiscard]] std::expected<Packet, SftpError> call(std::uint8_t type, std::string_view body);
  [[nodiscard]] std::expected<void, SftpError> call_status(std::uint8_t type, std::string_view body);
  [[nodiscard]] std::expected<std::string, SftpError> open_handle(std::uint8_t type, std::string_view body);
  // Takes one of the server's handles: true when taken, false when none is free and `wait` is false.
  [[nodiscard]] std::expected<bool, SftpError> take_handle(bool wait);
  void give_back_handle();
  [[nodiscard]] std::expected<std::string, SftpError> handle_answer(RequestId id);

  std::unique_ptr<ByteStream> stream_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string inbox_;             // bytes received and not yet parsed
  std::size_t inbox_start_ = 0;   // parsed bytes at the front of inbox_
  bool have_version_ = false;
  std::optional<SftpError> failed_;  // set once the session is unusable
  RequestId next_id_ = 1;
  std::unordered_map<RequestId, std::optional<Packet>> pending_;
  std::unordered_set<RequestId> abandoned_;
  std::unordered_set<RequestId> waited_;  // answers a caller is blocked on
  std::size_t handle_waiters_ = 0;        // callers blocked on a free handle
  bool wake_waiters_ = false;             // an awaited answer came in the bytes being parsed
  std::uint64_t open_handles_ = 0;
  std::unordered_map<std::string, std::string> extensions_;
  Limits limits_;
  std::size_t read_chunk_ = 0;
  std::size_t write_chunk_ = 0;
  std::size_t max_outgoing_ = 0;
  bool shut_down_ = false;
  friend class RemoteFile;
};

// An open remote file handle. Dropping it sends CLOSE without waiting for the answer.
class RemoteFile {
 public:
  RemoteFile(std::shared_ptr<SftpClient> client, std::string handle)
      : client_(std::move(client)), handle_(std::move(handle)) {}
  RemoteFile(RemoteFile&& o) noexcept : client_(std::move(o.client_)), handle_(std::move(o.handle_)) {}
  RemoteFile& operator=(RemoteFile&&) = delete;
  RemoteFile(const RemoteFile&) = delete;
  ~RemoteFile();

  const std::string& handle() const { return handle_; }
  SftpClient& client() const { return *client_; }
  // Sends CLOSE and waits for its status: a server that fails to store written data reports it here.
  [[nodiscard]] std::expected<void, SftpError> close();

 private:
  std::shared_ptr<SftpClient> client_;  // null once closed
  std::string handle_;
};

}  // namespace tesmoro::commands
