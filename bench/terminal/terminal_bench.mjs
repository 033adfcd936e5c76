// Terminal benchmarks through the real interface in Chromium, over the end-to-end relay to tesmoro-headless
// and the local pseudo-terminal. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/terminal/terminal_bench.mjs [runs] [keys]
//
// 1. From a click on the Localhost tile to the first prompt painted (target: 1 s).
// 2. An idle keystroke to its echo painted: key-down to the render frame that puts the echo on the screen
//    (target: p95 within one frame + 10 ms). The relay's WebSocket hop is included; the product's bridge has
//    none, so these figures are an upper bound for it.

import { openApp, waitFor } from "../../tests/e2e/support/app.mjs";

const RUNS = Number(process.argv[2] ?? 10);
const KEYS = Number(process.argv[3] ?? 200);
const FRAME_MS = 1000 / 60;
const PROMPT_TARGET_MS = 1000;
const ECHO_TARGET_MS = FRAME_MS + 10;

const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function line(name, values, target) {
  const p50 = percentile(values, 50);
  const p95 = percentile(values, 95);
  console.log(
    `${name}: n=${values.length} p50=${p50.toFixed(1)} ms p95=${p95.toFixed(1)} ms max=${Math.max(...values).toFixed(1)} ms` +
      ` target=${target.toFixed(1)} ms p95/target=${(p95 / target).toFixed(2)}`,
  );
}

// In the page: time from the pointer press on a tile to the first frame that shows a prompt row.
function armPromptTimer(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        let t0 = 0;
        const onDown = () => {
          t0 = performance.now();
          const check = () => {
            const rows = document.querySelector(".terminal-panel-host .xterm-rows");
            const text = rows ? [...rows.children].map((r) => (r.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()) : [];
            if (text.some((r) => /[$#]$/.test(r))) requestAnimationFrame(() => resolve(performance.now() - t0));
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        };
        window.addEventListener("pointerdown", onDown, { capture: true, once: true });
        window.__benchArmed = true;
      }),
  );
}

async function benchPrompt(app) {
  const { page } = app;
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await page.getByRole("button", { name: "Connect to Localhost" }).waitFor();
    const timing = armPromptTimer(page);
    await waitFor("the armed timer", () => page.evaluate(() => window.__benchArmed === true));
    await page.evaluate(() => (window.__benchArmed = false));
    await page.getByRole("button", { name: "Connect to Localhost" }).click();
    times.push(await timing);
    await page.getByRole("button", { name: /Close (tab|pane)/ }).click();
  }
  return times;
}

async function benchEcho(app) {
  const { page } = app;
  await page.getByRole("button", { name: "Connect to Localhost" }).click();
  await waitFor("a prompt", () =>
    page.evaluate(() => /[$#]\s*$/.test(document.querySelector(".terminal-panel-host .xterm-rows")?.textContent?.replace(/\u00a0/g, " ") ?? "")),
  );
  await page.evaluate(() => {
    const rows = document.querySelector(".terminal-panel-host .xterm-rows");
    const count = () => (rows.textContent.match(/x/g) ?? []).length;
    window.__echo = [];
    let pending = null;
    window.addEventListener(
      "keydown",
      (e) => {
        if (e.key === "x") pending = { t0: performance.now(), seen: count() };
      },
      true,
    );
    new MutationObserver(() => {
      if (!pending || count() <= pending.seen) return;
      // xterm.js updates its rows inside its render frame, which the browser paints right after.
      window.__echo.push(performance.now() - pending.t0);
      pending = null;
    }).observe(rows, { subtree: true, childList: true, characterData: true });
  });
  for (let i = 0; i < KEYS; i++) {
    // A new line now and then keeps the echo on a row of its own size.
    if (i % 60 === 59) {
      await page.keyboard.press("Control+u");
      await page.keyboard.press("Enter");
      await waitFor("the cleared line", () =>
        page.evaluate(() => !/x/.test(document.querySelector(".terminal-panel-host .xterm-rows").textContent)),
      );
    }
    await page.keyboard.press("x");
    await waitFor("the echo", () => page.evaluate((n) => window.__echo.length >= n, i + 1));
    await new Promise((r) => setTimeout(r, 30)); // pacing: each keystroke arrives at an idle terminal
  }
  return page.evaluate(() => window.__echo);
}

try {
  const app = await openApp(t, { context: { viewport: { width: 1100, height: 700 } } });
  line("tile to prompt", await benchPrompt(app), PROMPT_TARGET_MS);
  line("idle keystroke to painted echo", await benchEcho(app), ECHO_TARGET_MS);
} finally {
  for (const fn of afterHooks.reverse()) await fn();
}
