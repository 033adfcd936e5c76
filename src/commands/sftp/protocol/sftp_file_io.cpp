#include "commands/sftp/protocol/sftp_file_io.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace tesmoro::commands {

using namespace sftp_wire;

namespace {
// Requests kept in flight per transfer: 64 reads of 64 KiB cover a 20 ms round trip at 200 MB/s; writes are
// up to 255 KiB each.
constexpr std::size_t kReadsInFlight = 64;
// Without a size to go by, reading starts with this many requests and adds one per full answer, so a small
// file costs a few requests and a large one reaches the full window within a few round trips.
constexpr std::size_t kReadsAtStart = 2;
constexpr std::size_t kWritesInFlight = 64;

struct PendingRead {
  SftpClient::RequestId id;
  std::uint64_t offset;
  std::uint32_t length;
};
}  // namespace

static std::expected<SftpClient::RequestId, SftpError> send_read(RemoteFile& file, std::uint64_t offset,
                                                                 std::uint32_t length) {
  Writer w;
  w.str(file.handle());
  w.u64(offset);
  w.u32(length);
  return file.client().send(kRead, w.out);
}

template <class Queue, class IdOf>
static void abandon_all(SftpClient& client, Queue& queue, IdOf id_of) {
  for (const auto& item : queue) client.abandon(id_of(item));
  queue.clear();
}

std::expected<void, SftpError> read_to_end(RemoteFile& file, const ChunkSink& sink,
                                           std::optional<std::uint64_t> expected_size) {
  SftpClient& client = file.client();
  const std::uint64_t chunk = client.read_chunk();
  std::deque<PendingRead> queue;
  std::uint64_t next_offset = 0;
  std::size_t window = kReadsAtStart;
  if (expected_size) window = static_cast<std::size_t>(std::min<std::uint64_t>(kReadsInFlight, *expected_size / chunk + 2));
  auto id_of = [](const PendingRead& p) { return p.id; };
  auto fail = [&](SftpError e) -> std::expected<void, SftpError> {
    abandon_all(client, queue, id_of);
    return std::unexpected(std::move(e));
  };
  // One request past the expected end finds the end of file; more go out only once it brings data (the file
  // grew since its STAT), so a small file costs no request beyond that one.
  bool grew = false;
  auto fill = [&]() -> std::expected<void, SftpError> {
    while (queue.size() < window) {
      if (expected_size && !grew && next_offset > *expected_size) break;
      // Up to the expected end the requests end exactly there, so its answers are full and the one after it
      // finds the end of file.
      std::uint64_t length = chunk;
      if (expected_size && next_offset < *expected_size) length = std::min(chunk, *expected_size - next_offset);
      auto id = send_read(file, next_offset, static_cast<std::uint32_t>(length));
      if (!id) return std::unexpected(id.error());
      queue.push_back({*id, next_offset, static_cast<std::uint32_t>(length)});
      next_offset += length;
    }
    return {};
  };
  if (auto filled = fill(); !filled) return fail(filled.error());
  while (!queue.empty()) {
    const PendingRead request = queue.front();
    queue.pop_front();
    auto answer = client.wait(request.id, SftpClient::request_deadline());
    if (!answer) return fail(answer.error());
    if (answer->type == kStatus) {
      auto status = SftpClient::status_of(*answer);
      if (status) return fail(SftpError::unexpected_packet());
      // Everything before this offset has been delivered, so end of file here is the file's end.
      if (status.error().is(SftpStatus::eof)) break;
      return fail(status.error());
    }
    if (answer->type != kData) return fail(SftpError::unexpected_packet());
    Reader r(answer->body);
    auto data = r.str(request.length);
    if (!data) return fail(SftpError::protocol("Server sent more data than was asked for"));
    if (data->empty()) break;
    if (expected_size && request.offset >= *expected_size) grew = true;
    if (sink(*data) == ChunkVerdict::stop) break;
    if (data->size() == request.length) window = std::min(kReadsInFlight, window + 1);
    if (data->size() < request.length) {
      // A short read: ask for the rest before anything queued behind it, keeping file order.
      const std::uint64_t offset = request.offset + data->size();
      const auto rest = static_cast<std::uint32_t>(request.length - data->size());
      auto id = send_read(file, offset, rest);
      if (!id) return fail(id.error());
      queue.push_front({*id, offset, rest});
    }
    if (auto filled = fill(); !filled) return fail(filled.error());
  }
  abandon_all(client, queue, id_of);
  return {};
}

std::expected<SftpClient::RequestId, SftpError> send_write(SftpClient& client, std::string_view handle,
                                                          std::uint64_t offset, std::string_view data) {
  Writer w;
  w.str(handle);
  w.u64(offset);
  w.u32(static_cast<std::uint32_t>(data.size()));
  return client.send(kWrite, w.out, data);
}

std::expected<void, std::string> write_from(RemoteFile& file, const ChunkSource& source) {
  SftpClient& client = file.client();
  const std::size_t chunk = client.write_chunk();
  std::vector<char> buffer(chunk);
  std::deque<SftpClient::RequestId> queue;
  std::uint64_t offset = 0;
  bool source_done = false;
  auto id_of = [](SftpClient::RequestId id) { return id; };
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    abandon_all(client, queue, id_of);
    return std::unexpected(std::move(text));
  };
  for (;;) {
    while (!source_done && queue.size() < kWritesInFlight) {
      auto n = source(buffer.data(), chunk);
      if (!n) return fail(n.error());
      if (*n == 0) {
        source_done = true;
        break;
      }
      auto id = send_write(client, file.handle(), offset, std::string_view(buffer.data(), *n));
      if (!id) return fail(id.error().text);
      queue.push_back(*id);
      offset += *n;
    }
    if (queue.empty()) return {};
    const auto id = queue.front();
    queue.pop_front();
    auto answer = client.wait(id, SftpClient::request_deadline());
    if (!answer) return fail(answer.error().text);
    if (auto status = SftpClient::status_of(*answer); !status) return fail(status.error().text);
  }
}

std::expected<void, std::string> write_bytes(RemoteFile& file, std::string_view bytes) {
  std::size_t pos = 0;
  return write_from(file, [&](char* buffer, std::size_t max) -> std::expected<std::size_t, std::string> {
    const std::size_t n = std::min(max, bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    return n;
  });
}

}  // namespace tesmoro::commands
