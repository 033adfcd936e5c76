#include "platform/secret_service.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bridge/hex.h"
#include "platform/aes_gcm.h"
#include "platform/paths.h"
#include "runtime/blocking.h"

namespace tesmoro::platform {

// The whole exchange with the Secret Service, bus connection included, ends by then: the store runs on the
// window's thread, and a hung or prompting keyring must not freeze the window.
constexpr auto kSecretServiceTimeout = std::chrono::milliseconds(2000);
constexpr int kNameCheckTimeoutMs = 1000;
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kPurpose = "secure-store-key";

static const SecretSchema kSchema = {
    "com.tesmoro.app.KeyProtection",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

template <class T, void (*Free)(T*)>
struct GOwned {
  T* p = nullptr;
  GOwned() = default;
  explicit GOwned(T* v) : p(v) {}
  GOwned(const GOwned&) = delete;
  GOwned& operator=(const GOwned&) = delete;
  ~GOwned() {
    if (p) Free(p);
  }
};
static void unref_cancellable(GCancellable* c) { g_object_unref(c); }
static void unref_connection(GDBusConnection* c) { g_object_unref(c); }
static void unref_variant(GVariant* v) { g_variant_unref(v); }
using OwnedError = GOwned<GError, g_error_free>;
using OwnedCancellable = GOwned<GCancellable, unref_cancellable>;
using OwnedConnection = GOwned<GDBusConnection, unref_connection>;
using OwnedVariant = GOwned<GVariant, unref_variant>;
static void free_password(gchar* p) { secret_password_free(p); }
using OwnedPassword = GOwned<gchar, free_password>;

// Cancels `cancellable` when the deadline passes before the owner is done.
class CancelAfter {
 public:
  CancelAfter(GCancellable* cancellable, std::chrono::milliseconds after)
      : thread_([this, cancellable, after] {
          std::unique_lock<std::mutex> l(m_);
          if (!cv_.wait_for(l, after, [this] { return done_; })) g_cancellable_cancel(cancellable);
        }) {}
  ~CancelAfter() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A session bus that is already running: the address from the environment, or the per-user socket. Without
// one, the library would try to launch a bus of its own, which on a machine without a desktop can hang.
static bool session_bus_present() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return false;
  struct stat st{};
  return ::stat((std::string(runtime_dir) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

static WrappingKeyLookup unavailable(std::string why) {
  WrappingKeyLookup r;
  r.why = std::move(why);
  return r;
}

static WrappingKeyLookup unavailable(const GError* error) {
  return unavailable(error && error->message ? error->message : "Secret Service failed");
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The stored secret as key bytes; an empty result when it is not kAesKeyBytes in lower-case hex.
static SecretBytes from_hex(std::string_view text) {
  if (text.size() != 2 * kAesKeyBytes) return {};
  SecretBytes key(kAesKeyBytes);
  for (std::size_t i = 0; i < kAesKeyBytes; ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    key.data()[i] = static_cast<char>(hi * 16 + lo);
  }
  return key;
}

static bool secret_service_owned(GDBusConnection* bus, GCancellable* cancellable, OwnedError& error) {
  OwnedVariant reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kNameCheckTimeoutMs, cancellable, &error.p));
  if (!reply.p) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.p, "(b)", &owned);
  return owned;
}

WrappingKeyLookup find_wrapping_key(bool create) {
  if (!session_bus_present()) return unavailable("no session bus");
  runtime::BlockingScope blocking;
  OwnedCancellable cancellable(g_cancellable_new());
  CancelAfter watchdog(cancellable.p, kSecretServiceTimeout);

  OwnedError error;
  OwnedConnection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.p, &error.p));
  if (!bus.p) return unavailable(error.p);
  // The shared connection would otherwise end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus.p, FALSE);
  if (!secret_service_owned(bus.p, cancellable.p, error))
    return error.p ? unavailable(error.p) : unavailable("no Secret Service");

  OwnedPassword stored(secret_password_lookup_sync(&kSchema, cancellable.p, &error.p, "application",
                                                   kAppIdentifier, "purpose", kPurpose, nullptr));
  if (error.p) return unavailable(error.p);
  WrappingKeyLookup result;
  if (stored.p) {
    result.key = from_hex(stored.p);
    result.state = result.key.size() ? WrappingKeyLookup::State::found : WrappingKeyLookup::State::missing;
    return result;
  }
  // A locked keyring whose unlocking is refused or cannot be prompted for answers the lookup with nothing, as
  // if it held no key of ours; only a search that does not unlock tells the two apart. Taking a locked key for
  // a lost one would replace the store key, and storing a new wrapping key would overwrite the locked one.
  GList* items = secret_password_search_sync(&kSchema, SECRET_SEARCH_ALL, cancellable.p, &error.p, "application",
                                             kAppIdentifier, "purpose", kPurpose, nullptr);
  const bool locked = items != nullptr;
  g_list_free_full(items, g_object_unref);
  if (error.p) return unavailable(error.p);
  if (locked) return unavailable("the keyring holding the protecting key is locked");
  result.state = WrappingKeyLookup::State::missing;
  if (!create) return result;

  auto fresh = random_bytes(kAesKeyBytes);
  if (!fresh) return unavailable(fresh.error());
  SecretBytes text(bridge::hex_encode(fresh->view()));
  if (!secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Tesmoro key protection", text.data(),
                                  cancellable.p, &error.p, "application", kAppIdentifier, "purpose", kPurpose,
                                  nullptr))
    return unavailable(error.p);
  result.state = WrappingKeyLookup::State::found;
  result.key = std::move(*fresh);
  return result;
}

}  // namespace tesmoro::platform
