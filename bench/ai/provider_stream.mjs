// Provider stream benchmark, run on demand:
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/ai/provider_stream.mjs
// Side by side in one run against the same loopback peer: the time to the first streamed chunk seen by the
// page (Chromium → relay → headless host → libcurl) and by Node's own fetch; and the page's token estimate of
// a 50,000-character run without spaces. Targets: ratio within 3, estimate under 20 ms.

import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startProviderPeer, textAnswer } from "../../tests/peers/ai-provider/peer.mjs";
import { launchBrowser } from "../../tests/e2e/support/browser.mjs";
import { startRelay } from "../../tests/e2e/support/relay.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const interfaceDir = path.resolve(here, "../../interface");
const ROUNDS = 15;

function build(outDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(interfaceDir, "node_modules/.bin/vite"), ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], { cwd: interfaceDir, stdio: "inherit" });
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error("interface build failed"))));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The answer: a first chunk at once, the rest after a pause, so the end of the body never hides the first.
const answer = () => ({ events: [{ choices: [{ delta: { content: "first" } }] }, { delayMs: 300 }, ...textAnswer(["rest"]).events] });

async function nodeFirstChunk(url) {
  const t0 = performance.now();
  const res = await fetch(url, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ model: "gpt-4o", messages: [], stream: true }) });
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
    if (text.includes('"first"')) {
      const ms = performance.now() - t0;
      await reader.cancel();
      return ms;
    }
  }
  throw new Error("no first chunk");
}

const scratch = await mkdtemp(path.join(os.tmpdir(), "tesmoro-bench-ai-"));
const peer = await startProviderPeer();
const relay = await startRelay({ home: scratch, pagesDir: path.join(scratch, "dist") });
const browser = await launchBrowser();
try {
  await build(path.join(scratch, "dist"));
  const page = await (await browser.newContext()).newPage();
  await page.goto(relay.url);
  await page.locator(".window-controls").waitFor({ timeout: 30000 });
  await page.evaluate((bases) => localStorage.setItem("tesmoro.aiProviderEndpoints", JSON.stringify(bases)), peer.bases);

  const nodeTimes = [];
  const pageTimes = [];
  for (let round = 0; round < ROUNDS; round++) {
    peer.script(answer());
    nodeTimes.push(await nodeFirstChunk(peer.bases.openai + "/chat/completions"));
    peer.script(answer());
    pageTimes.push(
      await page.evaluate(async (base) => {
        const { streamOpenAICompatOnce } = await window.__TESMORO_TEST__.ai();
        const controller = new AbortController();
        const t0 = performance.now();
        let first = 0;
        await streamOpenAICompatOnce(base, "gpt-4o", "k", [{ role: "user", content: "q" }], [], [], () => {
          if (!first) first = performance.now() - t0;
        }, controller.signal);
        return first;
      }, peer.bases.openai),
    );
  }
  const estimateMs = await page.evaluate(async () => {
    const { estimateTokenCount, warmupTokenEncoder } = await window.__TESMORO_TEST__.ai();
    warmupTokenEncoder();
    const text = "x".repeat(50000);
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      estimateTokenCount(text + i);
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[2];
  });
  const nodeMs = median(nodeTimes);
  const pageMs = median(pageTimes);
  console.log(`first chunk, median of ${ROUNDS}: page through the host ${pageMs.toFixed(1)} ms, Node fetch ${nodeMs.toFixed(1)} ms, ratio ${(pageMs / nodeMs).toFixed(2)} (target ≤ 3)`);
  console.log(`token estimate of a 50,000-character run without spaces: ${estimateMs.toFixed(2)} ms (target < 20)`);
} finally {
  await browser.close();
  await relay.close();
  await peer.close();
  await rm(scratch, { recursive: true, force: true });
}
