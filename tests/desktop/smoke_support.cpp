#include "tests/desktop/smoke_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace smoke {

static int g_failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "desktop smoke FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void expect(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

int failures() { return g_failures; }

void run_js(WebKitWebView* view, const std::string& body, std::function<void(nlohmann::json)> next) {
  auto* cb = new std::function<void(nlohmann::json)>(std::move(next));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(nlohmann::json)>> next(static_cast<std::function<void(nlohmann::json)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), result, &error);
        if (!value) fail(std::string("script failed: ") + (error ? error->message : "?"));
        char* text = jsc_value_to_string(value);
        nlohmann::json parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        if (parsed.is_discarded()) fail("script answered something that is not JSON");
        (*next)(parsed);
      },
      cb);
}

}  // namespace smoke
