/*
 * Finds a newer build of the program and puts it in place of the executable. check_update_feed has
 * read_manifest turn a manifest into an UpdateOffer and compares its version with the running one;
 * install_update takes such an offer, fetches and verifies the package, and leaves the swap to
 * replace_file. Both fetch through the FeedGet they are given, whose signature feed_get matches.
 * Failures come back as text, and no state is kept between the steps.
 */
#include "host/desktop/update_feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bridge/base64.h"
#include "bridge/json.h"
#include "host/desktop/minisign.h"
#include "host/desktop/semver.h"
#include "platform/http_request.h"
#include "platform/loopback_host.h"

namespace tesmoro::host {

using bridge::Json;

static constexpr std::size_t kMaxManifestBytes = 1024 * 1024;           // a manifest is a few hundred bytes
static constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;      // far above any executable of ours
static constexpr std::size_t kMaxSignatureBase64 = 16 * 1024;
static constexpr long kConnectTimeoutSeconds = 15;
static constexpr long kManifestTimeoutSeconds = 60;
static constexpr long kPackageTimeoutSeconds = 30 * 60;
static constexpr long kMaxRedirects = 10;

std::expected<std::string, std::string> feed_get(const std::string& url, std::size_t max_bytes) {
  // Updates travel over TLS; plain http is only for a feed on this machine (tests), and the signature check
  // protects the package either way.
  if (!platform::transport_allowed(url)) return std::unexpected("Update address must use https: " + url);
  platform::HttpOptions options;
  // Plain http is switched on only when the address itself has that scheme, and such an address
  // has already passed the check above.
  options.allow_plain_http = platform::url_scheme_of(url) == "http";
  options.max_redirects = kMaxRedirects;
  options.connect_limit = std::chrono::seconds(kConnectTimeoutSeconds);
  // The size limit tells the two kinds of request apart: exactly 1 MiB, as for a manifest, gets 60
  // seconds, and the 512 MiB of a package gets 30 minutes.
  options.total_limit =
      std::chrono::seconds(max_bytes > kMaxManifestBytes ? kPackageTimeoutSeconds : kManifestTimeoutSeconds);
  options.max_body_bytes = max_bytes;
  options.user_agent = "tesmoro-updater";
  options.decompress = true;
  auto reply = platform::http_request({"GET", url, {}, std::nullopt}, options);
  if (!reply) {
    // The error is plain text, so an oversized answer is recognised by rebuilding the same text
    // with the same limit.
    if (reply.error() == platform::reply_too_large_text(max_bytes))
      return std::unexpected("Failed to fetch " + url + ": the answer is too large");
    return std::unexpected("Failed to fetch " + url + ": " + reply.error());
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected("Failed to fetch " + url + ": status " + std::to_string(reply->status));
  return std::move(reply->body);
}

// A missing member and one of another type both give an empty string; the caller decides which
// members it can't do without.
static std::string text_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The offer a manifest makes for this platform, or why the manifest is unusable.
static std::expected<UpdateOffer, std::string> read_manifest(const std::string& text, std::string_view current) {
  // With exceptions turned off, malformed text yields a discarded value, which fails the object
  // test below.
  Json m = Json::parse(text, nullptr, false);
  if (!m.is_object()) return std::unexpected("The update manifest is not a JSON object");
  UpdateOffer offer;
  offer.version = text_member(m, "version");
  // check_update_feed dereferences a second parse of this string without a test, so an offer must
  // not leave here with a version that doesn't parse.
  if (!parse_semver(offer.version)) return std::unexpected("The update manifest has no valid version");
  offer.current_version = std::string(current);
  offer.notes = text_member(m, "notes");
  offer.pub_date = text_member(m, "pub_date");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object())
    return std::unexpected("The update manifest lists no platforms");
  auto platform = platforms->find(std::string(kUpdatePlatform));
  if (platform == platforms->end() || !platform->is_object())
    return std::unexpected("The update manifest has no package for " + std::string(kUpdatePlatform));
  offer.url = text_member(*platform, "url");
  offer.signature = text_member(*platform, "signature");
  if (offer.url.empty() || offer.signature.empty())
    return std::unexpected("The update manifest's package has no url or signature");
  return offer;
}

std::expected<std::optional<UpdateOffer>, std::string> check_update_feed(const UpdateSettings& settings,
                                                                         std::string_view current_version,
                                                                         const FeedGet& get) {
  if (settings.pubkey.empty()) return std::unexpected("No update public key is configured in this build");
  auto current = parse_semver(current_version);
  if (!current) return std::unexpected("The running version is not a semantic version");
  // Stays the answer only when the endpoint list is empty; otherwise the last endpoint's failure
  // is reported.
  std::string last_error = "No update endpoint is configured";
  for (const std::string& endpoint : settings.endpoints) {
    auto text = get(endpoint, kMaxManifestBytes);
    if (!text) {
      last_error = text.error();
      continue;
    }
    auto offer = read_manifest(*text, current_version);
    if (!offer) {
      last_error = offer.error() + " (" + endpoint + ")";
      continue;
    }
    // A valid manifest ends the search even when it offers nothing new: running 1.2.3 against an
    // offered 1.2.3 compares as 0 and returns an empty optional without asking the next endpoint.
    if (compare_semver(*parse_semver(offer->version), *current) <= 0) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(std::move(*offer));
  }
  return std::unexpected(last_error);
}

// Writes `bytes` beside `target` and renames the new file over it, so the executable is either the old or the
// new one, never a mixture.
static std::expected<void, std::string> replace_file(const std::string& target, const std::string& bytes) {
  namespace fs = std::filesystem;
  std::string folder = fs::path(target).parent_path().string();
  std::string temp = folder + "/.tesmoro-update-XXXXXX";
  // mkstemp fills in the X's within temp, so the later unlink and rename use the real name. The
  // file shares the target's folder because rename can't cross file systems.
  int fd = mkstemp(temp.data());
  if (fd < 0) return std::unexpected("Cannot write the update into " + folder + ": " + std::strerror(errno));
  // The text is built first, since close and unlink may overwrite errno.
  auto fail = [&](const char* what) {
    std::string text = std::string("Cannot install the update: ") + what + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return std::unexpected(text);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one continues at done; an interrupted
    // write is repeated.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    done += static_cast<std::size_t>(n);
  }
  struct stat old {};
  // mkstemp creates the file as 0600, so the old file's permission bits are carried over: 0750
  // stays 0750. Without a readable old file it gets 0755.
  mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  if (fchmod(fd, mode | S_IXUSR) != 0) return fail("chmod");
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("fsync");
  // The descriptor must not be closed a second time, so this failure doesn't go through fail.
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return std::unexpected(std::string("Cannot install the update: close: ") + std::strerror(errno));
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    std::string text = std::string("Cannot install the update: rename: ") + std::strerror(errno);
    unlink(temp.c_str());
    return std::unexpected(text);
  }
  // Syncing the folder makes the rename itself durable. The new file is already in place by then,
  // so a failure here is not reported.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

std::expected<void, std::string> install_update(const UpdateOffer& offer, const UpdateSettings& settings,
                                                const std::string& executable, const FeedGet& get) {
  // The key, path and signature encoding are checked first, so a bad setting or offer fails before
  // the large download.
  if (settings.pubkey.empty()) return std::unexpected("No update public key is configured in this build");
  if (executable.empty()) return std::unexpected("Cannot install the update: the executable's path is unknown");
  auto key = bridge::base64_decode(settings.pubkey);
  if (!key) return std::unexpected("The update public key is not valid base64");
  if (offer.signature.size() > kMaxSignatureBase64) return std::unexpected("The update signature is too long");
  auto signature = bridge::base64_decode(offer.signature);
  if (!signature) return std::unexpected("The update signature is not valid base64");
  auto package = get(offer.url, kMaxPackageBytes);
  if (!package) return std::unexpected(package.error());
  // Nothing is written before the package is proven to be the maker's.
  if (auto verified = verify_minisign(*package, *signature, *key); !verified) return verified;
  // The buffer that was verified is the one written; nothing is fetched or read again in between.
  return replace_file(executable, *package);
}

}  // namespace tesmoro::host
