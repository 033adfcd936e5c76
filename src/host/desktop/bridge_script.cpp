/*
 * Builds the JavaScript that links the page to the host. The source is one function cut in two
 * inside the token's string literal, and bridge_user_script joins head, token and tail. The page's
 * calls go out as JSON carrying the token, and each answer comes back through deliver as a reply
 * with the call's id. Batches that arrive before the page registers its receiver wait in a list.
 */
#include "host/desktop/bridge_script.h"

namespace tesmoro::host {

// Runs at document start in the top frame of pages under app://localhost/ only. Frames get no copy, and a
// cross-origin frame cannot read the top frame's variables, so only the embedded interface can present the
// token. The page reaches the handler solely through the frozen transport defined here.
static constexpr std::string_view kScriptHead = R"JS((() => {
  "use strict";
  if (window.top !== window || location.protocol !== "app:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tesmoro;
  if (!handler) return;
  const token = ")JS";

// Begins with the quote that closes the token literal. A rejected call or a reply that is not JSON
// still produces a reply with err, so the caller is not left waiting. splice(0) empties the early
// list as it hands it over, so no batch is delivered twice. A relative link resolves to an app:
// address, which is not among the opener's schemes, and keeps its normal behaviour.
static constexpr std::string_view kScriptTail = R"JS(";
  const postMessage = handler.postMessage.bind(handler);
  const post = (cmd, payload) => postMessage(JSON.stringify({ token, cmd, payload }));
  let receiver = null;
  const early = [];
  const deliver = (batch) => {
    if (receiver) receiver(batch);
    else early.push(...batch);
  };
  const transport = Object.freeze({
    send(call) {
      post(call.cmd, call.payload).then(
        (envelope) => {
          let body;
          try {
            body = JSON.parse(envelope);
          } catch (e) {
            body = { err: "The host sent a reply that is not JSON" };
          }
          deliver([Object.assign({ t: "reply", id: call.id }, body)]);
        },
        (error) => deliver([{ t: "reply", id: call.id, err: String((error && error.message) || error) }]),
      );
    },
    acknowledge(ch, units) {
      postMessage(JSON.stringify({ token, ack: { ch, units } })).catch(() => {});
    },
    onDeliveries(fn) {
      receiver = fn;
      if (early.length) fn(early.splice(0));
    },
  });
  Object.defineProperty(window, "__TESMORO_GTK__", { value: Object.freeze({ transport, deliver }) });

  // Links meant for a new window, or clicked with Ctrl or Shift, open in the system's handler.
  const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((el) => el && el.tagName === "A");
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch (e) {
      return;
    }
    if (!OPENER_SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    post("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

// The token goes in unescaped, so it must hold no quote, backslash or line break; hex digits meet
// that.
std::string bridge_user_script(std::string_view token) {
  std::string script;
  script.reserve(kScriptHead.size() + token.size() + kScriptTail.size());
  script += kScriptHead;
  script += token;
  script += kScriptTail;
  return script;
}

}  // namespace tesmoro::host
