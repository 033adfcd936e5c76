#pragma once
// Streaming a remote file's content with several READ or WRITE requests in flight, so a transfer is bound by
// the link's bandwidth rather than by one round trip per chunk. Memory stays at the requests in flight.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/sftp/protocol/sftp_client.h"

namespace tesmoro::commands {

enum class ChunkVerdict { more, stop };
// Takes the next chunk of the file, in file order.
using ChunkSink = std::function<ChunkVerdict(std::string_view chunk)>;
// Fills up to `max` bytes into `buffer`: the count, 0 at the end, or a failure text.
using ChunkSource = std::function<std::expected<std::size_t, std::string>(char* buffer, std::size_t max)>;

// Reads from offset 0 to end of file (or until the sink says stop), handing every byte to the sink once.
// `expected_size` (from a STAT) shapes the first requests so a small file takes one round trip; the file is
// read to its real end either way.
[[nodiscard]] std::expected<void, SftpError> read_to_end(RemoteFile& file, const ChunkSink& sink,
                                                         std::optional<std::uint64_t> expected_size = std::nullopt);

// Writes what the source yields at offsets from 0 until it reports the end, and waits for every WRITE's
// status. Fails with the SFTP error text or the source's own text.
[[nodiscard]] std::expected<void, std::string> write_from(RemoteFile& file, const ChunkSource& source);

// Sends one WRITE of `data` at `offset` without waiting; its status is the answer to the id.
[[nodiscard]] std::expected<SftpClient::RequestId, SftpError> send_write(SftpClient& client, std::string_view handle,
                                                                         std::uint64_t offset, std::string_view data);

// write_from over bytes in memory.
[[nodiscard]] std::expected<void, std::string> write_bytes(RemoteFile& file, std::string_view bytes);

}  // namespace tesmoro::commands
