import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import WebSocket from "ws";

import { launchBrowser } from "./support/browser.mjs";
import { startRelay } from "./support/relay.mjs";

let home;
let relay;
let browser;

before(async () => {
  home = await mkdtemp(path.join(os.tmpdir(), "tesmoro-e2e-"));
  relay = await startRelay({ home });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (relay) {
    const status = await relay.close();
    assert.equal(status.code, 0, "the headless host exits 0 when its input ends");
  }
  if (home) await rm(home, { recursive: true, force: true });
});

test("a page in Chromium calls ping through the bridge", async () => {
  const page = await browser.newPage();
  await page.goto(relay.url);
  const answer = await page.evaluate(() => window.tesmoro.invoke("ping"));
  assert.equal(answer, "tesmoro-desk v1.1.2");
  const refused = await page.evaluate(() => window.tesmoro.invoke("Ping").then(() => "resolved", (e) => e));
  assert.equal(refused, "Command Ping not found");
  const [version, keys] = await page.evaluate(() =>
    Promise.all([window.tesmoro.invoke("util_app_version"), window.tesmoro.invoke("util_ssh_keys")]),
  );
  assert.equal(version, "1.1.2");
  assert.deepEqual(keys, []);
  await page.close();
});

test("the relay refuses a connection without this launch's token or from another origin", async () => {
  const wsUrl = relay.origin.replace("http", "ws") + "/bridge";
  const tryConnect = (url, origin) =>
    new Promise((resolve) => {
      const ws = new WebSocket(url, { origin });
      ws.on("open", () => {
        ws.close();
        resolve("open");
      });
      ws.on("error", () => resolve("refused"));
      ws.on("unexpected-response", () => resolve("refused"));
    });
  assert.equal(await tryConnect(`${wsUrl}?token=wrong`, relay.origin), "refused");
  assert.equal(await tryConnect(`${wsUrl}?token=${relay.token}`, "http://evil.example"), "refused");
});
