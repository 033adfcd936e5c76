// The AI panel in the real window, on the provider peer (tests/desktop/ai_peer.mjs, strict), driven with the X
// server's pointer and keys.
//   ai_notify: an agent task finished with notifyOnComplete off shows no notification; with it on, the window's
//     notification handler is called once with "Tesmoro Agent" / "Task completed.", the interface being allowed
//     the permission. A notification the page shows afterwards marks the end of what the tasks could have shown.
//   ai_history_first, then ai_history_second on the same HOME: three conversations with their titles; after the
//     restart the panel opens on a new empty conversation and History lists the three, newest first.
//   ai_bench (by hand, not a test): the panel's three timings in the window, printed.

#include "tests/desktop/ai_phase.h"

#include <X11/keysym.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/desktop/smoke_support.h"
#include "tests/desktop/x_input.h"

using nlohmann::json;
using tesmoro::host::GtkHost;

namespace {

constexpr guint kDeadlineSeconds = 110;  // the whole phase, within the script's 120 s limit
constexpr const char* kAgentLine = "notification \"Tesmoro Agent\": Task completed.";
constexpr const char* kMarkLine = "notification \"smoke mark\": after the tasks";

GtkHost* g_host = nullptr;
std::string g_phase, g_shot;
GSubprocess* g_peer = nullptr;  // ends when its standard input closes, with this process at the latest
std::vector<std::string> g_notifications;  // the window's notification lines, in order
std::function<void()> g_on_notification;   // runs after each of them
using smoke::expect;
using smoke::fail;

void page_js(const std::string& body, std::function<void(json)> next) { smoke::run_js(g_host->main_view(), body, std::move(next)); }

// What the AI phase's scripts read, after smoke::kPageSteps.
constexpr const char* kAiPage = R"JS(
  const history = () => JSON.parse(localStorage.getItem("tesmoro.aiHistory.v1") ?? "[]");
  const composer = () => document.querySelector('textarea[aria-label="Message"]');
)JS";
const std::string kPageHelpers = std::string(smoke::kPageSteps) + kAiPage;

void close_window() { smoke::close_through_page(g_host->main_view()); }

void on_host_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  std::fprintf(stderr, "     host: %s\n", message);
  g_notifications.emplace_back(message);
  if (g_on_notification) g_on_notification();
}

// Calls `next` once the window has logged `count` notifications (the phase deadline fails a wait that never ends).
void await_notifications(std::size_t count, std::function<void()> next) {
  if (g_notifications.size() >= count) {
    g_on_notification = nullptr;
    return next();
  }
  g_on_notification = [count, next] { await_notifications(count, next); };
}

// Starts the peer (with `stream`, its long answer); `next` gets its providers' bases.
void start_peer(bool stream, std::function<void(json)> next) {
  GError* error = nullptr;
  g_peer = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                            &error, TESMORO_NODE, TESMORO_SOURCE_DIR "/tests/desktop/ai_peer.mjs", stream ? "stream" : nullptr,
                            nullptr);
  if (!g_peer) fail(std::string("the provider peer: ") + error->message);
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(g_peer));
  g_data_input_stream_read_line_async(
      out, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* stream, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(json)>> next(static_cast<std::function<void(json)>*>(data));
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, nullptr, nullptr);
        json bases = json::parse(line ? line : "", nullptr, false);
        g_free(line);
        g_object_unref(stream);
        if (!bases.is_object()) fail("the provider peer gave no bases");
        (*next)(bases);
      },
      new std::function<void(json)>(std::move(next)));
}

// The AI settings on the peer with an OpenAI key, and `storage` written; `next` gets the AI toggle's centre.
void prepare_page(const json& bases, const json& storage, std::function<void(json)> next) {
  page_js(std::string(kPageHelpers) + "const bases = " + bases.dump() + ", storage = " + storage.dump() + ";" + R"JS(
    await wait("the frame", () => window.__TESMORO_INTERNALS__ && document.querySelector(".app-frame"));
    localStorage.setItem("tesmoro.aiProviderEndpoints", JSON.stringify(bases));
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    await window.api.aiKeys.set("openai", "sk-desktop");
    const toggle = () => document.querySelector('button[aria-label="Toggle AI Chat"]');
    await wait("the AI toggle", toggle);
    return JSON.stringify(at(toggle()));)JS",
          std::move(next));
}

