#include "commands/creds/secret_store.h"

#include <variant>

#include "commands/creds/string_map.h"
#include "platform/aes_gcm.h"
#include "platform/atomic_file.h"
#include "platform/key_protection.h"
#include "platform/paths.h"
#include "runtime/fifo_mutex.h"

namespace tesmoro::commands {

using platform::SecretBytes;

// The store is meant for a few dozen small entries; a larger file is not one of ours.
constexpr std::size_t kMaxDataFileBytes = 16 * 1024 * 1024;
// A protected key is a few dozen bytes.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;
// A data file this short holds no ciphertext: it reads as an empty store.
constexpr std::size_t kEmptyDataFileBytes = platform::kGcmNonceBytes;
constexpr const char* kStoreLockFile = "secure-store.lock";

static runtime::FifoMutex<std::monostate>& store_lock() {
  static runtime::FifoMutex<std::monostate> lock;
  return lock;
}

std::string secure_store_dir() {
  auto folder = platform::app_data_folder();
  return folder ? *folder : std::string(".");
}

static std::string entry_name(std::string_view service, std::string_view key) {
  return std::string(service).append("/").append(key);
}

static std::string failure(std::string_view step, std::string_view file, std::string_view why) {
  return std::string(step).append(" ").append(file).append(": ").append(why);
}

// A store file that cannot be used and is kept as "<name>.bak" before it is replaced.
struct UnusableFile {
  std::optional<std::string> content;  // nullopt: too long to have been read; the file gets a second name
};

static std::expected<void, std::string> keep_backup(const std::string& path, const UnusableFile& file) {
  return file.content ? platform::write_file_atomically(path + ".bak", *file.content)
                      : platform::link_file_as(path, path + ".bak");
}

// One operation's view of the two files. The key is obtained at most once and lives only as long as this.
class StoreOperation {
 public:
  explicit StoreOperation(std::string folder)
      : key_path_(folder + "/" + kStoreKeyFile), data_path_(folder + "/" + kStoreDataFile) {}

  // The decrypted map. An unusable data file (it does not decrypt or parse, or is longer than any store of
  // ours) reads as empty and is kept as a backup by the next save. Fails when a file exists but cannot be
  // read, or no key can be had.
  std::expected<StringMap, std::string> load() {
    if (platform::is_longer_than(data_path_, kMaxDataFileBytes)) {
      if (auto key = store_key(); !key) return std::unexpected(key.error());
      unusable_data_ = UnusableFile{};
      return StringMap();
    }
    auto content = platform::read_whole_file(data_path_, kMaxDataFileBytes);
    if (!content) return std::unexpected(failure("read", kStoreDataFile, content.error()));
    if (!*content || (*content)->size() <= kEmptyDataFileBytes) return StringMap();
    auto key = store_key();
    if (!key) return std::unexpected(key.error());
    std::string_view file = **content;
    auto plaintext = platform::aes256gcm_open((*key)->view(), file.substr(0, platform::kGcmNonceBytes),
                                              file.substr(platform::kGcmNonceBytes));
    std::optional<StringMap> map;
    if (plaintext) map = parse_string_map(plaintext->view());
    if (!map) {
      unusable_data_ = UnusableFile{std::move(**content)};
      return StringMap();
    }
    return std::move(*map);
  }

  // Encrypts the map under a new nonce and replaces the data file.
  std::expected<void, std::string> save(const StringMap& map) {
    auto key = store_key();
    if (!key) return std::unexpected(key.error());
    auto plaintext = write_string_map(map);
    if (!plaintext) return std::unexpected(failure("serialize", kStoreDataFile, plaintext.error()));
    SecretBytes clear(std::move(*plaintext));
    // A file the next read would refuse would lose every entry, not just this change.
    if (clear.size() > kMaxDataFileBytes - platform::kGcmNonceBytes - platform::kGcmTagBytes)
      return std::unexpected(failure("write", kStoreDataFile, platform::longer_than_text(kMaxDataFileBytes)));
    auto nonce = platform::random_bytes(platform::kGcmNonceBytes);
    if (!nonce) return std::unexpected(failure("encrypt", kStoreDataFile, nonce.error()));
    auto sealed = platform::aes256gcm_seal((*key)->view(), nonce->view(), clear.view());
    if (!sealed) return std::unexpected(failure("encrypt", kStoreDataFile, sealed.error()));
    if (unusable_data_) {
      auto kept = keep_backup(data_path_, *unusable_data_);
      if (!kept) return std::unexpected(failure("back up", kStoreDataFile, kept.error()));
      unusable_data_.reset();
    }
    auto written = platform::write_file_atomically(data_path_, std::string(nonce->view()).append(*sealed));
    if (!written) return std::unexpected(failure("write", kStoreDataFile, written.error()));
    return {};
  }

 private:
  std::expected<const SecretBytes*, std::string> store_key() {
    if (!key_) {
      auto key = load_or_create_key();
      if (!key) return std::unexpected(key.error());
      key_ = std::move(*key);
    }
    return &*key_;
  }

