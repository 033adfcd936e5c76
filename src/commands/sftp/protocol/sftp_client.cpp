#include "commands/sftp/protocol/sftp_client.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "commands/sftp/nul_in_path.h"
#include "runtime/blocking.h"

namespace tesmoro::commands {

using namespace sftp_wire;
using runtime::Deadline;

namespace {
constexpr std::uint32_t kProtocolVersion = 3;
// Largest packet accepted from a server (bytes, length field excluded): OpenSSH's own bound, which servers
// already keep to; a bigger length is a broken or hostile peer, refused before anything is allocated.
constexpr std::size_t kMaxIncomingPacket = 256 * 1024;
// Largest packet we send when the server announces no limit: every server takes 34,000-byte packets, and
// 256 KiB is OpenSSH's bound.
constexpr std::size_t kDefaultMaxOutgoing = 256 * 1024;
// Bytes per READ: 64 KiB unless the server allows less.
constexpr std::size_t kReadChunk = 64 * 1024;
// Bytes per WRITE: 32 KiB fits in the smallest packet every server must take; with announced limits up to
// 255 KiB, which halves the per-request cost of an upload at the server.
constexpr std::size_t kWriteChunkUnannounced = 32 * 1024;
constexpr std::size_t kWriteChunkMax = 255 * 1024;
// Room for the fields around the data of a READ answer or a WRITE request (type, id, handle, offset, length).
constexpr std::size_t kPacketOverhead = 1024;
// A handle longer than this is not a handle (the protocol caps them at 256 bytes).
constexpr std::size_t kMaxHandleLength = 256;
// How long one request's answer is waited for.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
const std::string kLimitsExtension = "limits@openssh.com";
}  // namespace

SftpClient::SftpClient(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}

SftpClient::~SftpClient() { shutdown(); }

void SftpClient::shutdown() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  stream_->close();
  std::lock_guard<std::mutex> l(m_);
  if (!failed_) fail_locked(SftpError::io("session closed"));
}

Deadline SftpClient::request_deadline() { return Deadline::after(kRequestTimeout); }

bool SftpClient::has_extension(std::string_view name) const {
  return extensions_.contains(std::string(name));
}

std::expected<std::shared_ptr<SftpClient>, SftpError> SftpClient::start(std::unique_ptr<ByteStream> stream,
                                                                        const Deadline& deadline) {
  std::shared_ptr<SftpClient> client(new SftpClient(std::move(stream)));
  client->stream_->start(*client);
  auto done = client->handshake(deadline);
  if (!done) return std::unexpected(done.error());
  return client;
}

std::expected<void, SftpError> SftpClient::handshake(const Deadline& deadline) {
  Writer init;
  init.u32(5);
  init.u8(kInit);
  init.u32(kProtocolVersion);
  if (auto sent = stream_->write(std::move(init.out)); !sent) return std::unexpected(SftpError::io(sent.error()));
  {
    std::unique_lock<std::mutex> l(m_);
    if (!runtime::wait_until(cv_, l, deadline, [&] { return have_version_ || failed_; }))
      return std::unexpected(SftpError::timeout());
    if (failed_) return std::unexpected(*failed_);
  }
  max_outgoing_ = kDefaultMaxOutgoing;
  read_chunk_ = kReadChunk;
  write_chunk_ = kWriteChunkUnannounced;
  auto limits = extensions_.find(kLimitsExtension);
  if (limits != extensions_.end() && limits->second == "1") {
    Writer w;
    w.str(kLimitsExtension);
    auto answer = call(kExtended, w.out);
    if (!answer) return std::unexpected(answer.error());
    if (answer->type != kExtendedReply) return std::unexpected(SftpError::unexpected_packet());
    Reader r(answer->body);
    auto packet = r.u64(), read = r.u64(), write = r.u64(), handles = r.u64();
    if (!handles) return std::unexpected(SftpError::protocol("Malformed limits reply from the server"));
    limits_ = {*packet, *read, *write, *handles};
    write_chunk_ = kWriteChunkMax;
  }
  if (limits_.max_packet) {
    if (limits_.max_packet <= kPacketOverhead)
      return std::unexpected(SftpError::limit("the server's packet limit is too small to work with"));
    max_outgoing_ = std::min<std::uint64_t>(max_outgoing_, limits_.max_packet);
    write_chunk_ = std::min<std::uint64_t>(write_chunk_, limits_.max_packet - kPacketOverhead);
  }
  if (limits_.max_read) read_chunk_ = std::min<std::uint64_t>(read_chunk_, limits_.max_read);
  if (limits_.max_write) write_chunk_ = std::min<std::uint64_t>(write_chunk_, limits_.max_write);
  return {};
}