// Opens the panel with its toggle at `toggle`; `next` once the panel shows.
void open_panel(const json& toggle, std::function<void()> next) {
  smoke::x_click_at(*g_host, toggle);
  page_js(std::string(kPageHelpers) + R"JS(
    await wait("the AI panel", () => document.querySelector(".app-ai-shell.is-open .ai-panel"));
    return 'null';)JS",
          [next](json) { next(); });
}

// Clicks the composer, types `text` and presses Enter; `next` once the answer to it has streamed to its end and
// is stored, with `title` (the peer's, given to a new conversation) when one is named.
void send_prompt(const std::string& text, const std::string& title, std::function<void()> next) {
  page_js(std::string(kPageHelpers) + R"JS(
    await wait("the composer", composer);
    return JSON.stringify(await steadyAt(composer()));)JS",
          [text, title, next](json box) {
            smoke::x_click_at(*g_host, box);
            page_js(std::string(kPageHelpers) + R"JS(
              await wait("the composer's focus", () => document.activeElement === composer());
              return 'null';)JS",
                    [text, title, next](json) {
                      smoke::x_text(text);
                      page_js(std::string(kPageHelpers) + "const text = " + json(text).dump() + ";" + R"JS(
                        await wait("the typed prompt", () => composer().value === text);
                        return 'null';)JS",
                              [text, title, next](json) {
                                std::fprintf(stderr, "     sending \"%s\"\n", text.c_str());
                                smoke::x_chord({XK_Return});
                                page_js(std::string(kPageHelpers) + "const answer = " + json("Answer to " + text).dump() +
                                            ", title = " + json(title).dump() + ";" + R"JS(
                                  const replies = () => [...document.querySelectorAll(".ai-msg--assistant")].map((m) => m.textContent);
                                  await wait(answer, () => replies().some((r) => r.includes(answer)) && !document.querySelector(".ai-msg.is-streaming"));
                                  await wait("the end of the send", () => composer().placeholder.startsWith("@ for context"));
                                  const stored = (c) => c.messages.some((m) => m.kind === "assistant" && m.content.includes(answer));
                                  await wait("the stored answer " + title, () => history().some((c) => stored(c) && (!title || c.title === title)));
                                  return 'null';)JS",
                                        [next](json) { next(); });
                              });
                    });
          });
}

// ---- ai_notify ----

void notify_finish() {
  page_js(std::string(kPageHelpers) + R"JS(
    new Notification("smoke mark", { body: "after the tasks" });
    await paint();
    return JSON.stringify({ permission: Notification.permission });)JS",
          [](json r) {
            expect(r["permission"] == "granted", "the interface holds the notification permission: " + r.dump());
            await_notifications(2, [] {
              expect(g_notifications == std::vector<std::string>{kAgentLine, kMarkLine},
                     "the agent's notification came once, and none while the setting was off: " + json(g_notifications).dump());
              smoke::screenshot(*g_host, g_shot, close_window);
            });
          });
}

void run_notify(const json& bases) {
  const json storage = {{"tesmoro.aiChatMode", "agent"}, {"tesmoro.v2.agentSettings", json({{"notifyOnComplete", false}}).dump()}};
  prepare_page(bases, storage, [](json toggle) {
    open_panel(toggle, [] {
      send_prompt("first task", "", [] {
        expect(g_notifications.empty(), "a task finished with notifyOnComplete off shows no notification");
        // Read afresh by the next send.
        page_js(R"JS(localStorage.setItem("tesmoro.v2.agentSettings", JSON.stringify({ notifyOnComplete: true })); return 'null';)JS",
                [](json) {
                  send_prompt("second task", "", [] {
                    await_notifications(1, [] {
                      expect(g_notifications.front() == kAgentLine, "the finished task's notification: " + g_notifications.front());
                      notify_finish();
                    });
                  });
                });
      });
    });
  });
}

// ---- ai_history_first / ai_history_second ----

