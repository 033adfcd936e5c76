// The desktop window as a collaboration guest (run by run_collab.sh beside collab_host.mjs, which shares an SFTP
// pane from Chromium): the page's socket to the relay is up, the code typed in the panel joins, and the shared
// file downloaded from the guest's file panel lands whole in ~/Downloads; a second download of it takes a new
// name, and a blob link whose name climbs out of the folder is saved inside it.
//   TESMORO_COLLAB_SHARE='{"code", "name", "size", "sha256"}' tesmoro-desktop-smoke collab_guest SCREENSHOT.png

#include "tests/desktop/collab_phase.h"

#include <X11/keysym.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/desktop/smoke_support.h"
#include "tests/desktop/x_input.h"

using nlohmann::json;
using tesmoro::host::GtkHost;

namespace {

constexpr guint kDeadlineSeconds = 110;  // the whole phase, within the script's 120 s limit

GtkHost* g_host = nullptr;
std::string g_shot;
json g_share;  // what the host shares
using smoke::expect;
using smoke::fail;

void page_js(const std::string& body, std::function<void(json)> next) {
  smoke::run_js(g_host->main_view(), std::string(smoke::kPageSteps) + body, std::move(next));
}

void close_window() { smoke::close_through_page(g_host->main_view()); }

std::string sha256_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

// Calls `next` once `file` holds `size` bytes, looking again every 50 ms (the phase deadline ends a wait in vain).
void await_file(std::filesystem::path file, std::uintmax_t size, std::function<void()> next) {
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) == size && !ec) return next();
  auto* again = new std::function<void()>([file, size, next] { await_file(file, size, next); });
  g_timeout_add(50, [](gpointer p) -> gboolean {
    std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(p));
    (*run)();
    return G_SOURCE_REMOVE;
  }, again);
}

// Right-clicks the shared file's row and picks Download; `next` once `file` holds the shared size.
void download_to(const std::filesystem::path& file, std::function<void()> next) {
  page_js("const name = " + g_share["name"].dump() + ";" + R"JS(
    const row = () => [...document.querySelectorAll(".sftp-row")].find((r) => r.textContent.includes(name));
    await wait("the shared folder in the guest's file panel", row);
    return JSON.stringify(await steadyAt(row()));)JS",
          [file, next](json at) {
            smoke::x_click_at(*g_host, at, 3);
            page_js(R"JS(
              const item = () => [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "Download");
              await wait("the Download item", item);
              return JSON.stringify(await steadyAt(item()));)JS",
                    [file, next](json item) {
                      smoke::x_click_at(*g_host, item);
                      await_file(file, g_share["size"].get<std::uintmax_t>(), next);
                    });
          });
}

// A link the interface makes for its own blob under a name that climbs out of the folder: saved inside it.
void download_climbing_name(const std::filesystem::path& folder) {
  page_js(R"JS(
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(["kept inside\n"]));
    link.download = "../outside.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    return 'null';)JS",
          [folder](json) {
            await_file(folder / "outside.txt", 12, [folder] {
              expect(!std::filesystem::exists(folder.parent_path() / "outside.txt"),
                     "a name climbing out of the download folder is saved inside it");
              smoke::screenshot(*g_host, g_shot, close_window);
            });
          });
}

void download() {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "Downloads";
  const std::string name = g_share["name"].get<std::string>();
  const std::string again = name.substr(0, name.rfind('.')) + " (1)" + name.substr(name.rfind('.'));
  download_to(folder / name, [folder, name, again] {
    expect(sha256_of(folder / name) == g_share["sha256"], "the guest's download lands in ~/Downloads, byte for byte");
    download_to(folder / again, [folder, again] {
      expect(sha256_of(folder / again) == g_share["sha256"], "a second download of it keeps the first: " + again);
      download_climbing_name(folder);
    });
  });
}

void join() {
  smoke::x_focus(*g_host);
  page_js(R"JS(
    await wait("the frame", () => document.querySelector(".app-frame"));
    const toggle = () => document.querySelector('button[aria-label="Toggle collaboration"]');
    await wait("the collaboration toggle", toggle);
    return JSON.stringify(at(toggle()));)JS",
          [](json toggle) {
            smoke::x_click_at(*g_host, toggle);
            page_js(R"JS(
              const field = () => document.querySelector('input[aria-label="Session code"]');
              await wait("the code field", field);
              return JSON.stringify(await steadyAt(field()));)JS",
                    [](json field) {
                      smoke::x_click_at(*g_host, field);
                      page_js(R"JS(
                        await wait("the code field's focus", () => document.activeElement?.getAttribute("aria-label") === "Session code");
                        return 'null';)JS",
                              [](json) {
                                const std::string code = g_share["code"].get<std::string>();
                                smoke::x_text(code);
                                page_js("const code = " + json(code).dump() + ";" + R"JS(
                                  await wait("the typed code", () => document.activeElement.value === code);
                                  return 'null';)JS",
                                        [](json) {
                                          smoke::x_chord({XK_Return});
                                          download();
                                        });
                              });
                    });
          });
}

}  // namespace

void run_collab_phase(GtkHost& host, const std::string& screenshot) {
  g_host = &host;
  g_shot = screenshot;
  const char* share = std::getenv("TESMORO_COLLAB_SHARE");
  g_share = json::parse(share ? share : "", nullptr, false);
  if (!g_share.is_object()) fail("TESMORO_COLLAB_SHARE names no share");
  smoke::start_on_first_load(host.main_view(), kDeadlineSeconds, join);
}
