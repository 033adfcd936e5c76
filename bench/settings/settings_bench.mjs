// Settings pane benchmark through the real interface in Chromium, over the end-to-end relay to tesmoro-headless,
// signed in to the project's account service. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/settings/settings_bench.mjs [rounds]
//
// It reports, each as the median and the worst of its rounds:
// - Ctrl+, to the account tab's content, once the pane's script is cached (target: under 300 ms);
// - the keychain tab listing 500 hosts with stored secrets, from the click on its tab (target: under 1 s);
// - a font-size drag of the "Size" slider with four live local terminals open: the page's work per step, from
//   the slider's input event to the task after it (its handlers and the render they start), and to the task
//   after the next animation frame (target: each step under 16 ms of page work).

import { HOSTS_FILE, openApp, waitFor } from "../../tests/e2e/support/app.mjs";

const ROUNDS = Number(process.argv[2] ?? 5);
const KEYCHAIN_HOSTS = 500;

const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (what, xs, target) =>
  console.log(`${what}: median ${median(xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms, target ${target} ms (${xs.length} rounds)`);

const tablist = (page) => page.getByRole("tablist", { name: "Settings sections" });
const closeFocusedPane = (page) => page.locator(".pane-chrome--focused .pane-chrome__close").click();

// Ctrl+, to the sync sentence of the account tab, timed in the page from the key's event.
async function shortcutToAccount(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const sentence = "Signed in. Your hosts, credentials, preferences and workspaces sync across your devices.";
        let from = 0;
        window.addEventListener("keydown", () => (from ||= performance.now()), { capture: true, once: true });
        const seen = new MutationObserver(() => {
          if (!document.body.textContent.includes(sentence)) return;
          seen.disconnect();
          resolve(performance.now() - from);
        });
        seen.observe(document.body, { childList: true, subtree: true, characterData: true });
      }),
  );
}

async function benchShortcut(page) {
  // The first opening fetches the pane's script; it is not counted.
  await page.keyboard.press("Control+Comma");
  await tablist(page).waitFor();
  await closeFocusedPane(page);
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    // Sent before the key on the same connection, so the page listens before the key arrives.
    const measured = shortcutToAccount(page);
    await page.keyboard.press("Control+Comma");
    times.push(await measured);
    await closeFocusedPane(page);
    await waitFor("the pane closed", async () => (await tablist(page).count()) === 0);
  }
  report("Ctrl+, to the account tab", times, 300);
}

async function benchKeychain(t) {
  const hosts = Array.from({ length: KEYCHAIN_HOSTS }, (_, i) => ({
    id: `bench-${i}`, name: `Bench ${i}`, hostname: `h${i}.example`, port: 22, username: "u", authType: "password",
  }));
  const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify(hosts) } });
  const { page } = app;
  await page.evaluate(async (ids) => {
    for (const id of ids) await window.api.creds.set(id, { password: `pw-${id}` });
  }, hosts.map((h) => h.id));
  await page.keyboard.press("Control+Comma");
  await tablist(page).waitFor();
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    await tablist(page).getByRole("tab", { name: "General", exact: true }).click();
    // From the press on the tab to the frame that shows every row.
    const measured = page.evaluate(
      (count) =>
        new Promise((resolve) => {
          const rows = () => document.querySelectorAll('[aria-label^="Credentials of "]').length;
          window.addEventListener(
            "pointerdown",
            () => {
              const from = performance.now();
              const check = () => (rows() >= count ? resolve(performance.now() - from) : requestAnimationFrame(check));
              check();
            },
            { capture: true, once: true },
          );
        }),
      KEYCHAIN_HOSTS,
    );
    await tablist(page).getByRole("tab", { name: "Keychain", exact: true }).click();
    times.push(await measured);
  }
  report(`keychain tab with ${KEYCHAIN_HOSTS} hosts listed`, times, 1000);
  await app.close();
}

async function benchFontDrag(t) {
  const app = await openApp(t, { context: { viewport: { width: 1280, height: 800 } } });
  const { page } = app;
  for (let i = 0; i < 4; i++) {
    if (i > 0) await page.locator(".workspace-tab--home").click();
    await page.getByRole("button", { name: "Open terminal" }).click();
    await waitFor(`shell ${i + 1}`, () => app.callsOf("ssh_shell").length > i);
  }
  await page.keyboard.press("Control+Comma");
  await tablist(page).waitFor();
  await tablist(page).getByRole("tab", { name: "Terminal", exact: true }).click();
  const slider = page.getByRole("slider", { name: "Size" });
  await slider.scrollIntoViewIfNeeded();
  await page.evaluate(() => {
    window.__steps = [];
    const input = document.querySelector('input[aria-label="Size"]');
    input.addEventListener(
      "input",
      () => {
        const from = performance.now();
        const step = { value: input.value };
        window.__steps.push(step);
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (step.script = performance.now() - from);
        channel.port2.postMessage(0);
        requestAnimationFrame(() => {
          const after = new MessageChannel();
          after.port1.onmessage = () => (step.frame = performance.now() - from);
          after.port2.postMessage(0);
        });
      },
      { capture: true },
    );
  });
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  for (let round = 0; round < ROUNDS; round++) {
    await page.mouse.move(box.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 2, y, { steps: 28 });
    await page.mouse.up();
  }
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  const steps = (await page.evaluate(() => window.__steps)).filter((s) => s.frame !== undefined);
  report("font-size drag, per step, input to its task (4 terminals)", steps.map((s) => s.script), 16);
  report("font-size drag, per step, input to the task after the next frame", steps.map((s) => s.frame), 16);
  await app.close();
}

async function main() {
  const app = await openApp(t);
  await app.page.waitForFunction(() => window.__TESMORO_TEST__);
  await benchShortcut(app.page);
  await app.close();
  await benchKeychain(t);
  await benchFontDrag(t);
}

try {
  await main();
} finally {
  for (const fn of afterHooks.reverse()) await fn();
  process.exit(0);
}
