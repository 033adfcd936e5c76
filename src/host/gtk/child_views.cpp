#include "host/gtk/child_views.h"

#include <cmath>
#include <functional>
#include <future>

#include "bridge/json.h"

namespace tesmoro::host {

namespace {

// The label of the interface's own view: never a child's.
constexpr const char* kMainLabel = "main";
constexpr const char* kLabelKey = "tesmoro-child-label";

// Runs `work` on the window's thread and waits for its result; called there, it runs at once.
template <class F>
auto on_window_thread(F work) -> decltype(work()) {
  using R = decltype(work());
  if (g_main_context_is_owner(g_main_context_default())) return work();
  struct Job {
    F work;
    std::promise<R> done;
  };
  auto* job = new Job{std::move(work), {}};
  std::future<R> result = job->done.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if constexpr (std::is_void_v<R>) {
          j->work();
          j->done.set_value();
        } else {
          j->done.set_value(j->work());
        }
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<Job*>(p); });
  return result.get();
}

int logical(double v) { return static_cast<int>(std::lround(v)); }

std::string scheme_of(const char* uri) {
  const char* s = uri ? g_uri_peek_scheme(uri) : nullptr;
  return s ? s : "";  // interned: not freed
}

// Schemes a child's own pages may load, in any frame: web pages and the documents they make themselves.
// File, custom and interface addresses stay out of reach.
bool may_load(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string scheme = scheme_of(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A pane has no second window: a link meant for one opens in the same view.
    if (scheme == "http" || scheme == "https") webkit_web_view_load_uri(view, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (may_load(scheme)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

GtkChildViews::GtkChildViews(GtkOverlay* overlay, Host& host) : host_(host), fixed_(gtk_fixed_new()) {
  gtk_overlay_add_overlay(overlay, fixed_);
  // Input reaches the child views inside the container and the main view everywhere else.
  gtk_overlay_set_overlay_pass_through(overlay, fixed_, TRUE);
  // Pass-through covers pointer input but not drag and drop: while shown, the container takes the drops meant
  // for the main view (files dragged from the desktop). So it is shown only while it holds a child view.
  gtk_widget_set_no_show_all(fixed_, TRUE);
}

GtkChildViews::~GtkChildViews() = default;

WebKitWebView* GtkChildViews::find(const std::string& label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

WebKitWebView* GtkChildViews::view(const std::string& label) const { return find(label); }

void GtkChildViews::move(WebKitWebView* view, ViewRect rect) {
  gtk_fixed_move(GTK_FIXED(fixed_), GTK_WIDGET(view), logical(rect.x), logical(rect.y));
  gtk_widget_set_size_request(GTK_WIDGET(view), std::max(1, logical(rect.width)), std::max(1, logical(rect.height)));
}

// GTK takes no note of a new size request while a widget is hidden: the size is asked for again on showing.
static void show_view(WebKitWebView* view) {
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_queue_resize(GTK_WIDGET(view));
}

void GtkChildViews::on_uri(WebKitWebView* view, GParamSpec*, gpointer self) {
  const char* uri = webkit_web_view_get_uri(view);
  const auto* label = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  if (!uri || !*uri || !label) return;
  bridge::OrderedJson payload = {{"label", *label}, {"url", uri}};
  static_cast<GtkChildViews*>(self)->host_.emit_event("browser:navigated", bridge::write_json(payload));
}

WebKitWebView* GtkChildViews::build(const std::string& label) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_object_set_data_full(G_OBJECT(view), kLabelKey, new std::string(label),
                         [](gpointer p) { delete static_cast<std::string*>(p); });

  // The URI the view shows moves with every main-frame navigation: loads, each redirect hop, history steps,
  // fragment changes and pushState alike; frames inside the page never change it.
  g_signal_connect(view, "notify::uri", G_CALLBACK(&GtkChildViews::on_uri), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // Camera, microphone, location, notifications, pointer lock, clipboard: a page in a pane gets none.
  g_signal_connect(view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  // Destroyed with the window too: the label is free again either way.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto* views = static_cast<GtkChildViews*>(self);
                     for (auto it = views->views_.begin(); it != views->views_.end(); ++it)
                       if (GTK_WIDGET(it->second) == w) {
                         views->views_.erase(it);
                         if (views->views_.empty()) gtk_widget_hide(views->fixed_);
                         return;
                       }
                   }),
                   this);
  return view;
}

bool GtkChildViews::exists(const std::string& label) {
  return on_window_thread([&] { return find(label) != nullptr; });
}

bool GtkChildViews::place(const std::string& label, ViewRect rect) {
  return on_window_thread([&] {
    WebKitWebView* view = find(label);
    if (!view) return false;
    move(view, rect);
    show_view(view);
    return true;
  });
}

std::expected<void, std::string> GtkChildViews::create(const std::string& label, const std::string& url,
                                                       ViewRect rect) {
  return on_window_thread([&]() -> std::expected<void, std::string> {
    if (label == kMainLabel) return std::unexpected("label main is taken");
    if (WebKitWebView* existing = find(label)) {
      // Created meanwhile by an earlier call: the page it shows stays.
      move(existing, rect);
      show_view(existing);
      return {};
    }
    WebKitWebView* view = build(label);
    views_.emplace(label, view);
    gtk_fixed_put(GTK_FIXED(fixed_), GTK_WIDGET(view), logical(rect.x), logical(rect.y));
    move(view, rect);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(fixed_);
    webkit_web_view_load_uri(view, url.c_str());
    return {};
  });
}

void GtkChildViews::set_bounds(const std::string& label, ViewRect rect) {
  on_window_thread([&] {
    if (WebKitWebView* view = find(label)) move(view, rect);
  });
}

std::expected<void, std::string> GtkChildViews::navigate(const std::string& label, const std::string& url) {
  on_window_thread([&] {
    if (WebKitWebView* view = find(label)) webkit_web_view_load_uri(view, url.c_str());
  });
  return {};
}

void GtkChildViews::run_script(const std::string& label, const std::string& script) {
  on_window_thread([&] {
    if (WebKitWebView* view = find(label))
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkChildViews::show(const std::string& label, bool visible) {
  on_window_thread([&] {
    WebKitWebView* view = find(label);
    if (!view) return;
    if (visible) show_view(view);
    else gtk_widget_hide(GTK_WIDGET(view));
  });
}

void GtkChildViews::close(const std::string& label) {
  on_window_thread([&] {
    if (WebKitWebView* view = find(label)) gtk_widget_destroy(GTK_WIDGET(view));
  });
}

}  // namespace tesmoro::host