void send_conversations(std::vector<std::string> words) {
  if (words.empty()) return close_window();
  const std::string word = words.front();
  words.erase(words.begin());
  const auto send = [word, words] { send_prompt(word + " question", "Title " + word, [words] { send_conversations(words); }); };
  page_js(std::string(kPageHelpers) + R"JS(
    return JSON.stringify(history().length ? await steadyAt(document.querySelector('button[aria-label="New conversation"]')) : null);)JS",
          [send](json fresh) {
            if (fresh.is_null()) return send();
            smoke::x_click_at(*g_host, fresh);
            page_js(std::string(kPageHelpers) + R"JS(
              await wait("a new conversation", () => !document.querySelector(".ai-msg"));
              return 'null';)JS",
                    [send](json) { send(); });
          });
}

void check_history_after_restart(const json& toggle) {
  open_panel(toggle, [] {
    page_js(std::string(kPageHelpers) + R"JS(
      await paint();
      return JSON.stringify({ title: document.querySelector(".ai-panel__title").textContent,
                              messages: document.querySelectorAll(".ai-msg").length,
                              history: await steadyAt(document.querySelector('button[aria-label="History"]')) });)JS",
            [](json r) {
              expect(r["title"] == "New chat" && r["messages"] == 0,
                     "after the restart the panel opens on a new empty conversation: " + r["title"].dump());
              smoke::x_click_at(*g_host, r["history"]);
              page_js(std::string(kPageHelpers) + R"JS(
                const dialog = () => document.querySelector('[role="dialog"][aria-label="Conversation history"]');
                await wait("the history", dialog);
                await paint();
                return JSON.stringify({ count: dialog().querySelector(".ai-history-modal__count").textContent,
                                        titles: [...dialog().querySelectorAll(".ai-history-row__title")].map((t) => t.textContent) });)JS",
                      [](json h) {
                        expect(h["count"] == "3 of 3 conversations" &&
                                   h["titles"] == json::array({"Title gamma", "Title beta", "Title alpha"}),
                               "History lists the three conversations with their titles: " + h.dump());
                        smoke::screenshot(*g_host, g_shot, close_window);
                      });
            });
  });
}

// ---- ai_bench: the panel's three timings in the window, a benchmark run by hand ----
//
// (1) the panel opened to an interactive composer with a cold token encoder, (2) keys typed in the composer
// while a 20,000-token answer streams into a 300-message conversation, key to painted frame at p95, (3) the
// first streamed chunk's runtime event to its painted frame. Targets: 150 ms, 50 ms, one frame + 10 ms.

std::string read_text(const char* path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) fail(std::string("cannot read ") + path);
  std::string out = text;
  g_free(text);
  return out;
}

struct BenchFigures {
  double open_ms = 0, first_ms = 0;
};
BenchFigures g_bench;

void bench_report() {
  page_js(std::string(kPageHelpers) + R"JS(
    const keys = [...window.__keys].sort((a, b) => a - b);
    const frame = await new Promise((r) => requestAnimationFrame((a) => requestAnimationFrame((b) => r(b - a))));
    return JSON.stringify({ p95: keys[Math.min(keys.length - 1, Math.floor(keys.length * 0.95))], n: keys.length, frame });)JS",
          [](json r) {
            std::fprintf(stderr, "open panel to interactive composer (cold encoder): %.1f ms (target 150)\n", g_bench.open_ms);
            std::fprintf(stderr, "key to paint while streaming into 300 messages: p95 %.1f ms over %d keys (target 50)\n",
                         r["p95"].get<double>(), r["n"].get<int>());
            std::fprintf(stderr, "first chunk event to paint: %.1f ms (target one frame %.1f ms + 10)\n", g_bench.first_ms,
                         r["frame"].get<double>());
            close_window();
          });
}

// One key at a time, each once the page has painted the one before, as a person types.
void bench_keys(int left) {
  if (left == 0) return bench_report();
  smoke::x_text("k");
  page_js(std::string(kPageHelpers) + "const want = " + std::to_string(60 - left + 1) + ";" + R"JS(
    await wait("the key's paint", () => window.__keys.length >= want);
    return 'null';)JS",
          [left](json) { bench_keys(left - 1); });
}