  std::expected<SecretBytes, std::string> load_or_create_key() {
    // Far longer than any protected key: not a key, so replaced like any other invalid content.
    if (platform::is_longer_than(key_path_, kMaxKeyFileBytes)) return create_key(UnusableFile{});
    auto content = platform::read_whole_file(key_path_, kMaxKeyFileBytes);
    if (!content) return std::unexpected(failure("read", kStoreKeyFile, content.error()));
    if (!*content) return create_key(std::nullopt);
    SecretBytes file(std::move(**content));
    if (file.size() == platform::kAesKeyBytes) {
      // A plain key from an earlier install: protect it in place; when that fails the plain file still works.
      if (auto protected_key = platform::protect_secret(file.view()))
        (void)platform::write_file_atomically(key_path_, *protected_key);
      return file;
    }
    auto key = platform::unprotect_secret(file.view());
    if (key && key->size() == platform::kAesKeyBytes) return std::move(*key);
    // A Secret Service that is away now may answer later: the key file is kept and the store left alone.
    if (!key && key.error().kind == platform::UnprotectFailure::Kind::unavailable)
      return std::unexpected(failure("unprotect", kStoreKeyFile, key.error().text));
    return create_key(UnusableFile{std::string(file.view())});
  }

  // A new key, protected and on disk before anything is encrypted under it; the unusable old key file, if any,
  // is kept as a backup first.
  std::expected<SecretBytes, std::string> create_key(const std::optional<UnusableFile>& unusable_key_file) {
    auto key = platform::random_bytes(platform::kAesKeyBytes);
    if (!key) return std::unexpected(failure("create", kStoreKeyFile, key.error()));
    auto protected_key = platform::protect_secret(key->view());
    if (!protected_key) return std::unexpected(failure("protect", kStoreKeyFile, protected_key.error()));
    if (unusable_key_file) {
      auto kept = keep_backup(key_path_, *unusable_key_file);
      if (!kept) return std::unexpected(failure("back up", kStoreKeyFile, kept.error()));
    }
    auto written = platform::write_file_atomically(key_path_, *protected_key);
    if (!written) return std::unexpected(failure("write", kStoreKeyFile, written.error()));
    return std::move(*key);
  }

  std::string key_path_;
  std::string data_path_;
  std::optional<SecretBytes> key_;
  std::optional<UnusableFile> unusable_data_;
};

// Runs `body` on a fresh operation under both store locks.
template <class F>
static auto with_store(F&& body) -> decltype(body(std::declval<StoreOperation&>())) {
  auto guard = store_lock().lock();
  const std::string folder = secure_store_dir();
  // A folder that cannot be made shows up as the file steps' own failures. The current folder, standing in
  // for an unknown data folder, is not ours to restrict.
  if (folder != ".") (void)platform::make_private_folder(folder);
  auto file_lock = platform::FileLock::acquire(folder + "/" + kStoreLockFile);
  if (!file_lock) return std::unexpected(failure("lock", kStoreDataFile, file_lock.error()));
  StoreOperation op(folder);
  return body(op);
}

std::expected<std::optional<std::string>, std::string> secure_store_read(std::string_view service,
                                                                        std::string_view key) {
  return with_store([&](StoreOperation& op) -> std::expected<std::optional<std::string>, std::string> {
    auto map = op.load();
    if (!map) return std::unexpected(map.error());
    auto it = map->find(entry_name(service, key));
    if (it == map->end()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(it->second));
  });
}

std::optional<std::string> secure_store_get(std::string_view service, std::string_view key) {
  auto value = secure_store_read(service, key);
  return value ? std::move(*value) : std::nullopt;
}

std::expected<void, std::string> secure_store_update(std::string_view service, std::string_view key,
                                                     const EntryChange& change) {
  return with_store([&](StoreOperation& op) -> std::expected<void, std::string> {
    auto map = op.load();
    if (!map) return std::unexpected(map.error());
    const std::string name = entry_name(service, key);
    std::optional<std::string> current;
    if (auto it = map->find(name); it != map->end()) current = it->second;
    auto next = change(current);
    if (!next) return std::unexpected(next.error());
    if (*next) (*map)[name] = std::move(**next);
    else map->erase(name);
    return op.save(*map);
  });
}

std::expected<void, std::string> secure_store_set(std::string_view service, std::string_view key,
                                                  std::string_view value) {
  return secure_store_update(service, key, [&](const std::optional<std::string>&) {
    return std::expected<std::optional<std::string>, std::string>(std::string(value));
  });
}

std::expected<void, std::string> secure_store_delete(std::string_view service, std::string_view key) {
  return secure_store_update(service, key, [](const std::optional<std::string>&) {
    return std::expected<std::optional<std::string>, std::string>(std::nullopt);
  });
}

// The entries of `service`: the names "{service}/..." lie together in the map's order.
static std::string service_prefix(std::string_view service) { return std::string(service).append("/"); }

static StringMap entries_of(const StringMap& map, const std::string& prefix) {
  StringMap out;
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix); ++it)
    out.emplace(it->first.substr(prefix.size()), it->second);
  return out;
}

std::expected<StringMap, std::string> secure_store_entries(std::string_view service) {
  return with_store([&](StoreOperation& op) -> std::expected<StringMap, std::string> {
    auto map = op.load();
    if (!map) return std::unexpected(map.error());
    return entries_of(*map, service_prefix(service));
  });
}

std::expected<void, std::string> secure_store_update_entries(std::string_view service, const EntriesChange& change) {
  return with_store([&](StoreOperation& op) -> std::expected<void, std::string> {
    auto map = op.load();
    if (!map) return std::unexpected(map.error());
    const std::string prefix = service_prefix(service);
    const StringMap before = entries_of(*map, prefix);
    StringMap after = before;
    if (auto changed = change(after); !changed) return std::unexpected(changed.error());
    if (after == before) return {};
    auto it = map->lower_bound(prefix);
    while (it != map->end() && it->first.starts_with(prefix)) it = map->erase(it);
    for (auto& [key, value] : after) map->emplace(prefix + key, std::move(value));
    return op.save(*map);
  });
}

}  // namespace tesmoro::commands
