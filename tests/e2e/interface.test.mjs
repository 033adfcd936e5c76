// The real interface in Chromium, over the relay to tesmoro-headless: bundled fonts, the caption buttons and
// drag regions calling the window's host functions, toasts, confirmation cards and page dialogs raised from
// plain functions, and the error screen.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { openApp, waitFor, WAIT_MS } from "./support/app.mjs";

// One relay (and headless host) per test, so each page is the relay's only client from a clean state.
async function openInterface(t, { permissions = [], userAgent, platform } = {}) {
  const fontRequests = [];
  const failedRequests = [];
  const app = await openApp(t, {
    context: { permissions, ...(userAgent ? { userAgent } : {}) },
    initScript: platform
      ? [(p) => Object.defineProperty(Navigator.prototype, "platform", { get: () => p }), platform]
      : undefined,
    onPage: (page) => {
      page.on("requestfinished", (r) => {
        if (r.resourceType() === "font") fontRequests.push(r.url());
      });
      page.on("requestfailed", (r) => failedRequests.push(r.url()));
    },
  });
  const hostCalls = () => app.relay.calls.filter((c) => c.cmd.startsWith("plugin:window|")).map((c) => c.cmd);
  return { ...app, fontRequests, failedRequests, hostCalls };
}

describe("interface frame", () => {
  test("boots on the native overlay, marks Linux and loads every font from its own files", async (t) => {
    const { page, relay, home, fontRequests, failedRequests } = await openInterface(t);
    const state = await page.evaluate(async () => {
      const faces = [];
      for (const family of ["JetBrains Mono", "Fira Code", "IBM Plex Mono", "Source Code Pro"]) {
        for (const weight of [400, 700]) {
          const loaded = await document.fonts.load(`${weight} 16px "${family}"`, "Tesmoro");
          faces.push(`${family} ${weight}: ${loaded.length}`);
        }
      }
      const icon = document.createElement("i");
      icon.className = "codicon codicon-close";
      document.body.appendChild(icon);
      const codicons = await document.fonts.load('16px "codicon"', "\uea76");
      return {
        faces,
        codicons: codicons.length,
        classes: [...document.documentElement.classList],
        inset: document.documentElement.style.getPropertyValue("--titlebar-top-inset"),
        mock: window.__TESMORO_BROWSER_MOCK__ ?? null,
        ping: await window.api._ping(),
        version: await window.api.util.getAppVersion(),
        homeDir: await window.api.util.homeDir(),
        keys: await window.api.util.sshKeys(),
      };
    });
    assert.deepEqual(state.faces, [
      "JetBrains Mono 400: 1",
      "JetBrains Mono 700: 1",
      "Fira Code 400: 1",
      "Fira Code 700: 1",
      "IBM Plex Mono 400: 1",
      "IBM Plex Mono 700: 1",
      "Source Code Pro 400: 1",
      "Source Code Pro 700: 1",
    ]);
    assert.equal(state.codicons, 1);
    assert.deepEqual(state.classes.sort(), ["platform-linux", "platform-windows"]);
    assert.equal(state.inset, "0px");
    assert.equal(state.mock, null, "the substitute does not mark itself inside a host");
    assert.equal(state.ping, "tesmoro-desk v1.1.2");
    assert.equal(state.version, "1.1.2");
    assert.equal(state.homeDir, home);
    assert.deepEqual(state.keys, []);
    assert.equal(fontRequests.length, 9);
    for (const url of fontRequests) assert.ok(url.startsWith(`${relay.origin}/assets/`), url);
    assert.deepEqual(failedRequests, []);
    await waitFor("the background update check", () => relay.calls.some((c) => c.cmd === "plugin:updater|check"));
  });

  test("caption buttons act on each primary press and never start a window drag", async (t) => {
    const { page, relay, hostCalls } = await openInterface(t);
    const labels = await page.locator(".window-controls button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    assert.deepEqual(labels, ["Minimize", "Maximize", "Close"]);

    await page.getByRole("button", { name: "Maximize" }).click({ button: "right" });
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Maximize" }).dblclick();
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await waitFor("the close call", () => hostCalls().includes("plugin:window|close"));
    assert.deepEqual(hostCalls(), [
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
    ]);
    const payloads = relay.calls.filter((c) => c.cmd.startsWith("plugin:window|")).map((c) => c.payload);
    assert.ok(payloads.every((p) => Object.keys(p).length === 0));
    // The call was seen on its way to the host; its answer comes back a little later.
    const refusal = await waitFor("the answer to the close call", () =>
      relay.lines.map((l) => JSON.parse(l)).find((m) => m.err?.includes("plugin:window|close")),
    );
    assert.equal(refusal.err, "Command plugin:window|close not found");
  });

  test("the tab bar's free surface moves and maximizes the window; tabs and buttons in it do not", async (t) => {
    const { page, hostCalls } = await openInterface(t);
    const bar = page.locator(".workspace-tabs");
    const homeTab = page.locator('.workspace-tabs [role="tab"]').first();
    const free = await page.locator(".workspace-tabs__list").evaluate((list) => {
      const last = list.lastElementChild.getBoundingClientRect();
      const r = list.getBoundingClientRect();
      return { x: (last.right + r.right) / 2, y: r.top + r.height / 2 };
    });
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).className, free), "workspace-tabs__list");
    await bar.click({ button: "right", position: { x: 300, y: 10 } });
    await homeTab.click();
    await homeTab.dblclick();
    await page.locator(".workspace-tabs__new").click({ button: "middle" });
    await page.getByRole("button", { name: "Show sidebar" }).click();
    await page.getByRole("button", { name: "Hide sidebar" }).click();
    await page.getByRole("button", { name: "Show sidebar" }).waitFor();
    await page.mouse.click(free.x, free.y);
    await waitFor("the drag call", () => hostCalls().includes("plugin:window|start_dragging"));
    assert.deepEqual(hostCalls(), ["plugin:window|start_dragging"]);
    await page.mouse.dblclick(free.x, free.y);
    await waitFor("the maximize call", () => hostCalls().includes("plugin:window|toggle_maximize"));
    assert.deepEqual(hostCalls(), [
      "plugin:window|start_dragging",
      "plugin:window|start_dragging",
      "plugin:window|start_dragging",
      "plugin:window|toggle_maximize",
    ]);
  });
});

