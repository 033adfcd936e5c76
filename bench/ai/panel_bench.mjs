// AI panel benchmark, run on demand:
//   TESMORO_HEADLESS=build/bin/tesmoro-headless TESMORO_BIN_DIR=build/bin node bench/ai/panel_bench.mjs
// In Chromium through the relay: (1) the panel opened to an interactive composer with a cold token encoder,
// (2) keys typed in the composer while a 20,000-token answer streams into a 300-message conversation, key to
// painted frame at p95, (3) the first streamed chunk's runtime event to its painted frame.
// Targets: (1) within 150 ms, (2) within 50 ms, (3) within one frame + 10 ms.

import { readFile } from "node:fs/promises";

import { startProviderPeer } from "../../tests/peers/ai-provider/peer.mjs";
import { openApp } from "../../tests/e2e/support/app.mjs";

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn), name: "bench" };
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const peer = await startProviderPeer();
try {
  const messages = [];
  for (let i = 0; i < 150; i++) {
    messages.push({ id: `u${i}`, kind: "user", content: `question ${i} about the deployment` });
    messages.push({ id: `a${i}`, kind: "assistant", content: `Answer ${i}: the service **runs** on port ${8000 + i}.\n\n- one\n- two` });
  }
  const history = [{ id: "big", title: "big", titleLocked: true, createdAt: "2026-12-01T00:00:00.000Z", updatedAt: "2026-12-01T00:00:00.000Z", messages }];
  const app = await openApp(t, { storage: { "tesmoro.aiProviderEndpoints": JSON.stringify(peer.bases), "tesmoro.aiHistory.v1": JSON.stringify(history), "tesmoro.aiChatMode": "chat" } });
  const page = app.page;
  await page.evaluate(() => window.api.aiKeys.set("openai", "sk-bench"));

  // (1) Open to an interactive composer.
  await page.evaluate(await readFile(new URL("./open_probe.js", import.meta.url), "utf8"));
  await page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
  const openMs = await page.evaluate(() => window.__open);

  // Open the 300-message conversation.
  await page.getByRole("button", { name: "History" }).click();
  await page.getByRole("dialog", { name: "Conversation history" }).getByText("big", { exact: true }).click();
  await page.locator(".ai-msg").nth(250).waitFor();

  // (3) and (2): a 20,000-token answer in 1,000 chunks, 10 ms apart.
  const chunk = "word ".repeat(20);
  peer.script({ events: [...Array.from({ length: 1000 }, () => [{ choices: [{ index: 0, delta: { content: chunk } }] }, { delayMs: 10 }]).flat(),
    { choices: [{ index: 0, delta: {}, finish_reason: "stop" }] }, "[DONE]"] });
  peer.script(...Array.from({ length: 5 }, () => ({ status: 200, body: JSON.stringify({ choices: [{ message: { content: "Title" } }] }) })));
  await page.evaluate(await readFile(new URL("./stream_probes.js", import.meta.url), "utf8"));
  const box = page.getByRole("textbox", { name: "Message" });
  await box.click();
  await page.keyboard.type("go");
  await page.keyboard.press("Enter");
  const firstMs = await page.evaluate(() => window.__first);
  for (let i = 0; i < 60; i++) await page.keyboard.type("k");
  const keys = await page.evaluate(() => window.__keys);
  const frame = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame((a) => requestAnimationFrame((b) => resolve(b - a)))));

  console.log(`open panel to interactive composer (cold encoder): ${openMs.toFixed(1)} ms (target 150)`);
  console.log(`key to paint while streaming into 300 messages: p95 ${pct(keys, 0.95).toFixed(1)} ms over ${keys.length} keys (target 50)`);
  console.log(`first chunk event to paint: ${firstMs.toFixed(1)} ms (target one frame ${frame.toFixed(1)} ms + 10)`);
} finally {
  for (const fn of cleanups.reverse()) await fn().catch?.(() => {});
  await peer.close();
}

process.exit(0);
