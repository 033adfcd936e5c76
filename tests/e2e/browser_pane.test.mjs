// The browser pane through the real interface. Frame mode (Chromium's own Linux user agent): the framing check
// decides between the frame and the notice, the URL field's rules hold and bad input never breaks the pane.
// Native mode (a Windows user agent): the relay's call log shows the child view created over the viewport,
// kept on it, hidden under dialogs, parked during a press on the pane header, only hidden when its tab is not
// shown and closed when the pane goes. The headless host has no window, so it refuses the create.

import assert from "node:assert/strict";
import http from "node:http";
import { describe, test } from "node:test";

import { onTestEnd, openApp, waitFor } from "./support/app.mjs";

const WINDOWS_UA =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const DEFAULT_URL_KEY = "tesmoro.v2.browserDefaultUrl";

// A loopback site: /refuse forbids framing, every other path is a small page.
async function startSite(t) {
  const server = http.createServer((req, res) => {
    const headers = { "content-type": "text/html" };
    if (req.url.startsWith("/refuse")) headers["x-frame-options"] = "DENY";
    res.writeHead(200, headers).end(`<!doctype html><title>site</title><p id="where">${req.url.slice(0, 40)}</p>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  onTestEnd(t, () => new Promise((resolve) => server.close(resolve)));
  const port = server.address().port;
  return { port, url: (path) => `http://127.0.0.1:${port}${path}` };
}

// Screenshots for a person to look at, when TESMORO_E2E_SHOTS names a folder.
const shoot = (page, name) =>
  process.env.TESMORO_E2E_SHOTS ? page.screenshot({ path: `${process.env.TESMORO_E2E_SHOTS}/${name}.png` }) : null;
const urlField = (page) => page.getByRole("textbox", { name: "Browser URL" });
// The frame's source, or null while the pane shows no frame.
const frameSrc = (page) =>
  page.evaluate(() => document.querySelector("iframe.browser-panel__frame")?.getAttribute("src") ?? null);

async function submitUrl(page, text) {
  await urlField(page).fill(text);
  await page.getByRole("button", { name: "Go", exact: true }).click();
}

describe("browser pane in frame mode", () => {
  test("a refusing site shows its notice with host and port, and Open in browser hands the URL to the opener", async (t) => {
    const site = await startSite(t);
    const start = site.url("/start");
    const app = await openApp(t, { storage: { [DEFAULT_URL_KEY]: start } });
    const { page } = app;
    await page.getByRole("button", { name: "Open browser" }).click();
    const frame = page.locator("iframe.browser-panel__frame");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("src"), start);
    assert.equal(await frame.getAttribute("title"), "Integrated browser");
    assert.equal(await frame.contentFrame().locator("#where").innerText(), "/start");
    assert.equal(await urlField(page).inputValue(), start);
    assert.equal(await page.locator(".pane-chrome__title").first().innerText(), "Browser");

    const refusing = site.url("/refuse/page");
    await submitUrl(page, refusing);
    const notice = page.locator(".browser-panel__notice");
    await notice.getByText("This site can't be embedded").waitFor();
    assert.equal(
      await notice.locator(".browser-panel__notice-text").innerText(),
      `127.0.0.1:${site.port} blocks display inside other apps (X-Frame-Options / CSP). Open it in your system browser to view it.`,
    );
    assert.equal(await frame.count(), 0, "no frame is left to show the browser's refusal");
    await shoot(page, "browser-notice");
    await notice.getByRole("button", { name: "Open in browser" }).click();
    const [opened] = await app.waitForCall("plugin:opener|open_url");
    assert.deepEqual(opened.payload, { url: refusing });
    assert.deepEqual(
      app.callsOf("browser_can_frame").map((c) => c.payload.url),
      [start, refusing],
    );

    // Reload probes again; a plain page afterwards replaces the notice with the frame.
    await page.getByRole("button", { name: "Reload" }).click();
    await app.waitForCall("browser_can_frame", 3);
    await notice.waitFor();
    await submitUrl(page, site.url("/after"));
    await frame.waitFor();
    assert.equal(await frame.contentFrame().locator("#where").innerText(), "/after");
    await shoot(page, "browser-frame");
    assert.deepEqual(app.pageErrors, []);
  });

  test("the URL field's rules: blank opens the default page, bare hosts get https, about: loads unprobed", async (t) => {
    const site = await startSite(t);
    const start = site.url("/default");
    const app = await openApp(t, { storage: { [DEFAULT_URL_KEY]: start } });
    const { page } = app;
    // The picker's quick tab opens the same default page.
    await page.getByRole("toolbar", { name: "Quick actions" }).getByRole("button", { name: "New tab" }).click();
    await page.locator(".new-tab-picker").getByText("Open integrated web browser").click();
    await page.locator(".new-tab-picker").waitFor({ state: "detached" });
    const frame = page.locator("iframe.browser-panel__frame");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("src"), start);

    const long = site.url(`/long?${"a".repeat(10_000)}`);
    const cases = [
      // typed, the field afterwards, what the pane shows: a frame (its src) or the notice
      ["about:blank", "about:blank", { frame: "about:blank" }],
      ["   ", start, { frame: start }],
      // the page's parser keeps the host, encoded; the backend's refuses it, so the site is never asked
      ["exa mple.com", "https://exa mple.com", { notice: "exa%20mple.com" }],
      [`HTTP://127.0.0.1:${site.port}/upper`, `HTTP://127.0.0.1:${site.port}/upper`, { frame: `HTTP://127.0.0.1:${site.port}/upper` }],
      [long, long, { frame: long }],
      ["data:text/html,<b>x</b>", "data:text/html,<b>x</b>", { notice: "data:text/html,<b>x</b>" }],
      ["javascript:alert(1)", "https://javascript:alert(1)", { notice: "https://javascript:alert(1)" }],
    ];
    for (const [typed, field, shows] of cases) {
      const probes = app.callsOf("browser_can_frame").length;
      await submitUrl(page, typed);
      assert.equal(await urlField(page).inputValue(), field, typed);
      if (shows.frame) {
        await waitFor(`the frame on ${shows.frame.slice(0, 60)}`, async () => (await frameSrc(page)) === shows.frame);
      } else {
        await waitFor(`the notice for ${shows.notice.slice(0, 60)}`, async () =>
          (await page.locator(".browser-panel__notice-text").allTextContents()).some((text) => text.startsWith(`${shows.notice} blocks display`)),
        ).catch(async (e) => {
          throw new Error(`${e.message}: ${await page.locator(".browser-panel").innerText()}`);
        });
      }
      const probed = app.callsOf("browser_can_frame").slice(probes).map((c) => c.payload.url);
      assert.deepEqual(probed, field.startsWith("about:") ? [] : [field], `probes for ${typed.slice(0, 60)}`);
    }
    // An internationalised host goes to the check as typed; the page's parser makes it punycode.
    await submitUrl(page, "bücher.localhost");
    await waitFor("the check of the IDN host", () => app.callsOf("browser_can_frame").some((c) => c.payload.url === "https://bücher.localhost"));
    assert.equal(await urlField(page).inputValue(), "https://bücher.localhost");
    // Nothing typed into the field changes the stored default page.
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), DEFAULT_URL_KEY), start);
    assert.deepEqual(app.pageErrors, []);
  });

  test("a stored javascript: default is never used, and the Marketplace opens its own page", async (t) => {
    // Both pages are off this machine: the page's requests for them are answered here, and the framing check
    // is refused, so nothing leaves loopback.
    const served = [];
    const app = await openApp(t, {
      storage: { [DEFAULT_URL_KEY]: "javascript:alert(1)" },
      refuseCommands: ["browser_can_frame"],
      onPage: (page) =>
        page.route(/^https:\/\/(duckduckgo\.com|marketplace\.tesmoro\.invalid)\//, (route) => {
          served.push(route.request().url());
          return route.fulfill({ contentType: "text/html", body: "<p>stand-in</p>" });
        }),
    });
    const { page } = app;
    await page.getByRole("button", { name: "Open browser" }).click();
    await page.locator("iframe.browser-panel__frame").waitFor();
    assert.equal(await urlField(page).inputValue(), "https://duckduckgo.com/");
    const [probe] = await app.waitForCall("browser_can_frame");
    assert.equal(probe.payload.url, "https://duckduckgo.com/");
    // a refused check loads the page anyway
    await waitFor("the fallback page", () => served.includes("https://duckduckgo.com/"));
    // The harness's storage seeding runs in every frame and may not touch a stand-in page's storage.
    const ownErrors = () => app.pageErrors.filter((e) => !String(e.message).includes("sessionStorage"));

    await page.evaluate(async () => (await window.__TESMORO_TEST__.store()).getState().setFocusedPane("tesmoro-home"));
    // Focusing the home pane moves the panes about; a click sent before they settle can land in the browser's
    // frame instead of the button (then nothing reaches the page), so the button must be on top for two frames.
    const marketplace = page.getByRole("button", { name: "Open Marketplace" });
    await waitFor("the Open Marketplace button on top", () =>
      marketplace.evaluate(async (button) => {
        const onTop = () => {
          const r = button.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit !== null && button.contains(hit);
        };
        if (!onTop()) return false;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return onTop();
      }),
    );
    await marketplace.click();
    await waitFor("the marketplace page", () => served.includes("https://marketplace.tesmoro.invalid/"));
    const titles = await page.locator(".pane-chrome__title").evaluateAll((els) => els.map((e) => e.textContent));
    assert.deepEqual(titles.filter((x) => x === "Browser" || x === "Marketplace"), ["Browser", "Marketplace"]);
    assert.deepEqual(ownErrors(), []);
  });
});

