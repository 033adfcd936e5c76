#include "host/desktop/update_feed.h"

#include <curl/curl.h>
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
#include "host/desktop/url_scope.h"

namespace tesmoro::host {

using bridge::Json;

static constexpr std::size_t kMaxManifestBytes = 1024 * 1024;           // a manifest is a few hundred bytes
static constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;      // far above any executable of ours
static constexpr std::size_t kMaxSignatureBase64 = 16 * 1024;
static constexpr long kConnectTimeoutSeconds = 15;
static constexpr long kManifestTimeoutSeconds = 60;
static constexpr long kPackageTimeoutSeconds = 30 * 60;
static constexpr long kMaxRedirects = 10;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

static std::string host_of(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return {};
  std::string h = host;
  curl_free(host);
  return h;
}

static bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

struct Body {
  std::string bytes;
  std::size_t max;
  bool too_big = false;
};

static size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t len = size * n;
  if (body->bytes.size() + len > body->max) {
    body->too_big = true;
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, len);
  return len;
}

std::expected<std::string, std::string> feed_get(const std::string& url, std::size_t max_bytes) {
  const std::string scheme = url_scheme(url);
  const bool loopback = is_loopback_host(host_of(url));
  // Updates travel over TLS; plain http is only for a feed on this machine (tests), and the signature check
  // protects the package either way.
  if (scheme != "https" && !(scheme == "http" && loopback))
    return std::unexpected("Update address must use https: " + url);
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected("Failed to fetch " + url + ": cannot start a request");
  Body body{{}, max_bytes};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT,
                   max_bytes > kMaxManifestBytes ? kPackageTimeoutSeconds : kManifestTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "tesmoro-updater");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl.get());
  if (body.too_big) return std::unexpected("Failed to fetch " + url + ": the answer is too large");
  if (rc != CURLE_OK)
    return std::unexpected("Failed to fetch " + url + ": " + (error[0] ? error : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    return std::unexpected("Failed to fetch " + url + ": status " + std::to_string(status));
  return std::move(body.bytes);
}

static std::string text_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The offer a manifest makes for this platform, or why the manifest is unusable.
static std::expected<UpdateOffer, std::string> read_manifest(const std::string& text, std::string_view current) {
  Json m = Json::parse(text, nullptr, false);
  if (!m.is_object()) return std::unexpected("The update manifest is not a JSON object");
  UpdateOffer offer;
  offer.version = text_member(m, "version");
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
  int fd = mkstemp(temp.data());
  if (fd < 0) return std::unexpected("Cannot write the update into " + folder + ": " + std::strerror(errno));
  auto fail = [&](const char* what) {
    std::string text = std::string("Cannot install the update: ") + what + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return std::unexpected(text);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    done += static_cast<std::size_t>(n);
  }
  struct stat old {};
  mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  if (fchmod(fd, mode | S_IXUSR) != 0) return fail("chmod");
  if (fsync(fd) != 0) return fail("fsync");
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return std::unexpected(std::string("Cannot install the update: close: ") + std::strerror(errno));
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    std::string text = std::string("Cannot install the update: rename: ") + std::strerror(errno);
    unlink(temp.c_str());
    return std::unexpected(text);
  }
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

std::expected<void, std::string> install_update(const UpdateOffer& offer, const UpdateSettings& settings,
                                                const std::string& executable, const FeedGet& get) {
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
  return replace_file(executable, *package);
}

}  // namespace tesmoro::host