describe("platform looks", () => {
  const scrimBlur = (page) =>
    page.evaluate(() => {
      const scrim = document.createElement("div");
      scrim.className = "modal-overlay";
      document.body.appendChild(scrim);
      const blur = getComputedStyle(scrim).backdropFilter;
      scrim.remove();
      return blur;
    });

  test("a Mac user agent gets the traffic lights and the inset, no platform class", async (t) => {
    const userAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    const { page } = await openInterface(t, { userAgent, platform: "MacIntel" });
    const labels = await page.locator(".window-controls--mac button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    assert.deepEqual(labels, ["Close window", "Minimize window", "Toggle maximize window"]);
    const root = await page.evaluate(() => [document.documentElement.className, document.documentElement.style.getPropertyValue("--titlebar-top-inset")]);
    assert.deepEqual(root, ["", "24px"]);
    assert.equal(await scrimBlur(page), "blur(12px)");
  });

  test("Windows keeps the blurred scrim; Linux drops it", async (t) => {
    const windows = await openInterface(t, {
      userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
      platform: "Win32",
    });
    assert.equal(await windows.page.evaluate(() => document.documentElement.className), "platform-windows");
    assert.equal(await scrimBlur(windows.page), "blur(12px)");
    const linux = await openInterface(t);
    assert.equal(await scrimBlur(linux.page), "none");
  });
});

describe("hidden window", () => {
  test("animations pause while the document is hidden and resume when it shows", async (t) => {
    const { page } = await openInterface(t);
    const probe = (hidden) =>
      page.evaluate((h) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
        document.dispatchEvent(new Event("visibilitychange"));
        const toast = document.querySelector(".ui-toast");
        return [document.documentElement.classList.contains("app-hidden"), getComputedStyle(toast).animationPlayState];
      }, hidden);
    await page.evaluate(() => window.__TESMORO_TEST__.pushToast("Working", { duration: 0 }));
    assert.deepEqual(await probe(true), [true, "paused"]);
    assert.deepEqual(await probe(false), [false, "running"]);
  });
});

describe("stand-alone page", () => {
  test("without a host the substitute serves the whole gateway and the buttons call nothing", async (t) => {
    const { page, relay } = await openApp(t, { standalone: true });
    await page.getByRole("button", { name: "Maximize" }).click();
    await page.locator(".workspace-tabs").dblclick({ position: { x: 300, y: 10 } });
    const state = await page.evaluate(async () => ({
      mock: window.__TESMORO_BROWSER_MOCK__,
      version: await window.api.util.getAppVersion(),
      ping: window.api._ping ?? null,
      creds: await window.api.creds.get("nobody"),
    }));
    assert.deepEqual(state, { mock: true, version: "1.0.0-mock", ping: null, creds: {} });
    assert.deepEqual(relay.calls, []);
  });
});

