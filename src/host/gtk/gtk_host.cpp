#include "host/gtk/gtk_host.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "bridge/hex.h"
#include "bridge/incoming_json.h"
#include "bridge/json.h"
#include "host/assets/asset_table.h"
#include "host/desktop/bridge_script.h"
#include "host/desktop/navigation_policy.h"
#include "host/desktop/opener.h"
#include "host/desktop/restart.h"
#include "host/gtk/file_drop.h"
#include "host/gtk/render_device.h"
#include "host/gtk/window_frame.h"
#include "wiring/dispatcher.h"
#include "platform/download_folder.h"
#include "platform/paths.h"

namespace tesmoro::host {

using bridge::Json;

static constexpr std::size_t kTokenBytes = 32;
// A call bigger than this is refused unread (a plugin archive sent as base64 stays far below).
static constexpr std::size_t kMaxMessageBytes = 256 * 1024 * 1024;

// GObject references released at scope end.
template <class T>
struct GRef {
  T* p = nullptr;
  explicit GRef(T* ptr) : p(ptr) {}
  ~GRef() {
    if (p) g_object_unref(p);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
};

static std::string random_token() {
  unsigned char bytes[kTokenBytes];
  // An empty token matches no message (same_token), so a failed random source leaves the bridge closed.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return bridge::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

static bool same_token(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

GtkHost::GtkHost(App& app, HostConfiguration config)
    : app_(app),
      config_(std::move(config)),
      token_(random_token()),
      // A plain call of a property path on a JSON argument: JavaScriptCore reads that form with its JSON
      // reader instead of compiling it as a program. A page without the bridge throws, and the error is
      // dropped like the delivery.
      delivery_([this](std::string script, std::function<void()> done) { deliver_batch(std::move(script), done); },
                "window.__TESMORO_GTK__.deliver(", ")") {
  (void)executable_path();  // fixed now, before an update can replace the file
  functions_ = std::make_unique<HostFunctions>(app_, config_, *this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config_.window.title).c_str());
  gtk_window_set_default_size(window_, config_.window.width, config_.window.height);
  GdkGeometry hints{};
  hints.min_width = config_.window.min_width;
  hints.min_height = config_.window.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, config_.window.decorations);
  gtk_window_set_resizable(window_, config_.window.resizable);
  const WindowIcon& icon = config_.window_icon;
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* host = static_cast<GtkHost*>(self);
                     if (host->close_request_) g_cancellable_cancel(host->close_request_);
                     gtk_main_quit();
                   }),
                   this);
  // A close from the window manager or the caption button asks the page first (request_close).
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkHost*>(self)->request_close();
                     return TRUE;
                   }),
                   this);

  build_view();
  // The browser panes' child views lie over the main view, on the same overlay.
  GtkWidget* views = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(views), GTK_WIDGET(view_));
  child_views_ = std::make_unique<GtkChildViews>(GTK_OVERLAY(views), *this);
  GtkWidget* content = config_.window.decorations ? views : add_resize_edges(window_, views);
  gtk_container_add(GTK_CONTAINER(window_), content);

  std::string url = std::string(kAppOrigin) + "/" + std::string(config_.window.url);
  webkit_web_view_load_uri(view_, url.c_str());
  if (config_.window.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (config_.window.focus) gtk_window_present(window_);
}

GtkHost::~GtkHost() {
  if (close_request_) g_object_unref(close_request_);
}

// The page may keep the window (unsaved editor text) and then asks the user itself; its Discard closes the
// window again, and that close it lets through. WebKit's own try-close is not used: it closes anyway when the
// web process has not answered within a few tens of milliseconds, which a busy machine easily misses, and the
// unsaved text went without a question. Only the interface can keep the window, and a page that cannot answer
// (it is gone, or it hangs and the user closes again) does not hold it.
static constexpr const char* kAskPageToClose =
    "window.dispatchEvent(new Event('tesmoro:window-close', { cancelable: true }))";

void GtkHost::request_close() {
  if (!on_app_origin()) return gtk_widget_destroy(GTK_WIDGET(window_));
  if (close_request_) {
    if (!webkit_web_view_get_is_web_process_responsive(view_)) gtk_widget_destroy(GTK_WIDGET(window_));
    return;
  }
  close_request_ = g_cancellable_new();
  webkit_web_view_evaluate_javascript(
      view_, kAskPageToClose, -1, nullptr, nullptr, close_request_,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        // dispatchEvent answers false when a listener kept the window.
        const bool kept = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (cancelled) return;  // the window is gone already
        auto* host = static_cast<GtkHost*>(self);
        g_clear_object(&host->close_request_);
        if (!kept) gtk_widget_destroy(GTK_WIDGET(host->window_));
      },
      this);
}

