#include "commands/plugins/plugin_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "bridge/json.h"
#include "commands/plugins/plugin_store.h"
#include "commands/sftp/local_fd.h"
#include "platform/os_error.h"

namespace tesmoro::commands {

constexpr std::size_t kCopyChunk = 64 * 1024;  // bytes per inflate-and-write step
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// ---- entry names ----

static bool is_separator(char c) { return c == '/' || c == '\\'; }

static bool has_drive_prefix(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

std::optional<std::vector<std::string>> plugin_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.empty() || is_separator(name[0]) || has_drive_prefix(name)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// ---- the central directory's own names ----
//
// The ZIP reader hands out names as C strings and turns a NUL inside a name into another character, so a name
// that the folder check must refuse would reach it looking harmless. The names are therefore read from the
// central directory as stored, and must agree with the reader's entries one for one.

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kEnd64LocatorBytes = 20;
constexpr std::size_t kEnd64Bytes = 56;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kMaxCommentBytes = 65535;

static std::uint64_t le(std::string_view b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

static std::optional<std::vector<std::string>> central_directory_names(std::string_view b) {
  if (b.size() < kEndBytes) return std::nullopt;
  std::optional<std::size_t> end;
  const std::size_t lowest = b.size() - kEndBytes > kMaxCommentBytes ? b.size() - kEndBytes - kMaxCommentBytes : 0;
  // The record nearest the end whose comment ends the archive; else the nearest one at all.
  for (std::size_t at = b.size() - kEndBytes + 1; at-- > lowest;) {
    if (le(b, at, 4) != kEndSignature) continue;
    const bool exact = at + kEndBytes + le(b, at + 20, 2) == b.size();
    if (exact || !end) end = at;
    if (exact) break;
  }
  if (!end) return std::nullopt;
  std::uint64_t count = le(b, *end + 10, 2);
  std::uint64_t size = le(b, *end + 12, 4);
  std::uint64_t offset = le(b, *end + 16, 4);
  if ((count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) && *end >= kEnd64LocatorBytes &&
      le(b, *end - kEnd64LocatorBytes, 4) == kEnd64LocatorSignature) {
    const std::uint64_t at = le(b, *end - kEnd64LocatorBytes + 8, 8);
    if (at > b.size() || b.size() - at < kEnd64Bytes || le(b, at, 4) != kEnd64Signature) return std::nullopt;
    count = le(b, at + 32, 8);
    size = le(b, at + 40, 8);
    offset = le(b, at + 48, 8);
  }
  if (offset > b.size() || size > b.size() - offset || count > size / kCentralBytes) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(count);
  std::size_t at = offset;
  const std::size_t limit = offset + size;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (limit - at < kCentralBytes || le(b, at, 4) != kCentralSignature) return std::nullopt;
    const std::size_t name_len = le(b, at + 28, 2);
    const std::size_t rest = name_len + le(b, at + 30, 2) + le(b, at + 32, 2);
    if (limit - at - kCentralBytes < rest) return std::nullopt;
    names.emplace_back(b.substr(at + kCentralBytes, name_len));
    at += kCentralBytes + rest;
  }
  return names;
}

// ---- opening ----

static std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::expected<PluginArchive, std::string> PluginArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  // Consistency checks make the reader compare every local header with its central directory record, so no
  // entry's data can be read under another entry's name or size. They also refuse a name given twice, which
  // the extraction refuses with its own text: such an archive is opened without them.
  // A failed open leaves the source to the caller; a successful one takes it over.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip && zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
    zip_error_fini(&error);
    zip_error_init(&error);
    zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
  }
  if (!zip) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  auto names = central_directory_names(bytes);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (!names || count < 0 || names->size() != static_cast<std::uint64_t>(count))
    return std::unexpected(zip_error_text(ZIP_ER_INCONS));
  for (std::size_t i = 0; i < names->size(); ++i) {
    const char* name = zip_get_name(zip.get(), i, ZIP_FL_ENC_RAW);
    // A name with a NUL is refused by extraction; every other name must be the reader's own.
    if ((*names)[i].find('\0') != std::string::npos) continue;
    if (!name || (*names)[i] != name) return std::unexpected(zip_error_text(ZIP_ER_INCONS));
  }
  return PluginArchive(std::move(zip), std::move(*names), bytes.size());
}

// ---- reading entries ----

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// How an entry is stored, as the checks before extraction need it.
struct EntryFacts {
  std::uint64_t size = 0;
  bool supported_method = false;
  bool encrypted = false;
  bool link = false;
};

}  // namespace

static std::expected<EntryFacts, std::string> entry_facts(zip_t* zip, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return std::unexpected(std::string(zip_strerror(zip)));
  EntryFacts facts;
  facts.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  facts.supported_method =
      (st.valid & ZIP_STAT_COMP_METHOD) && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
  facts.encrypted = !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_NONE;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
    return std::unexpected(std::string(zip_strerror(zip)));
  // Systems that keep a POSIX mode in the upper half of the attributes.
  if (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) facts.link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  return facts;
}

