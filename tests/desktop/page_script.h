#pragma once
// Calls into the page of a WebKit view, for the desktop drivers (the smoke test, the terminal benchmark).

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tesmoro::desktop {

// Runs an async JS function body in the view's top frame. Its answer, a JSON text, goes to `next` parsed; a
// script that throws or answers something that is not JSON goes to `failed` with the reason.
inline void call_page_function(WebKitWebView* view, const std::string& body, std::function<void(nlohmann::json)> next,
                               void (*failed)(const std::string&)) {
  struct Pending {
    std::function<void(nlohmann::json)> next;
    void (*failed)(const std::string&);
  };
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) return pending->failed(std::string("script failed: ") + (error ? error->message : "?"));
        char* text = jsc_value_to_string(value);
        nlohmann::json parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        if (parsed.is_discarded()) return pending->failed("script answered something that is not JSON");
        pending->next(std::move(parsed));
      },
      new Pending{std::move(next), failed});
}

}  // namespace tesmoro::desktop