// Website data (local storage above all) lives under the application data folder so it outlives restarts.
static WebKitWebsiteDataManager* make_data_manager() {
  auto folder = platform::app_data_folder();
  if (!folder) return webkit_website_data_manager_new_ephemeral();
  std::string data = *folder + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + platform::kAppIdentifier + "/webview";
  g_mkdir_with_parents(folder->c_str(), 0700);
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                         cache.c_str(), nullptr);
}

// blob:app://localhost/<id>: made by a script of the interface's own origin.
static bool is_own_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && is_app_uri(uri.substr(kBlob.size()));
}

// The download's file in the user's download folder: the suggested name's last part alone (it comes from a
// remote host's listing), made unique with " (N)" before the extension so nothing there is overwritten.
static std::string download_destination(const std::string& folder, const char* suggested) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string path = folder + "/" + name;
  for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n)
    path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  return path;
}

static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = platform::download_folder();
  if (!folder || g_mkdir_with_parents(folder->c_str(), 0755) != 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(download_destination(*folder, suggested).c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// Without a GPU, WebKit paints layers with Skia's GPU backend on Mesa's software rasteriser: each painting
// thread keeps an emulated GL context with its own scene bins and texture copies in the web process (about
// 35 MB before a page shows anything, 40 MB more with four terminal tabs) and draws no faster than Skia's own
// CPU rasteriser. So layers are painted on the CPU, unless the user set the variable. The web processes read it
// at their start, which comes after this (each view's process starts with its first load).
static constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

static void paint_on_cpu() { g_setenv(kCpuPaintingVariable, "1", FALSE); }

void GtkHost::build_view() {
  // Compositing through the software rasteriser puts a frame on screen three to four times later than painting
  // straight into the window does (a key's echo in a terminal: about 50 ms instead of 12), so the interface's
  // own view is not composited without a GPU. Child views show other sites, which may need compositing (WebGL,
  // video), and keep it. With a real GPU nothing changes.
  const bool no_gpu = only_software_gl();
  if (no_gpu) paint_on_cpu();
  GRef<WebKitWebsiteDataManager> data(make_data_manager());
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.p);
  webkit_web_context_register_uri_scheme(context, "app", &GtkHost::on_app_scheme, this, nullptr);
  // Every download of the window (a link the interface makes to its own blob) is saved in the download folder.
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
                   }),
                   nullptr);
  // A finished agent task tells the user with a desktop notification. WebKit asks for that permission only
  // while a user gesture lasts, and the task ends long after the key that started it, so the interface's own
  // origin is granted it up front; every other origin is left to ask, and is refused.
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(std::string(kAppOrigin).c_str());
                     GList* allowed = g_list_append(nullptr, own);
                     webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
                     g_list_free(allowed);
                     webkit_security_origin_unref(own);
                   }),
                   nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tesmoro", G_CALLBACK(&GtkHost::on_message), this);
  const char* allow[] = {"app://localhost/*", nullptr};
  std::string source = bridge_user_script(token_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "enable-write-console-messages-to-stdout", FALSE, nullptr);
  if (no_gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
  record_file_drops(view_, dropped_);
  // The origin gate looks at the page actually shown: the view's URI moves to a provisional one as soon as a
  // load starts, before the load is refused or committed.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     static_cast<GtkHost*>(self)->committed_uri_ = uri ? uri : "";
                   }),
                   this);
  // New windows are refused; their links go through the navigation policy and the opener.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // The terminal's paste reads the clipboard from a key press; only the interface itself may, and every
  // other permission stays refused. A notification request is refused too: the interface's origin holds that
  // permission from the start (build_view), and a request that reaches here names no origin, so it may come from
  // a frame of another one.
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                     if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) &&
                         static_cast<GtkHost*>(self)->on_app_origin())
                       webkit_permission_request_allow(request);
                     else
                       webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   this);
  // The line is logged whether or not a notification service runs, so a session without one still shows what
  // the user would have been told; WebKit's own handler then hands it to the desktop's service.
  g_signal_connect(view_, "show-notification",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification, gpointer self) -> gboolean {
                     if (!static_cast<GtkHost*>(self)->on_app_origin()) {
                       webkit_notification_close(notification);
                       return TRUE;
                     }
                     const char* title = webkit_notification_get_title(notification);
                     const char* body = webkit_notification_get_body(notification);
                     g_log(kHostLogDomain, G_LOG_LEVEL_MESSAGE, "notification \"%s\": %s", title ? title : "",
                           body ? body : "");
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window_);
  // A page that wants to stay on close is kept without a dialog of WebKit's own: the interface shows its own
  // question. Any other page is let go, so nothing but the interface can hold the window open.
  g_signal_connect(view_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                     if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                       return FALSE;
                     webkit_script_dialog_confirm_set_confirmed(dialog, !static_cast<GtkHost*>(self)->on_app_origin());
                     return TRUE;
                   }),
                   this);
  // No error pages: a failed load leaves the interface as it was, and never puts a foreign URI in the view.
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
}