std::expected<std::string, PluginArchive::ManifestFailure> PluginArchive::read_manifest() const {
  std::optional<zip_uint64_t> index;
  for (std::size_t i = 0; i < raw_names_.size() && !index; ++i)
    if (raw_names_[i] == "manifest.json") index = i;
  if (!index) return std::unexpected(ManifestFailure::missing);
  auto facts = entry_facts(zip_.get(), *index);
  if (!facts || !facts->supported_method || facts->encrypted || facts->link || facts->size > kMaxManifestBytes)
    return std::unexpected(ManifestFailure::unreadable);
  ZipFile file(zip_fopen_index(zip_.get(), *index, 0));
  if (!file) return std::unexpected(ManifestFailure::unreadable);
  std::string content;
  char buf[kCopyChunk];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) return std::unexpected(ManifestFailure::unreadable);
    if (n == 0) break;
    if (content.size() + static_cast<std::uint64_t>(n) > facts->size) return std::unexpected(ManifestFailure::unreadable);
    content.append(buf, static_cast<std::size_t>(n));
  }
  if (content.size() != facts->size || bridge::utf8_lossy(content) != content)
    return std::unexpected(ManifestFailure::unreadable);
  return content;
}

// ---- extraction ----

namespace {

// One entry as it will be written.
struct PlannedEntry {
  zip_uint64_t index;
  std::vector<std::string> path;  // below the target folder; empty: the folder itself
  bool folder;
  std::uint64_t size;
};

}  // namespace

static std::string invalid(std::string_view why) { return "invalid Zip archive: " + std::string(why); }
static std::string io_error(int err) { return "i/o error: " + platform::os_error_text(err); }

static std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& part : path) out.append(out.empty() ? "" : "/").append(part);
  return out;
}

// Two names that differ only in letter case are one file where packages are also installed, and the later
// would replace the earlier there.
static std::string fold_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Every check that needs no writing, in archive order: the first failure is the answer and nothing is written.
static std::expected<std::vector<PlannedEntry>, std::string> plan_extraction(zip_t* zip,
                                                                             const std::vector<std::string>& names,
                                                                             std::size_t archive_bytes) {
  if (names.size() > kMaxPackageEntries)
    return std::unexpected(invalid("more than " + std::to_string(kMaxPackageEntries) + " entries"));
  std::vector<PlannedEntry> plan;
  plan.reserve(names.size());
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto path = plugin_relative_path(name);
    if (!path) return std::unexpected(invalid("Invalid file path"));
    const bool folder = is_separator(name.back());
    if (!folder && path->empty()) return std::unexpected(invalid("Invalid file path"));
    auto facts = entry_facts(zip, i);
    if (!facts) return std::unexpected(invalid(facts.error()));
    if (facts->link) return std::unexpected(invalid("Symlink is not inherently safe"));
    if (!facts->supported_method) return std::unexpected("unsupported Zip archive: Compression method not supported");
    if (facts->encrypted) return std::unexpected(std::string("unsupported Zip archive: Encrypted files are not supported"));
    if (!path->empty() && !seen.insert(fold_case(joined(*path))).second)
      return std::unexpected(invalid("Duplicate file name " + bridge::utf8_lossy(joined(*path))));
    const std::uint64_t size = folder ? 0 : facts->size;
    total += size;
    if (total > kMaxUnpackedBytes)
      return std::unexpected(invalid("unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"));
    plan.push_back(PlannedEntry{i, std::move(*path), folder, size});
  }
  if (total > kFreeUnpackedBytes && total / kMaxExpansionRatio > archive_bytes)
    return std::unexpected(invalid("unpacks to more than " + std::to_string(kMaxExpansionRatio) +
                                   " times its own size"));
  return plan;
}

// Opens (making it when missing) the folder `name` inside `parent`, never through a link.
static std::expected<LocalFd, std::string> enter_folder(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return std::unexpected(io_error(errno));
  LocalFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(errno));
  return fd;
}

static std::expected<void, std::string> write_entry(zip_t* zip, const PlannedEntry& entry, int parent) {
  ZipFile file(zip_fopen_index(zip, entry.index, 0));
  if (!file) return std::unexpected(invalid(zip_strerror(zip)));
  LocalFd out(::openat(parent, entry.path.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kFileMode));
  if (!out) return std::unexpected(io_error(errno));
  std::uint64_t written = 0;
  char buf[kCopyChunk];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) return std::unexpected(invalid(zip_file_strerror(file.get())));
    if (n == 0) break;
    // The declared size was checked against the limits; data beyond it is refused before it is written.
    if (static_cast<std::uint64_t>(n) > entry.size - written)
      return std::unexpected(invalid(bridge::utf8_lossy(joined(entry.path)) + " unpacks to more than its size"));
    if (auto ok = out.write_all(std::string_view(buf, static_cast<std::size_t>(n))); !ok)
      return std::unexpected("i/o error: " + ok.error());
    written += static_cast<std::uint64_t>(n);
  }
  if (written != entry.size)
    return std::unexpected(invalid(bridge::utf8_lossy(joined(entry.path)) + " unpacks to less than its size"));
  if (auto closed = out.close(); !closed) return std::unexpected("i/o error: " + closed.error());
  return {};
}

std::expected<void, std::string> PluginArchive::extract_into(const std::string& folder) const {
  auto plan = plan_extraction(zip_.get(), raw_names_, archive_bytes_);
  if (!plan) return std::unexpected(plan.error());
  LocalFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(io_error(errno));
  for (const PlannedEntry& entry : *plan) {
    const std::size_t folders = entry.folder ? entry.path.size() : entry.path.size() - 1;
    std::optional<LocalFd> current;
    for (std::size_t k = 0; k < folders; ++k) {
      auto next = enter_folder(current ? current->get() : root.get(), entry.path[k]);
      if (!next) return std::unexpected(next.error());
      current.emplace(std::move(*next));
    }
    if (entry.folder) continue;
    auto written = write_entry(zip_.get(), entry, current ? current->get() : root.get());
    if (!written) return written;
  }
  return {};
}

}  // namespace tesmoro::commands
