// File panel benchmarks through the real interface in Chromium, over the end-to-end relay to
// tesmoro-headless, on a Localhost pane. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/sftp/panel_bench.mjs [entries] [cycles]
//
// 1. A folder of 10,000 entries: from the listing reply reaching the page to the frame that shows its rows
//    (target: 1 s).
// 2. Opening and closing the panel 100 times (switching the pane to SFTP and back): the progress listeners
//    left on the gateway afterwards (target: one per live panel).

import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";

import { HOSTS_FILE, openApp, tempDir, waitFor } from "../../tests/e2e/support/app.mjs";

const ENTRIES = Number(process.argv[2] ?? 10_000);
const CYCLES = Number(process.argv[3] ?? 100);
const PAINT_TARGET_MS = 1000;
const RUNS = 5;

const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "bench", authType: "local" };

// Records when each listing reply reaches the page, and counts the live progress listeners.
const instrument = [
  () => {
    window.__replies = [];
    window.__progressListeners = 0;
    const wrap = () => {
      const sftp = window.api?.sftp;
      if (!sftp || sftp.__wrapped) return false;
      const list = sftp.list;
      sftp.list = async (...args) => {
        const reply = await list(...args);
        window.__replies.push({ path: args[1], at: performance.now() });
        return reply;
      };
      const onProgress = sftp.onProgress;
      sftp.onProgress = (cb) => {
        window.__progressListeners += 1;
        const stop = onProgress(cb);
        let stopped = false;
        return () => {
          if (!stopped) window.__progressListeners -= 1;
          stopped = true;
          stop();
        };
      };
      sftp.__wrapped = true;
      return true;
    };
    const again = () => {
      if (!wrap()) setTimeout(again, 5);
    };
    again();
  },
  undefined,
];

async function main() {
  const home = await tempDir(t, "tesmoro-bench-home-");
  const big = path.join(home, "big");
  await mkdir(big);
  for (let i = 0; i < ENTRIES; i += 500) {
    await Promise.all(
      Array.from({ length: Math.min(500, ENTRIES - i) }, (_, k) => writeFile(path.join(big, `file-${String(i + k).padStart(5, "0")}.txt`), "x")),
    );
  }
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) },
    env: { USER: "bench" },
    initScript: instrument,
  });
  const { page } = app;
  await page.getByRole("button", { name: "Connect to Localhost" }).click();
  await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
  await page.getByRole("button", { name: "SFTP", exact: true }).click();
  await page.locator(".sftp-panel").waitFor();

  const paints = [];
  for (let run = 0; run < RUNS; ++run) {
    const target = run % 2 === 0 ? big : home;
    const ms = await page.evaluate(
      ({ target, entries }) =>
        new Promise((resolve, reject) => {
          const input = document.querySelector('input[aria-label="Remote path"]');
          const before = window.__replies.length;
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, target);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          input.form.requestSubmit();
          const deadline = performance.now() + 30_000;
          const check = () => {
            const reply = window.__replies.slice(before).find((r) => r.path === target);
            const big = target.endsWith("/big");
            // The counts and the first rows of the folder are on screen (rows far below the viewport are drawn
            // as they scroll into view).
            const shown =
              document.querySelector(".sftp-breadcrumb.is-active")?.textContent === target.split("/").pop() &&
              document.querySelector(".sftp-row") &&
              (!big || (document.querySelector(".sftp-header__counts")?.textContent.includes(`${entries} files`) &&
                        document.querySelector(".sftp-row .sftp-row__name")?.textContent === "file-00000.txt"));
            if (reply && shown) {
              requestAnimationFrame(() => resolve(performance.now() - reply.at));
            } else if (performance.now() > deadline) reject(new Error("the listing never painted"));
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
      { target, entries: ENTRIES },
    );
    if (target === big) paints.push(ms);
  }
  const worst = Math.max(...paints);
  console.log(
    `paint of ${ENTRIES} entries after the reply: runs=${paints.map((p) => p.toFixed(0)).join(",")} ms max=${worst.toFixed(1)} ms` +
      ` target=${PAINT_TARGET_MS} ms max/target=${(worst / PAINT_TARGET_MS).toFixed(2)}`,
  );

  const kind = () => page.evaluate(() => document.querySelector(".pane-chrome__toolbar").dataset.paneKind);
  for (let i = 0; i < CYCLES; ++i) {
    await page.getByRole("button", { name: "Terminal", exact: true }).click();
    await waitFor("the terminal", async () => (await kind()) === "terminal" && (await page.locator(".sftp-panel").count()) === 0);
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    await page.locator(".sftp-panel").waitFor();
  }
  await page.locator('.pane-chrome__toolbar[data-connected="true"][data-pane-kind="sftp"]').waitFor();
  const listeners = await page.evaluate(() => window.__progressListeners);
  const panels = await page.locator(".sftp-panel").count();
  console.log(`after ${CYCLES} opens and closes: progress listeners=${listeners} live panels=${panels} target=${panels} per live panel ratio=${(listeners / Math.max(panels, 1)).toFixed(2)}`);
}

let status = 0;
try {
  await main();
} catch (error) {
  console.error(error);
  status = 1;
} finally {
  for (const fn of afterHooks.reverse()) await fn();
  process.exit(status);
}