describe("diagnostics", () => {
  test("any non-empty debug flag, even 0, loads the performance overlay; no flag leaves it out", async (t) => {
    const { page } = await openInterface(t);
    assert.equal(await page.locator(".perf-hud").count(), 0);
    assert.equal(await page.evaluate(() => window.__perfHud ?? null), null);
    await page.evaluate(() => localStorage.setItem("tesmoro.debug", "0"));
    await page.reload();
    const hud = page.locator(".perf-hud");
    await page.waitForFunction(() => /^fps {3}\d+\nframe /.test(document.querySelector(".perf-hud")?.textContent ?? ""));
    assert.equal(await hud.getAttribute("aria-hidden"), "true");
    await page.evaluate(() => window.__perfHud.toggle());
    assert.equal(await hud.isVisible(), false);
    await page.evaluate(() => window.__perfHud.stop());
    assert.equal(await hud.count(), 0);
    assert.equal(await page.evaluate(() => window.__perfHud ?? null), null);
  });
});

describe("notices and dialogs", () => {
  test("toasts come and go from plain functions", async (t) => {
    const { page } = await openInterface(t);
    await page.evaluate(() => {
      window.__TESMORO_TEST__.pushToast("Saved to disk", { tone: "success", duration: 0 });
      window.__TESMORO_TEST__.pushToast("Brief", { duration: 200 });
      window.__TESMORO_TEST__.pushToast("Broken", { tone: "error", duration: 0 });
    });
    const saved = page.locator(".ui-toast--success");
    assert.equal(await saved.getAttribute("role"), "status");
    assert.equal(await saved.locator(".ui-toast__icon").textContent(), "✓");
    assert.equal(await page.locator(".ui-toast--error").getAttribute("role"), "alert");
    await page.locator(".ui-toast", { hasText: "Brief" }).waitFor({ state: "detached", timeout: WAIT_MS });
    await saved.getByRole("button", { name: "Dismiss" }).click();
    await saved.waitFor({ state: "detached", timeout: WAIT_MS });
    assert.deepEqual(await page.locator(".ui-toast__message").allTextContents(), ["Broken"]);
  });

  test("confirmation cards show the newest first and answer Enter, Escape and the overlay", async (t) => {
    const { page } = await openInterface(t);
    await page.evaluate(() => {
      window.answers = [];
      const ask = (title, options) =>
        window.__TESMORO_TEST__.requestConfirm({ title, ...options }).then((a) => window.answers.push([title, a]));
      ask("Delete host?", { body: "It cannot be undone.", destructive: true, confirmLabel: "Delete" });
      ask("Close tab?");
      ask("Quit?");
    });
    const card = page.locator(".ui-confirm");
    assert.equal(await card.locator(".ui-confirm__title").textContent(), "Quit?");
    assert.equal(await page.evaluate(() => document.querySelector(".ui-confirm-overlay").parentElement.tagName), "BODY");
    await page.locator(".ui-confirm__btn--ghost").focus();
    await page.keyboard.press("Enter");
    await card.locator(".ui-confirm__title", { hasText: "Close tab?" }).waitFor({ timeout: WAIT_MS });
    // The card takes the focus once it is on screen.
    const focused = () => page.evaluate(() => document.activeElement.className);
    const primary = "ui-confirm__btn ui-confirm__btn--primary";
    await waitFor("the focus on the primary button", async () => (await focused()) === primary).catch(() => {});
    assert.equal(await focused(), primary);
    await page.keyboard.press("Escape");
    await card.locator(".ui-confirm__title", { hasText: "Delete host?" }).waitFor({ timeout: WAIT_MS });
    assert.equal(await card.getAttribute("class"), "ui-confirm ui-confirm--destructive");
    assert.equal(await page.locator(".ui-confirm__btn--danger").textContent(), "Delete");
    assert.equal(await card.getAttribute("aria-describedby"), await page.locator(".ui-confirm__body").getAttribute("id"));
    await card.click();
    assert.equal(await card.count(), 1, "a click inside the card does not answer it");
    await page.evaluate(() => {
      void window.__TESMORO_TEST__.appAlert("On top of the card");
    });
    await page.keyboard.press("Enter");
    await page.locator(".app-dialog-overlay").waitFor({ state: "detached", timeout: WAIT_MS });
    assert.equal(await card.count(), 1, "Enter taken by a page dialog above the card does not answer the card");
    await page.mouse.click(5, 400);
    await card.waitFor({ state: "detached", timeout: WAIT_MS });
    assert.deepEqual(await page.evaluate(() => window.answers), [
      ["Quit?", true],
      ["Close tab?", false],
      ["Delete host?", false],
    ]);
  });

  test("page dialogs answer OK, Cancel, Escape and the backdrop, and give the focus back", async (t) => {
    const { page } = await openInterface(t);
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "before";
      document.body.appendChild(field);
      field.focus();
      window.results = [];
      window.track = (name, promise) => {
        promise.then((v) => window.results.push([name, v]));
      };
    });
    const dialog = page.locator(".app-dialog-overlay");

    await page.evaluate(() => window.track("prompt-emptied", window.__TESMORO_TEST__.appPrompt("Name?", "draft", { title: "Rename" })));
    assert.equal(await dialog.getAttribute("role"), "dialog");
    assert.equal(await page.locator(".app-dialog__title").textContent(), "Rename");
    const field = await page.evaluate(() => {
      const el = document.activeElement;
      return [el.className, el.value, el.selectionStart, el.selectionEnd];
    });
    assert.deepEqual(field, ["app-dialog__input", "draft", 0, 5]);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached", timeout: WAIT_MS });

    await page.evaluate(() => window.track("prompt-escaped", window.__TESMORO_TEST__.appPrompt("Name?")));
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.track("confirm-cancelled", window.__TESMORO_TEST__.appConfirm("Sure?", { danger: true, okLabel: "Remove" })));
    assert.deepEqual(await page.locator(".app-dialog button").allTextContents(), ["Cancel", "Remove"]);
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.evaluate(() => window.track("alert-backdrop", window.__TESMORO_TEST__.appAlert("Done.\n  Really.")));
    assert.deepEqual(await page.locator(".app-dialog button").allTextContents(), ["OK"]);
    await page.mouse.click(5, 400);
    await page.evaluate(() => {
      window.track("first-of-two", window.__TESMORO_TEST__.appConfirm("First?"));
      window.track("second-of-two", window.__TESMORO_TEST__.appConfirm("Second?"));
    });
    await page.keyboard.press("Escape");
    await waitFor("the newest dialog's answer", () => page.evaluate(() => window.results.length === 5));
    assert.equal(await dialog.count(), 1, "one Escape closes only the newest dialog");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached", timeout: WAIT_MS });
    await waitFor("every answer", () => page.evaluate(() => window.results.length === 6));
    assert.deepEqual(await page.evaluate(() => window.results), [
      ["prompt-emptied", ""],
      ["prompt-escaped", null],
      ["confirm-cancelled", false],
      ["alert-backdrop", undefined],
      ["second-of-two", false],
      ["first-of-two", true],
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.id), "before");
  });
});

