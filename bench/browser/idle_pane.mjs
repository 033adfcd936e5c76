// An idle native-mode browser pane through the real interface in Chromium (a Windows user agent puts the pane
// in native mode), over the end-to-end relay to tesmoro-headless. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/browser/idle_pane.mjs [seconds]
//
// Once the pane has placed its child view, it sends no command while nothing moves (target: none in 5 s),
// although its bounds loop looks every 500 ms.

import { openApp } from "../../tests/e2e/support/app.mjs";

const SECONDS = Number(process.argv[2] ?? 5);
const WINDOWS_UA =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

try {
  const app = await openApp(t, {
    storage: { "tesmoro.v2.browserDefaultUrl": "about:blank" },
    context: { userAgent: WINDOWS_UA },
  });
  await app.page.getByRole("button", { name: "Open browser" }).click();
  await app.waitForCall("browser_show");
  // Settled: no command for a whole tick, then the idle window.
  await app.page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
  const mark = app.relay.calls.length;
  const started = performance.now();
  await app.page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), SECONDS * 1000);
  const elapsed = (performance.now() - started) / 1000;
  const sent = app.relay.calls.slice(mark).filter((c) => c.cmd.startsWith("browser_"));
  console.log(`idle native pane: ${sent.length} command(s) in ${elapsed.toFixed(1)} s (target: 0)`);
  for (const c of sent) console.log(`  ${c.cmd} ${JSON.stringify(c.payload)}`);
  process.exitCode = sent.length === 0 ? 0 : 1;
} finally {
  for (const fn of afterHooks.reverse()) await fn();
}
