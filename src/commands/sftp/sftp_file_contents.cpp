/*
 * Reads and writes whole files for a session, held in memory up to the content limit. A lookup by
 * session id picks the side: a null client means the local disk, a real one goes over SFTP. Remote
 * reads share one capped reader, and its callers must test the size themselves, as it may return
 * one byte too many. Both write commands check the limit first and then share one writer.
 */
#include "commands/sftp/sftp_file_contents.h"

#include "bridge/base64.h"
#include "commands/sftp/local_files.h"
#include "commands/sftp/protocol/sftp_file_io.h"
#include "commands/sftp/sftp_outcome.h"
#include "commands/sftp/sftp_session.h"

namespace tesmoro::commands {

using bridge::Json;
using namespace sftp_wire;

namespace {
constexpr std::uint64_t kMiB = 1'048'576;
// 26,214,400 / 1,048,576 = 25.
constexpr std::uint64_t kLimitMiB = kFileContentLimit / kMiB;
constexpr std::string_view kRemoteBase64OverLimit = "File exceeded size limit during read. Aborted.";
constexpr std::string_view kLocalBase64OverLimit = "File is too large to transfer here.";
constexpr std::string_view kInvalidBase64 = "invalid base64 payload";
}  // namespace

// The division rounds down, so a file one byte over the limit is shown as "25 MB, limit 25 MB".
static std::string too_large_text(std::uint64_t size) {
  return "File is too large to open here (" + std::to_string(size / kMiB) + " MB, limit " +
         std::to_string(kLimitMiB) + " MB). Download it instead.";
}

static std::string write_limit_text() {
  return "File content exceeds the " + std::to_string(kLimitMiB) + " MB write limit";
}

std::string short_error_text(std::string_view text) {
  // Only the first ": " counts. "Permission denied: x" stays whole because of the space in its
  // prefix, and ": x" gives "x" because an empty prefix passes the loop.
  const auto colon = text.find(": ");
  if (colon == std::string_view::npos) return std::string(text);
  for (char c : text.substr(0, colon))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::string(text);
  return std::string(text.substr(colon + 2));
}

// The remote file's bytes, reading at most one byte past the limit; the SFTP error on failure.
static std::expected<std::string, SftpError> read_remote(SftpClient& client, const std::string& path,
                                                         std::optional<std::uint64_t> expected_size = std::nullopt) {
  auto file = client.open(path, kOpenRead);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  auto read = read_to_end(*file, [&](std::string_view chunk) {
    // The buffer never grows past the limit plus one, so the subtraction cannot wrap below zero.
    // That one extra byte is how callers tell an oversized file from one of exactly the limit.
    bytes.append(chunk.substr(0, kFileContentLimit + 1 - bytes.size()));
    return bytes.size() > kFileContentLimit ? ChunkVerdict::stop : ChunkVerdict::more;
  }, expected_size);
  if (!read) return std::unexpected(read.error());
  return bytes;
}

Json sftp_read_file(SftpState& state, const PathArgs& args) {
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return Json{{"error", session.error()}};
  std::string bytes;
  if (!*session) {
    auto size = local_files::metadata_size(args.remotePath);
    if (size && *size > kFileContentLimit) return Json{{"error", too_large_text(*size)}};
    auto read = local_files::read_file(args.remotePath, kFileContentLimit);
    if (!read) return Json{{"error", read.error()}};
    bytes = std::move(*read);
  } else {
    // A failed stat is not reported: the read goes ahead without an expected size, and its own
    // result decides the answer.
    auto attrs = (*session)->stat(args.remotePath);
    if (attrs && attrs->size && *attrs->size > kFileContentLimit) return Json{{"error", too_large_text(*attrs->size)}};
    auto read = read_remote(**session, args.remotePath, attrs ? attrs->size : std::nullopt);
    if (!read) {
      std::string text = short_error_text(read.error().text);
      // The server's wording is replaced by one that names the path.
      if (text.find("Permission denied") != std::string::npos) text = "Permission denied: " + args.remotePath;
      return Json{{"error", text}};
    }
    bytes = std::move(*read);
  }
  // A file that grew past the limit after its size was looked at is refused the same way.
  if (bytes.size() > kFileContentLimit) return Json{{"error", too_large_text(bytes.size())}};
  // Bytes that are not valid UTF-8 are replaced here, so such content does not survive a read and
  // write back; the base64 commands carry it exactly.
  return Json{{"content", bridge::utf8_lossy(bytes)}};
}

static Json base64_reply(const std::string& bytes) {
  // The size counts the raw bytes, not the encoded text: 3 bytes give 4 characters and size 3.
  return Json{{"base64", bridge::base64_encode(bytes)}, {"size", bytes.size()}};
}

Json sftp_read_file_base64(SftpState& state, const PathArgs& args) {
  auto session = get_sftp_session(state, args.sessionId);
  if (!session) return Json{{"error", session.error()}};
  if (!*session) {
    auto read = local_files::read_file(args.remotePath, kFileContentLimit);
    if (!read) return Json{{"error", read.error()}};
    if (read->size() > kFileContentLimit) return Json{{"error", kLocalBase64OverLimit}};
    return base64_reply(*read);
  }
  // No stat comes first, so an oversized file is noticed only once the read passes the limit.
  auto read = read_remote(**session, args.remotePath);
  if (!read) return Json{{"error", short_error_text(read.error().text)}};
  if (read->size() > kFileContentLimit) return Json{{"error", kRemoteBase64OverLimit}};
  return base64_reply(*read);
}

// Replaces the file's content with exactly `bytes`, waiting for CLOSE so a failure to store is reported.
static std::expected<void, std::string> write_whole(SftpState& state, const std::string& id,
                                                    const std::string& path, std::string_view bytes) {
  auto session = get_sftp_session(state, id);
  if (!session) return std::unexpected(session.error());
  if (!*session) return local_files::write_file(path, bytes);
  // Truncating at open keeps the tail of a longer old file from remaining behind shorter new
  // content.
  auto file = (*session)->open(path, kOpenWrite | kOpenCreate | kOpenTruncate);
  if (!file) return std::unexpected(file.error().text);
  if (auto written = write_bytes(*file, bytes); !written) return written;
  auto closed = file->close();
  if (!closed) return std::unexpected(closed.error().text);
  return {};
}

Json sftp_write_file(SftpState& state, const WriteArgs& args) {
  // Tested before the session lookup, so oversized content gets this answer even under an unknown
  // id.
  if (args.content.size() > kFileContentLimit) return outcome_json(std::unexpected(write_limit_text()));
  return outcome_json(write_whole(state, args.sessionId, args.remotePath, args.content));
}

Json sftp_write_file_base64(SftpState& state, const WriteB64Args& args) {
  auto bytes = bridge::base64_decode(args.base64);
  if (!bytes) return outcome_json(std::unexpected(std::string(kInvalidBase64)));
  // The limit applies to the decoded bytes; the padded base64 of a file of exactly the limit is
  // 34,952,536 characters long.
  if (bytes->size() > kFileContentLimit) return outcome_json(std::unexpected(write_limit_text()));
  return outcome_json(write_whole(state, args.sessionId, args.remotePath, *bytes));
}

}  // namespace tesmoro::commands
