#pragma once
// The encrypted secret store: a flat map of entry names ("{service}/{key}") to texts in "secrets.enc", sealed
// with AES-256-GCM under the store key in "secure-store.key", both in the application data folder.
//
// Nothing is kept in memory between calls: every operation reads the key file and the whole data file, and
// every change writes the whole data file anew (atomically). One process-wide lock, then an advisory lock on
// "secure-store.lock", serialise every operation from its first file access to its last, so changes made at
// the same time by threads of this process or by another running instance never overwrite each other. Lock
// order: a caller may hold its own locks (the hosts file lock, the account state) while calling the store; the
// store takes no other lock and must never be called from inside one of its own operations.
//
// Data file: nonce (12 random bytes, new for every write), ciphertext (as long as the plaintext), GCM tag (16).
// Plaintext: the map as compact JSON, members in ascending byte order. A file of 12 bytes or fewer is empty.
// A data file that no longer decrypts or parse, or a key file that can no longer be unprotected, is copied to
// "<name>.bak" before it is replaced, so a lost key never silently destroys the only copy.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tesmoro::commands {

// The service of every entry of ours: the application identifier.
inline constexpr std::string_view kStoreService = "com.tesmoro.app";
inline constexpr const char* kStoreKeyFile = "secure-store.key";
inline constexpr const char* kStoreDataFile = "secrets.enc";

// The store folder: the application data folder, or "." when it cannot be determined.
std::string secure_store_dir();

// The value of "{service}/{key}"; nullopt when there is none or the store cannot be read.
std::optional<std::string> secure_store_get(std::string_view service, std::string_view key);

// The same read, telling "no entry" (nullopt) from a store that cannot be read (the failure text). A caller
// that writes back what it read must use this: taking an unreadable store for an empty one would store empty
// values over the saved ones once the store reads again.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> secure_store_read(std::string_view service,
                                                                                       std::string_view key);

// Stores `value` under "{service}/{key}". The error is the store's failure text (an unreadable file, a key
// that cannot be written, a failed write); the store is then unchanged.
[[nodiscard]] std::expected<void, std::string> secure_store_set(std::string_view service, std::string_view key,
                                                                std::string_view value);

// Removes "{service}/{key}" (an absent entry is no error) and rewrites the file under a new nonce.
[[nodiscard]] std::expected<void, std::string> secure_store_delete(std::string_view service, std::string_view key);

// One entry's read-modify-write under the store lock: `change` gets the current value and answers the new one
// (nullopt removes the entry) or a failure text, which leaves the store unchanged and is returned. `change`
// must not call the store.
using EntryChange =
    std::function<std::expected<std::optional<std::string>, std::string>(const std::optional<std::string>&)>;
[[nodiscard]] std::expected<void, std::string> secure_store_update(std::string_view service, std::string_view key,
                                                                   const EntryChange& change);

// Every entry of `service` (key → value) in one read of the store; the error is the store's failure text.
[[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> secure_store_entries(
    std::string_view service);

// Many entries of `service` in one read-modify-write under the store lock: `change` gets them (key → value) and
// edits the map in place, or answers a failure text, which leaves the store unchanged and is returned. The
// file is rewritten only when the map changed. `change` must not call the store.
using EntriesChange = std::function<std::expected<void, std::string>(std::map<std::string, std::string>&)>;
[[nodiscard]] std::expected<void, std::string> secure_store_update_entries(std::string_view service,
                                                                           const EntriesChange& change);

}  // namespace tesmoro::commands
