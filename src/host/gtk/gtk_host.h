#pragma once
// The desktop host on Linux: GTK 3 + WebKitGTK 4.1. One frameless window "main" whose view shows the embedded
// interface at app://localhost/ and reaches the backend only through the page bridge.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "host/desktop/dropped_files.h"
#include "host/desktop/host_functions.h"
#include "host/desktop/page_delivery.h"
#include "host/gtk/child_views.h"
#include "wiring/run.h"

namespace tesmoro::host {

// The GLib log domain of the window's own messages (printed on stderr): one line per notification the page
// shows, `notification "TITLE": BODY`.
inline constexpr const char* kHostLogDomain = "tesmoro";

class GtkHost final : public Host, public HostFunctionTarget {
 public:
  // Builds the window and its view (GTK initialised already) and starts loading the page.
  GtkHost(App& app, HostConfiguration config);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  void send_channel(std::uint32_t id, std::string json_message) override;
  void emit_event(std::string name, std::string json_payload) override;
  std::size_t channel_backlog(std::uint32_t id) const override;
  ChildViews* child_views() override { return child_views_.get(); }
  void send_credited(std::uint32_t id, std::string delivery, std::size_t units) override;
  void emit_event_after(std::uint32_t id, std::string name, std::string json_payload) override;
  std::size_t channel_unacknowledged(std::uint32_t id) const override;
  void release_channel(std::uint32_t id) override;
  bool wake_on_progress(std::uint32_t id, std::function<void()> wake) override;

  void window_action(WindowAction action) override;
  bool window_is_maximized() override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> restart() override;
  std::vector<std::string> dropped_paths() override { return dropped_.local_paths(); }

  // Runs the window's event loop until the window is gone; the exit status.
  int run();

  // For the desktop smoke test, which drives the real window from inside the process.
  GtkWindow* window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }
  const std::string& bridge_token() const { return token_; }
  GtkChildViews* browser_views() const { return child_views_.get(); }

 private:
  void build_view();
  void request_close();
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver_batch(std::string batch, std::function<void()> done);
  bool on_app_origin() const;

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);

  App& app_;
  HostConfiguration config_;
  std::string token_;
  PageDelivery delivery_;
  std::unique_ptr<HostFunctions> functions_;
  std::unique_ptr<GtkChildViews> child_views_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string committed_uri_;     // the page the main view shows
  std::string pending_external_;  // a main-frame link the user followed, opened externally once refused
  int exit_status_ = 0;
  GCancellable* close_request_ = nullptr;  // the page's answer to a close, while it is awaited
  DroppedFiles dropped_;
};

class GtkLauncher final : public HostLauncher {
 public:
  // `on_started` (tests only) runs once the window exists, before its loop starts.
  explicit GtkLauncher(std::function<void(GtkHost&)> on_started = {}) : on_started_(std::move(on_started)) {}
  std::expected<int, std::string> launch(App& app, HostConfiguration config) override;

 private:
  std::function<void(GtkHost&)> on_started_;
};

}  // namespace tesmoro::host