void bench_stream() {
  page_js(std::string(kPageHelpers) + read_text(TESMORO_SOURCE_DIR "/bench/ai/stream_probes.js") + R"JS(
    return JSON.stringify(await steadyAt(composer()));)JS",
          [](json box) {
            smoke::x_click_at(*g_host, box);
            page_js(std::string(kPageHelpers) + R"JS(
              await wait("the composer's focus", () => document.activeElement === composer());
              return 'null';)JS",
                    [](json) {
                      smoke::x_text("go");
                      smoke::x_chord({XK_Return});
                      // Only the keys typed while the answer streams are counted.
                      page_js("const first = await window.__first; window.__keys = []; return JSON.stringify(first);", [](json first) {
                        g_bench.first_ms = first.get<double>();
                        bench_keys(60);
                      });
                    });
          });
}

void bench_open_big_conversation() {
  page_js(std::string(kPageHelpers) + R"JS(
    return JSON.stringify(await steadyAt(document.querySelector('button[aria-label="History"]')));)JS",
          [](json history) {
            smoke::x_click_at(*g_host, history);
            page_js(std::string(kPageHelpers) + R"JS(
              const row = () => [...document.querySelectorAll(".ai-history-row__title")].find((t) => t.textContent === "big");
              await wait("the big conversation's row", row);
              return JSON.stringify(await steadyAt(row()));)JS",
                    [](json row) {
                      smoke::x_click_at(*g_host, row);
                      page_js(std::string(kPageHelpers) + R"JS(
                        await wait("the 300 messages", () => document.querySelectorAll(".ai-msg").length >= 300);
                        return 'null';)JS",
                              [](json) { bench_stream(); });
                    });
          });
}

void run_bench(const json& bases) {
  prepare_page(bases, {{"tesmoro.aiChatMode", "chat"}}, [](json toggle) {
    page_js(std::string(kPageHelpers) + R"JS(
      const messages = [];
      for (let i = 0; i < 150; i++) {
        messages.push({ id: `u${i}`, kind: "user", content: `question ${i} about the deployment` });
        messages.push({ id: `a${i}`, kind: "assistant", content: `Answer ${i}: the service **runs** on port ${8000 + i}.\n\n- one\n- two` });
      }
      localStorage.setItem("tesmoro.aiHistory.v1", JSON.stringify([{ id: "big", title: "big", titleLocked: true,
        createdAt: "2026-12-01T00:00:00.000Z", updatedAt: "2026-12-01T00:00:00.000Z", messages }]));
    )JS" + read_text(TESMORO_SOURCE_DIR "/bench/ai/open_probe.js") + R"JS(
      return 'null';)JS",
            [toggle](json) {
              smoke::x_click_at(*g_host, toggle);
              page_js("return JSON.stringify(await window.__open);", [](json open) {
                g_bench.open_ms = open.get<double>();
                bench_open_big_conversation();
              });
            });
  });
}

void start_phase() {
  smoke::x_focus(*g_host);
  if (g_phase == "ai_history_second") {
    return page_js(std::string(kPageHelpers) + R"JS(
      await wait("the AI toggle", () => document.querySelector('button[aria-label="Toggle AI Chat"]'));
      return JSON.stringify(at(document.querySelector('button[aria-label="Toggle AI Chat"]')));)JS",
                   check_history_after_restart);
  }
  start_peer(g_phase == "ai_bench", [](json bases) {
    if (g_phase == "ai_notify") return run_notify(bases);
    if (g_phase == "ai_bench") return run_bench(bases);
    prepare_page(bases, json::object(), [](json toggle) {
      open_panel(toggle, [] { send_conversations({"alpha", "beta", "gamma"}); });
    });
  });
}

}  // namespace

bool is_ai_phase(const std::string& phase) {
  return phase == "ai_notify" || phase == "ai_history_first" || phase == "ai_history_second" || phase == "ai_bench";
}

void run_ai_phase(GtkHost& host, const std::string& phase, const std::string& screenshot) {
  g_host = &host;
  g_phase = phase;
  g_shot = screenshot;
  g_log_set_handler(tesmoro::host::kHostLogDomain, G_LOG_LEVEL_MESSAGE, on_host_log, nullptr);
  smoke::start_on_first_load(host.main_view(), kDeadlineSeconds, start_phase);
}
