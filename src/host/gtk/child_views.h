#pragma once
// The browser panes' pages in the desktop host: each a web view of its own, held at its rectangle by one
// container laid over the main view. The container lets input through wherever no child view is, so the
// interface around the panes stays usable. A child view shares nothing with the interface: its own web
// context and website data, no app scheme, no message handler, no user script; it may show only web pages.

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "app/view_host.h"
#include "app/host.h"

namespace tesmoro::host {

class GtkChildViews final : public ChildViews {
 public:
  // Adds the container to `overlay`, whose main child is the main view. Navigations are reported to `host`
  // as "browser:navigated". Window thread.
  GtkChildViews(GtkOverlay* overlay, Host& host);
  ~GtkChildViews() override;
  GtkChildViews(const GtkChildViews&) = delete;
  GtkChildViews& operator=(const GtkChildViews&) = delete;

  bool exists(const std::string& label) override;
  bool place(const std::string& label, ViewRect rect) override;
  std::expected<void, std::string> create(const std::string& label, const std::string& url, ViewRect rect) override;
  void set_bounds(const std::string& label, ViewRect rect) override;
  std::expected<void, std::string> navigate(const std::string& label, const std::string& url) override;
  void run_script(const std::string& label, const std::string& script) override;
  void show(const std::string& label, bool visible) override;
  void close(const std::string& label) override;

  // For the desktop smoke test; window thread.
  WebKitWebView* view(const std::string& label) const;
  GtkWidget* container() const { return fixed_; }

 private:
  WebKitWebView* find(const std::string& label) const;
  void move(WebKitWebView* view, ViewRect rect);
  WebKitWebView* build(const std::string& label);
  static void on_uri(WebKitWebView* view, GParamSpec*, gpointer self);

  Host& host_;
  GtkWidget* fixed_;
  std::map<std::string, WebKitWebView*> views_;  // window thread only
};

}  // namespace tesmoro::host