describe("error screen", () => {
  test("a thrown render error replaces the interface and its text can be copied", async (t) => {
    const { page } = await openInterface(t, { permissions: ["clipboard-read", "clipboard-write"] });
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("tesmoro-test:crash", { detail: new Error("  kaboom  ") })));
    const screen = page.locator(".app-error-screen");
    await screen.waitFor({ timeout: WAIT_MS });
    assert.equal(await screen.locator(".empty-workspace__title").textContent(), "Something broke");
    assert.equal(await screen.locator(".empty-workspace__hint").textContent(), "kaboom");
    assert.equal(await page.locator(".window-controls").count(), 0);
    await page.getByRole("button", { name: "Copy Error" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor({ timeout: WAIT_MS });
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^message: kaboom\n\nstack:\nError: {3}kaboom {2}\n {4}at /);
    await page.getByRole("button", { name: "Copy Error" }).waitFor({ timeout: WAIT_MS });
  });

  test("a blank thrown text shows the unknown-error text", async (t) => {
    const { page } = await openInterface(t);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("tesmoro-test:crash", { detail: "   " })));
    await page.locator(".app-error-screen").waitFor({ timeout: WAIT_MS });
    assert.equal(await page.locator(".empty-workspace__hint").textContent(), "Unknown renderer error");
  });
});