void SftpClient::on_bytes(std::string_view bytes) {
  std::unique_lock<std::mutex> l(m_);
  if (failed_) return;
  inbox_.append(bytes);
  while (!failed_) {
    std::string_view rest(inbox_.data() + inbox_start_, inbox_.size() - inbox_start_);
    if (rest.size() < 4) break;
    Reader len_reader(rest);
    const std::uint32_t len = *len_reader.u32();
    if (len == 0 || len > kMaxIncomingPacket) {
      fail_locked(SftpError::protocol("Received message too long " + std::to_string(len)));
      break;
    }
    if (rest.size() - 4 < len) break;
    handle_packet_locked(rest.substr(4, len));
    inbox_start_ += 4 + len;
  }
  // Keep the buffer to at most one partial packet.
  if (inbox_start_ == inbox_.size()) {
    inbox_.clear();
    inbox_start_ = 0;
  } else if (inbox_start_ > kMaxIncomingPacket) {
    inbox_.erase(0, inbox_start_);
    inbox_start_ = 0;
  }
  // Told once the lock is free, so a woken caller does not at once block on it again.
  const bool wake = std::exchange(wake_waiters_, false);
  l.unlock();
  if (wake) cv_.notify_all();
}

void SftpClient::handle_packet_locked(std::string_view packet) {
  Reader r(packet);
  const std::uint8_t type = *r.u8();
  if (!have_version_) {
    if (type != kVersion) return fail_locked(SftpError::unexpected_packet());
    auto version = r.u32();
    if (!version) return fail_locked(SftpError::protocol("Malformed version packet from the server"));
    if (*version < kProtocolVersion)
      return fail_locked(SftpError::protocol("Unsupported SFTP version " + std::to_string(*version)));
    while (r.left() > 0) {
      auto name = r.str(), data = r.str();
      if (!name || !data) return fail_locked(SftpError::protocol("Malformed version packet from the server"));
      extensions_.emplace(std::string(*name), std::string(*data));
    }
    have_version_ = true;
    wake_waiters_ = true;
    return;
  }
  auto id = r.u32();
  if (!id) return fail_locked(SftpError::protocol("Malformed packet from the server"));
  if (abandoned_.erase(*id)) return;
  auto it = pending_.find(*id);
  if (it == pending_.end() || it->second)
    return fail_locked(SftpError::protocol("Server answered request " + std::to_string(*id) +
                                           " that was not asked"));
  it->second = Packet{type, std::string(packet.substr(5))};
  // Only a caller blocked on this answer is woken: one that waits for another would look and sleep again.
  if (waited_.contains(*id)) wake_waiters_ = true;
}

void SftpClient::on_end(std::string reason) {
  std::lock_guard<std::mutex> l(m_);
  if (!failed_) fail_locked(SftpError::io(reason));
}

void SftpClient::fail_locked(SftpError error) {
  failed_ = std::move(error);
  inbox_.clear();
  inbox_start_ = 0;
  cv_.notify_all();
}

std::expected<SftpClient::RequestId, SftpError> SftpClient::send(std::uint8_t type, std::string_view body,
                                                                std::string_view tail) {
  const std::size_t length = 1 + 4 + body.size() + tail.size();
  if (length > max_outgoing_)
    return std::unexpected(SftpError::limit("request of " + std::to_string(length) +
                                            " bytes is over the packet limit of " + std::to_string(max_outgoing_)));
  RequestId id;
  {
    std::lock_guard<std::mutex> l(m_);
    if (failed_) return std::unexpected(*failed_);
    id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    pending_.emplace(id, std::nullopt);
  }
  Writer w;
  w.out.reserve(4 + length);
  w.u32(static_cast<std::uint32_t>(length));
  w.u8(type);
  w.u32(id);
  w.out.append(body);
  w.out.append(tail);
  if (auto sent = stream_->write(std::move(w.out)); !sent) {
    std::lock_guard<std::mutex> l(m_);
    pending_.erase(id);
    return std::unexpected(SftpError::io(sent.error()));
  }
  return id;
}

