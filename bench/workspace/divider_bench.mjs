// Divider drag benchmark through the real interface in Chromium, over the end-to-end relay to tesmoro-headless
// and two local pseudo-terminals side by side. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/workspace/divider_bench.mjs [drags] [steps]
//
// Each run drags the split's divider back and forth with a real pointer and reports, per terminal:
// - the most fits it ran within one animation frame (target: at most 1);
// - the size pushes it sent against the grid changes it went through (target: no push without a change;
//   forced settles after the drag are counted apart).

import { openApp, waitFor } from "../../tests/e2e/support/app.mjs";

const DRAGS = Number(process.argv[2] ?? 6);
const STEPS = Number(process.argv[3] ?? 60);

const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

// In the page: every fit log line with its time, and every animation frame's start.
function recordFitsAndFrames() {
  window.__bench = { fits: [], frames: [] };
  const debug = console.debug.bind(console);
  console.debug = (line, data) => {
    if (typeof line === "string" && line.startsWith("[terminal] fit")) window.__bench.fits.push({ at: performance.now(), data });
    debug(line, data);
  };
  const frame = (ts) => {
    window.__bench.frames.push(ts);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function openSplit() {
  const app = await openApp(t, {
    storage: { "tesmoro.debug": "1" },
    initScript: [recordFitsAndFrames],
    context: { viewport: { width: 1280, height: 800 } },
  });
  const { page } = app;
  for (let i = 0; i < 2; i++) {
    if (i > 0) await page.locator(".workspace-tab--home").click();
    await page.getByRole("button", { name: "Open terminal" }).click();
    await waitFor(`shell ${i + 1}`, () => app.callsOf("ssh_shell").length > i);
  }
  const [a, b] = await page.locator("[data-tab-pane-id]").evaluateAll((els) => els.slice(1).map((e) => e.dataset.tabPaneId));
  await page.locator(`[data-tab-pane-id="${a}"]`).click();
  const tab = await page.locator(`[data-tab-pane-id="${b}"]`).boundingBox();
  const body = await page.locator(`.pane-chrome[data-pane-id="${a}"] .pane-chrome__body`).boundingBox();
  await page.mouse.move(tab.x + tab.width / 2, tab.y + tab.height / 2);
  await page.mouse.down();
  await page.mouse.move(tab.x + 20, tab.y + 20, { steps: 3 });
  await page.mouse.move(body.x + body.width * 0.9, body.y + body.height / 2, { steps: 10 });
  await page.mouse.up();
  await page.locator(".workspace-split__resize-handle--v").waitFor();
  return app;
}

function frameIndex(frames, at) {
  let lo = 0;
  let hi = frames.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (frames[mid] <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

async function main() {
  const app = await openSplit();
  const { page } = app;
  const sessions = app.callsOf("ssh_shell").map((c) => c.payload.args.sessionId);
  // Let the start settle before measuring.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1200)));
  const fitFrom = await page.evaluate(() => window.__bench.fits.length);
  const resizeFrom = app.callsOf("ssh_resize").length;
  const handle = await page.locator(".workspace-split__resize-handle--v").boundingBox();
  const x0 = handle.x + handle.width / 2;
  const y = handle.y + handle.height / 2;
  const t0 = Date.now();
  await page.mouse.move(x0, y);
  await page.mouse.down();
  for (let i = 0; i < DRAGS; i++) await page.mouse.move(x0 + (i % 2 === 0 ? -320 : 320), y, { steps: STEPS });
  await page.mouse.move(x0, y, { steps: STEPS });
  await page.mouse.up();
  const dragMs = Date.now() - t0;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1500)));

  const { fits, frames } = await page.evaluate(() => window.__bench);
  const during = fits.slice(fitFrom);
  const resizes = app.callsOf("ssh_resize").slice(resizeFrom).map((c) => c.payload.args);
  console.log(`divider drag: ${DRAGS + 1} sweeps x ${STEPS} steps in ${dragMs} ms`);
  for (const [i, sessionId] of sessions.entries()) {
    const mine = during.filter((f) => f.data?.sessionId === sessionId);
    const perFrame = new Map();
    for (const f of mine) perFrame.set(frameIndex(frames, f.at), (perFrame.get(frameIndex(frames, f.at)) ?? 0) + 1);
    const maxPerFrame = Math.max(0, ...perFrame.values());
    const forced = mine.filter((f) => f.data?.forceSync).length;
    let changes = 0;
    let last = null;
    for (const f of mine) {
      const grid = `${f.data.cols}x${f.data.rows}`;
      if (grid !== last) changes++;
      last = grid;
    }
    const pushes = resizes.filter((r) => r.sessionId === sessionId);
    let repeats = 0;
    for (let k = 1; k < pushes.length; k++) if (pushes[k].cols === pushes[k - 1].cols && pushes[k].rows === pushes[k - 1].rows) repeats++;
    console.log(
      `terminal ${i + 1}: fits=${mine.length} (forced settles ${forced}) max fits/frame=${maxPerFrame} target=1 ratio=${maxPerFrame.toFixed(2)}` +
        ` | grid changes=${changes} size pushes=${pushes.length} repeating the last grid=${repeats}` +
        ` beyond the forced settles=${Math.max(0, repeats - forced)} target=0`,
    );
  }
}

try {
  await main();
} finally {
  for (const fn of afterHooks.reverse()) await fn();
  process.exit(0);
}
