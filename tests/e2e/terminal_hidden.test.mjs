// A terminal in a background tab, in Chromium over the relay against the real local pseudo-terminal: while
// its shell prints, it draws nothing (its rows stay as they were when the tab was left), the output still
// reaches it whole, and bringing the tab back shows the latest screen.

import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { openApp, waitFor } from "./support/app.mjs";
import { openTerminalTab, tabRows } from "./support/flood.mjs";

const PROMPT = /[$#]$/;

test("a background tab draws nothing while its shell prints, and shows the latest screen when brought back", async (t) => {
  const app = await openApp(t, { context: { viewport: { width: 1100, height: 700 } } });
  const { page } = app;
  const first = await openTerminalTab(app, 0, PROMPT);
  await page.evaluate((id) => {
    window.__printed = "";
    window.api.ssh.onData(id, (chunk) => void (window.__printed += chunk));
  }, first);
  // The output starts once the tab is in the background.
  await page.keyboard.type("sleep 2; seq -f 'line-%g' 1 20000; echo done-$((6*7))");
  await page.keyboard.press("Enter");
  await openTerminalTab(app, 1, PROMPT);
  const left = await tabRows(page, 0);
  await waitFor("the output in the page", () => page.evaluate(() => /done-42\r?\n/.test(window.__printed)), 30_000);
  // A few more frames in which a drawing terminal would have shown it.
  for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  assert.deepEqual(await tabRows(page, 0), left, "the hidden tab's rows as they were");

  const firstPane = await page.locator(".workspace-single-stack__pane .pane-chrome").first().getAttribute("data-pane-id");
  await page.locator(`[data-tab-pane-id="${firstPane}"]`).click();
  await waitFor("the latest screen", async () => {
    const rows = await tabRows(page, 0);
    return rows.includes("line-20000") && rows.includes("done-42");
  });
  await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? app.home, "terminal-brought-back.png") });
  assert.deepEqual(app.pageErrors, []);
});