std::expected<SftpClient::Packet, SftpError> SftpClient::wait(RequestId id, const Deadline& deadline) {
  std::unique_lock<std::mutex> l(m_);
  if (!pending_.contains(id)) return std::unexpected(SftpError::protocol("Request was not sent"));
  // Looked up afresh each time: other requests inserted meanwhile may rehash the table.
  auto answered = [&] { return pending_.find(id)->second.has_value(); };
  waited_.insert(id);
  const bool got = runtime::wait_until(cv_, l, deadline, [&] { return answered() || failed_; });
  waited_.erase(id);
  auto it = pending_.find(id);
  if (it->second) {
    Packet p = std::move(*it->second);
    pending_.erase(it);
    return p;
  }
  pending_.erase(it);
  if (!got) {
    abandoned_.insert(id);
    return std::unexpected(SftpError::timeout());
  }
  return std::unexpected(*failed_);
}

void SftpClient::abandon(RequestId id) {
  std::lock_guard<std::mutex> l(m_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  if (!it->second) abandoned_.insert(id);
  pending_.erase(it);
}

std::expected<SftpClient::Packet, SftpError> SftpClient::call(std::uint8_t type, std::string_view body) {
  auto id = send(type, body);
  if (!id) return std::unexpected(id.error());
  return wait(*id, request_deadline());
}

std::expected<void, SftpError> SftpClient::status_of(const Packet& p) {
  if (p.type != kStatus) return std::unexpected(SftpError::unexpected_packet());
  Reader r(p.body);
  auto code = r.u32();
  if (!code) return std::unexpected(SftpError::protocol("Malformed status packet from the server"));
  // The message is optional in old servers; a malformed one is shown empty rather than failing twice.
  auto message = r.str();
  if (*code == static_cast<std::uint32_t>(SftpStatus::ok)) return {};
  return std::unexpected(SftpError::from_status(*code, message ? *message : std::string_view()));
}

std::expected<void, SftpError> SftpClient::call_status(std::uint8_t type, std::string_view body) {
  auto answer = call(type, body);
  if (!answer) return std::unexpected(answer.error());
  return status_of(*answer);
}

// Every request that names a path checks it with this first: the server would end the session on a NUL.
static std::expected<void, SftpError> refuse_nul(std::string_view path) {
  if (has_nul(path)) return std::unexpected(SftpError::protocol(std::string(kPathWithNul)));
  return {};
}

static std::string path_body(std::string_view path) {
  Writer w;
  w.str(path);
  return std::move(w.out);
}

std::expected<Attrs, SftpError> SftpClient::stat(std::string_view path) {
  auto id = send_stat(path);
  if (!id) return std::unexpected(id.error());
  return stat_answer(*id);
}

std::expected<Attrs, SftpError> SftpClient::lstat(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return std::unexpected(usable.error());
  auto id = send(kLstat, path_body(path));
  if (!id) return std::unexpected(id.error());
  return stat_answer(*id);
}

std::expected<SftpClient::RequestId, SftpError> SftpClient::send_stat(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return std::unexpected(usable.error());
  return send(kStat, path_body(path));
}

std::expected<Attrs, SftpError> SftpClient::stat_answer(RequestId id) {
  auto answer = wait(id, request_deadline());
  if (!answer) return std::unexpected(answer.error());
  if (answer->type == kStatus) {
    auto status = status_of(*answer);
    return std::unexpected(status ? SftpError::unexpected_packet() : status.error());
  }
  if (answer->type != kAttrs) return std::unexpected(SftpError::unexpected_packet());
  Reader r(answer->body);
  auto attrs = r.attrs();
  if (!attrs) return std::unexpected(SftpError::protocol("Malformed attributes from the server"));
  return *attrs;
}

std::expected<void, SftpError> SftpClient::mkdir(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return usable;
  Writer w;
  w.str(path);
  w.no_attrs();
  return call_status(kMkdir, w.out);
}

std::expected<void, SftpError> SftpClient::rmdir(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return usable;
  return call_status(kRmdir, path_body(path));
}

std::expected<void, SftpError> SftpClient::remove(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return usable;
  return call_status(kRemove, path_body(path));
}

std::expected<void, SftpError> SftpClient::rename(std::string_view from, std::string_view to) {
  if (auto usable = refuse_nul(from); !usable) return usable;
  if (auto usable = refuse_nul(to); !usable) return usable;
  Writer w;
  w.str(from);
  w.str(to);
  return call_status(kRename, w.out);
}

std::expected<bool, SftpError> SftpClient::take_handle(bool wait) {
  std::unique_lock<std::mutex> l(m_);
  if (limits_.max_open_handles && !failed_ && open_handles_ >= limits_.max_open_handles) {
    if (!wait) return false;
    ++handle_waiters_;
    const bool freed = runtime::wait_until(cv_, l, request_deadline(),
                                           [&] { return open_handles_ < limits_.max_open_handles || failed_; });
    --handle_waiters_;
    if (!freed)
      return std::unexpected(SftpError::limit("the server's limit of " + std::to_string(limits_.max_open_handles) +
                                              " open handles stayed reached"));
  }
  if (failed_) return std::unexpected(*failed_);
  ++open_handles_;
  return true;
}

void SftpClient::give_back_handle() {
  std::lock_guard<std::mutex> l(m_);
  --open_handles_;
  if (handle_waiters_ > 0) cv_.notify_all();
}

// The handle of an OPEN or OPENDIR answer; the handle taken for it goes back when there is none.
std::expected<std::string, SftpError> SftpClient::handle_answer(RequestId id) {
  auto answer = wait(id, request_deadline());
  auto failure = [&](SftpError e) -> std::expected<std::string, SftpError> {
    give_back_handle();
    return std::unexpected(std::move(e));
  };
  if (!answer) return failure(answer.error());
  if (answer->type == kStatus) {
    auto status = status_of(*answer);
    return failure(status ? SftpError::unexpected_packet() : status.error());
  }
  if (answer->type != kHandle) return failure(SftpError::unexpected_packet());
  Reader r(answer->body);
  auto handle = r.str(kMaxHandleLength);
  if (!handle) return failure(SftpError::protocol("Malformed handle from the server"));
  return std::string(*handle);
}

std::expected<std::string, SftpError> SftpClient::open_handle(std::uint8_t type, std::string_view body) {
  if (auto taken = take_handle(true); !taken) return std::unexpected(taken.error());
  auto id = send(type, body);
  if (!id) {
    give_back_handle();
    return std::unexpected(id.error());
  }
  return handle_answer(*id);
}

static std::string open_body(std::string_view path, std::uint32_t flags) {
  Writer w;
  w.str(path);
  w.u32(flags);
  w.no_attrs();
  return std::move(w.out);
}

std::expected<RemoteFile, SftpError> SftpClient::open(std::string_view path, std::uint32_t flags) {
  if (auto usable = refuse_nul(path); !usable) return std::unexpected(usable.error());
  auto handle = open_handle(kOpen, open_body(path, flags));
  if (!handle) return std::unexpected(handle.error());
  return RemoteFile(shared_from_this(), std::move(*handle));
}

std::expected<std::optional<SftpClient::RequestId>, SftpError> SftpClient::send_open(std::string_view path,
                                                                                    std::uint32_t flags,
                                                                                    bool wait_for_handle) {
  if (auto usable = refuse_nul(path); !usable) return std::unexpected(usable.error());
  auto taken = take_handle(wait_for_handle);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return std::nullopt;
  auto id = send(kOpen, open_body(path, flags));
  if (!id) {
    give_back_handle();
    return std::unexpected(id.error());
  }
  return *id;
}

std::expected<std::string, SftpError> SftpClient::open_answer(RequestId id) { return handle_answer(id); }

std::expected<SftpClient::RequestId, SftpError> SftpClient::send_close(std::string_view handle) {
  auto id = send(kClose, path_body(handle));
  give_back_handle();
  return id;
}

std::expected<void, SftpError> SftpClient::close_handle(std::string_view handle, bool wait_for_answer) {
  auto id = send_close(handle);
  if (!id) return std::unexpected(id.error());
  if (!wait_for_answer) {
    abandon(*id);
    return {};
  }
  auto answer = wait(*id, request_deadline());
  if (!answer) return std::unexpected(answer.error());
  return status_of(*answer);
}

// READDIR requests a listing keeps in flight.
constexpr std::size_t kReaddirsAhead = 4;
// A listing stops past these, so a server that never ends one cannot take all our memory with it.
constexpr std::size_t kMaxDirEntries = 1000000;
constexpr std::size_t kMaxDirNameBytes = 256 * 1024 * 1024;

std::expected<std::vector<SftpDirEntry>, SftpError> SftpClient::read_dir(std::string_view path) {
  if (auto usable = refuse_nul(path); !usable) return std::unexpected(usable.error());
  auto handle = open_handle(kOpendir, path_body(path));
  if (!handle) return std::unexpected(handle.error());
  std::vector<SftpDirEntry> entries;
  std::size_t kept = 0;  // entries besides "." and ".."
  std::size_t name_bytes = 0;
  std::optional<SftpError> failure;
  // A few READDIRs travel at once, so a large folder's listing is not one round trip per hundred entries;
  // answers are taken in the order asked, and each brings the next entries (or the end).
  std::deque<RequestId> in_flight;
  const std::string body = path_body(*handle);
  bool ended = false;
  while (!failure && !ended) {
    while (in_flight.size() < kReaddirsAhead) {
      auto id = send(kReaddir, body);
      if (!id) {
        failure = id.error();
        break;
      }
      in_flight.push_back(*id);
    }
    if (failure) break;
    auto answer = wait(in_flight.front(), request_deadline());
    in_flight.pop_front();
    if (!answer) {
      failure = answer.error();
      break;
    }
    if (answer->type == kStatus) {
      auto status = status_of(*answer);
      if (status) failure = SftpError::unexpected_packet();
      else if (!status.error().is(SftpStatus::eof)) failure = status.error();
      ended = true;
      break;
    }
    if (answer->type != kName) {
      failure = SftpError::unexpected_packet();
      break;
    }
    Reader r(answer->body);
    auto count = r.u32();
    // An entry takes at least twelve bytes (two empty strings and the attribute flags).
    if (!count || *count > r.left() / 12) {
      failure = SftpError::protocol("Malformed directory listing from the server");
      break;
    }
    // No reserve of the exact new size here: a thousand of them would copy a large folder's entries a
    // thousand times.
    for (std::uint32_t i = 0; i < *count && !failure; ++i) {
      auto name = r.str();
      auto longname = r.str();
      std::optional<Attrs> attrs = name && longname ? r.attrs() : std::nullopt;
      if (!attrs) {
        failure = SftpError::protocol("Malformed directory listing from the server");
        break;
      }
      if (*name != "." && *name != "..") ++kept;
      name_bytes += name->size();
      if (kept > kMaxDirEntries || name_bytes > kMaxDirNameBytes) {
        failure = SftpError::protocol(std::string(kDirListingTooLarge));
        break;
      }
      entries.push_back({std::string(*name), *attrs});
    }
  }
  // The requests still out past the end are answered before the handle is closed; after a failure they are
  // not waited for.
  for (RequestId id : in_flight) {
    if (failure) abandon(id);
    else (void)wait(id, request_deadline());
  }
  auto closed = close_handle(*handle, true);
  if (failure) return std::unexpected(*failure);
  if (!closed) return std::unexpected(closed.error());
  return entries;
}

RemoteFile::~RemoteFile() {
  if (client_) (void)client_->close_handle(handle_, false);
}

std::expected<void, SftpError> RemoteFile::close() {
  auto client = std::move(client_);
  return client->close_handle(handle_, true);
}

}  // namespace tesmoro::commands