// The calls of the child view commands since `from`, without the framing check.
const viewCalls = (app, from = 0) => app.relay.calls.slice(from).filter((c) => c.cmd.startsWith("browser_") && c.cmd !== "browser_can_frame");

async function viewportRect(page) {
  return page.locator(".browser-panel__viewport").evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
}

describe("browser pane in native mode", () => {
  test("the child view follows the viewport, hides under dialogs, parks for a header press and closes with its pane", async (t) => {
    const site = await startSite(t);
    const start = site.url("/native");
    const app = await openApp(t, { storage: { [DEFAULT_URL_KEY]: start }, context: { userAgent: WINDOWS_UA } });
    const { page } = app;
    await page.getByRole("button", { name: "Open browser" }).click();
    const [create] = await app.waitForCall("browser_create");
    const label = create.payload.label;
    assert.match(label, /^browser:.+/);
    await app.waitForCall("browser_show");
    const { label: _l, url, ...created } = create.payload;
    assert.equal(url, start);
    // The page does not wait for the create's answer before showing the view, so the answer may come later.
    assert.deepEqual(await waitFor("the create's answer", () => app.replyTo(create)), { t: "reply", id: create.id, err: "no main window" });
    assert.equal(await page.locator("iframe").count(), 0, "native mode draws no frame");
    // Created over the viewport, then placed and shown by the first look of the bounds loop.
    assert.deepEqual(
      viewCalls(app).slice(0, 3).map((c) => [c.cmd, c.payload]),
      [
        ["browser_create", create.payload],
        ["browser_set_bounds", { label, ...created }],
        ["browser_show", { label, visible: true }],
      ],
    );
    const signature = (r) => [r.x, r.y, r.width, r.height].map(Math.round).join("|");
    // A bounds call by its rounded rectangle, a show call by its flag.
    const step = (c) => [c.cmd, c.cmd === "browser_set_bounds" ? signature(c.payload) : c.payload.visible];
    const lastBounds = () => viewCalls(app).filter((c) => c.cmd === "browser_set_bounds").at(-1)?.payload;
    const onViewport = async () => {
      const rect = await viewportRect(page);
      await waitFor("the bounds of the viewport", () => {
        const b = lastBounds();
        return b && signature(b) === signature(rect);
      });
      return rect;
    };
    await onViewport();

    // A resize event without a change sends nothing; a real change sends the new rectangle, once per change.
    let mark = app.relay.calls.length;
    await page.evaluate(() => window.dispatchEvent(new Event("resize")));
    const size = page.viewportSize();
    await page.setViewportSize({ width: size.width - 100, height: size.height });
    await waitFor("the new bounds", () => viewCalls(app, mark).length >= 2);
    const resized = await onViewport();
    const bounds = viewCalls(app, mark).filter((c) => c.cmd === "browser_set_bounds").map((c) => signature(c.payload));
    assert.ok(bounds.every((b, i) => i === 0 || b !== bounds[i - 1]), `bounds only on change: ${bounds}`);
    assert.notEqual(bounds[0], signature(created), "the resize event alone sent nothing");
    assert.ok(viewCalls(app, mark).every((c) => c.cmd === "browser_set_bounds" || (c.cmd === "browser_show" && c.payload.visible)));

    // A modal overlay hides the view at once; its end shows it at the same rectangle.
    mark = app.relay.calls.length;
    const answer = page.evaluate(() => window.__TESMORO_TEST__.requestConfirm({ title: "Continue?" }));
    await page.locator(".ui-confirm-overlay").waitFor();
    await waitFor("the view hidden", () => viewCalls(app, mark).length >= 1);
    assert.deepEqual(viewCalls(app, mark).map((c) => [c.cmd, c.payload]), [["browser_show", { label, visible: false }]]);
    await page.keyboard.press("Escape");
    assert.equal(await answer, false);
    await waitFor("the view shown again", () => viewCalls(app, mark).length >= 3);
    assert.deepEqual(viewCalls(app, mark).slice(1, 3).map(step), [
      ["browser_set_bounds", signature(resized)],
      ["browser_show", true],
    ]);
    // The in-page alert, confirm and prompt dialogs hide it as well.
    mark = app.relay.calls.length;
    const alerted = page.evaluate(() => window.__TESMORO_TEST__.appAlert("Heads up"));
    await page.locator(".app-dialog-overlay").waitFor();
    await waitFor("the view hidden under the alert", () => viewCalls(app, mark).length >= 1);
    assert.deepEqual(viewCalls(app, mark)[0].payload, { label, visible: false });
    await page.keyboard.press("Escape");
    await alerted;
    await waitFor("the view shown after the alert", () => viewCalls(app, mark).some((c) => c.cmd === "browser_show" && c.payload.visible));

    // A press on the pane header parks the view off screen; the release puts it back.
    mark = app.relay.calls.length;
    const header = await page.locator(".pane-chrome__identity").first().boundingBox();
    await page.mouse.move(header.x + 4, header.y + header.height / 2);
    await page.mouse.down();
    await waitFor("the view parked", () => viewCalls(app, mark).length >= 2);
    assert.deepEqual(viewCalls(app, mark).map((c) => [c.cmd, c.payload]), [
      ["browser_set_bounds", { label, x: -100000, y: -100000, width: 1200, height: 800 }],
      ["browser_show", { label, visible: false }],
    ]);
    await page.mouse.up();
    await waitFor("the view back", () => viewCalls(app, mark).some((c) => c.cmd === "browser_show" && c.payload.visible));
    assert.deepEqual(viewCalls(app, mark).slice(-2).map(step), [
      ["browser_set_bounds", signature(resized)],
      ["browser_show", true],
    ]);

    // Another tab in front only hides the view; coming back shows it without a new page.
    mark = app.relay.calls.length;
    const paneId = label.slice("browser:".length);
    await page.evaluate(async () => (await window.__TESMORO_TEST__.store()).getState().setFocusedPane("tesmoro-home"));
    await waitFor("the view hidden behind the home tab", () => viewCalls(app, mark).length >= 1);
    await page.evaluate(async (id) => (await window.__TESMORO_TEST__.store()).getState().setFocusedPane(id), paneId);
    await waitFor("the view shown again", () => viewCalls(app, mark).some((c) => c.cmd === "browser_show" && c.payload.visible));
    const switched = viewCalls(app, mark).map((c) => c.cmd);
    assert.ok(!switched.includes("browser_close") && !switched.includes("browser_create") && !switched.includes("browser_navigate"), switched.join());

    await shoot(page, "browser-native");
    mark = app.relay.calls.length;
    await page.locator(".pane-chrome__close:visible").first().click();
    const [closed] = await app.waitForCall("browser_close");
    assert.deepEqual(closed.payload, { label });
    assert.deepEqual(app.pageErrors, []);
  });
});