bool GtkHost::on_app_origin() const { return is_app_uri(committed_uri_); }

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      bool gesture = webkit_navigation_action_is_user_gesture(action);
      // A file the interface hands over as a link to one of its own blobs (a collaboration guest's download)
      // is saved, never shown.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_blob(uri) && self->on_app_origin()) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      NavigationVerdict verdict = classify_navigation(uri ? uri : "", gesture);
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window ever opens; a followed web link goes to the system's browser.
        if (gesture && (verdict == NavigationVerdict::check_response || verdict == NavigationVerdict::open_externally))
          (void)open_with_system(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      switch (verdict) {
        case NavigationVerdict::allow:
          webkit_policy_decision_use(decision);
          return TRUE;
        case NavigationVerdict::check_response:
          // Frames may show web pages; whether this is the main frame is known only at the response.
          self->pending_external_ = gesture ? uri : "";
          webkit_policy_decision_use(decision);
          return TRUE;
        case NavigationVerdict::open_externally:
          (void)open_with_system(uri);
          webkit_policy_decision_ignore(decision);
          return TRUE;
        case NavigationVerdict::refuse:
          webkit_policy_decision_ignore(decision);
          return TRUE;
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      if (uri && main_frame_may_commit(uri)) return FALSE;
      // The main view stays on the interface; a link the user followed opens in the system's browser.
      if (uri && self->pending_external_ == uri) (void)open_with_system(uri);
      self->pending_external_.clear();
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkHost::on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::embedded_assets().serve(path ? path : "");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(served->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, std::string(served->content_type).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean GtkHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
  static_cast<GtkHost*>(self)->handle_message(value, reply);
  return TRUE;
}

// The reply to one page call, given back on the main thread in order with the deliveries queued before it.
static void return_envelope(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void GtkHost::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  const bool oversized = text.size() > kMaxMessageBytes;
  std::expected<Json, std::string> parsed = std::unexpected(std::string());
  if (!oversized) parsed = bridge::parse_incoming_json(text);
  // A message that cannot be read is still answered: by its reason when its token can be read and is right.
  const Json message = parsed || oversized ? Json() : bridge::recover_top_level_scalars(text);
  const Json& fields = parsed ? *parsed : message;
  std::string command;
  if (fields.is_object() && fields.contains("cmd") && fields["cmd"].is_string())
    command = fields["cmd"].get<std::string>();
  std::string token;
  if (fields.is_object() && fields.contains("token") && fields["token"].is_string())
    token = fields["token"].get<std::string>();

  // Only this launch's interface may call: the token lives in the top frame's user script alone, and the view
  // must still be on the embedded interface. Anything else is told the command does not exist.
  if (!same_token(token, token_) || !on_app_origin()) {
    return_envelope(reply, context, "{\"err\":" + bridge::write_json(Json(command_not_found(command))) + "}");
    return;
  }
  if (!parsed) {
    return_envelope(reply, context, "{\"err\":" + bridge::write_json(Json(parsed.error())) + "}");
    return;
  }
  if (parsed->contains("ack")) {
    // The page consumed credited output: {"ack": {"ch": K, "units": N}}.
    const Json& ack = (*parsed)["ack"];
    const bool readable = ack.is_object() && ack.contains("ch") && ack["ch"].is_number_unsigned() &&
                          ack["ch"].get<std::uint64_t>() <= UINT32_MAX && ack.contains("units") &&
                          ack["units"].is_number_unsigned();
    if (readable) delivery_.acknowledge(ack["ch"].get<std::uint32_t>(), ack["units"].get<std::uint64_t>());
    return_envelope(reply, context, readable ? "{\"ok\":null}" : "{\"err\":\"An acknowledgement needs a channel id and a count of units\"}");
    return;
  }

  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto sink = [this, reply, context](bridge::Answer a) {
    std::string envelope = a.resolved ? "{\"ok\":" + a.text + "}" : "{\"err\":" + bridge::write_json(Json(a.text)) + "}";
    delivery_.push_action([reply, context, envelope = std::move(envelope)] {
      return_envelope(reply, context, envelope);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  // Moved, never copied: the dispatcher hands the same value on to the command.
  Json payload = parsed->contains("payload") ? std::move((*parsed)["payload"]) : Json::object();
  if (payload.is_null()) payload = Json::object();
  bridge::Call call{command, std::string(bridge::kMainWebview), bridge::Payload{std::move(payload)},
                    bridge::ReplyHandle(command, sink)};
  if (HostFunctions::is_host_function(command)) {
    functions_->invoke(call);
    return;
  }
  if (!invoke_dispatch(app_, call)) call.reply.reject(command_not_found(command));
}

// `script` is the page's deliver() call around the batch, built whole by the delivery queue.
void GtkHost::deliver_batch(std::string script, std::function<void()> done) {
  // Deliveries belong to the interface only; a view that is somewhere else gets none.
  if (!on_app_origin()) {
    done();
    return;
  }
  auto* pending = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* finish = static_cast<std::function<void()>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*finish)();
        delete finish;
      },
      pending);
}

void GtkHost::send_channel(std::uint32_t id, std::string json_message) {
  delivery_.push_channel(id, std::move(json_message));
}

void GtkHost::emit_event(std::string name, std::string json_payload) {
  delivery_.push_event(std::move(name), std::move(json_payload));
}

std::size_t GtkHost::channel_backlog(std::uint32_t id) const { return delivery_.backlog(id); }

void GtkHost::send_credited(std::uint32_t id, std::string delivery, std::size_t units) {
  delivery_.push_credited(id, std::move(delivery), units);
}

void GtkHost::emit_event_after(std::uint32_t id, std::string name, std::string json_payload) {
  delivery_.push_event_after(id, std::move(name), std::move(json_payload));
}

std::size_t GtkHost::channel_unacknowledged(std::uint32_t id) const { return delivery_.unacknowledged(id); }

void GtkHost::release_channel(std::uint32_t id) { delivery_.release(id); }

bool GtkHost::wake_on_progress(std::uint32_t id, std::function<void()> wake) {
  delivery_.wake_on_progress(id, std::move(wake));
  return true;
}

void GtkHost::window_action(WindowAction action) {
  switch (action) {
    case WindowAction::minimize:
      gtk_window_iconify(window_);
      return;
    case WindowAction::maximize:
      gtk_window_maximize(window_);
      return;
    case WindowAction::unmaximize:
      gtk_window_unmaximize(window_);
      return;
    case WindowAction::toggle_maximize:
      if (window_is_maximized()) gtk_window_unmaximize(window_);
      else gtk_window_maximize(window_);
      return;
    case WindowAction::close:
      gtk_window_close(window_);
      return;
    case WindowAction::start_dragging: {
      // The drag follows the press that made the page ask for it.
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
      return;
    }
  }
}

bool GtkHost::window_is_maximized() { return gtk_window_is_maximized(window_); }

std::expected<void, std::string> GtkHost::open_url(const std::string& url) { return open_with_system(url); }

std::expected<void, std::string> GtkHost::restart() {
  auto spawned = spawn_new_instance();
  if (!spawned) return spawned;
  // The new process has started; this one ends as if its window had been closed.
  g_idle_add([](gpointer w) -> gboolean {
    gtk_widget_destroy(GTK_WIDGET(w));
    return G_SOURCE_REMOVE;
  }, window_);
  return {};
}

int GtkHost::run() {
  gtk_main();
  return exit_status_;
}

// Names the display that failed, so a stale DISPLAY is told apart from a session without any.
static std::string display_failure_text() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string named;
  if (wayland && *wayland) named = "Wayland display \"" + std::string(wayland) + "\"";
  if (x11 && *x11) named += (named.empty() ? "" : " or ") + ("X display \"" + std::string(x11) + "\"");
  if (named.empty())
    return "cannot open a display: Tesmoro needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)";
  return "cannot open a display: " + named + " could not be opened";
}

std::expected<int, std::string> GtkLauncher::launch(App& app, HostConfiguration config) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(display_failure_text());
  static GtkHost* host = new GtkHost(app, std::move(config));  // lives until the process ends
  if (host->bridge_token().empty()) return std::unexpected("the system's random source failed");
  app.attach_host(*host);
  if (on_started_) on_started_(*host);
  return host->run();
}

}  // namespace tesmoro::host
