// A shared split workspace (a terminal, an SFTP and a browser pane) between two app instances in Chromium:
// the guest's layout with its gaps and disabled mode buttons, and the browser address travelling both ways,
// never a file address.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { waitFor } from "./support/app.mjs";
import { collabInstance, collabNames, connectTerminal, relayStats, sharePane, typeCode } from "./support/collab.mjs";

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// A real drag of a tab onto a pane's body at the given fractions of it.
async function dropTabOnBody(page, tab, target, fx, fy) {
  const body = await page.locator(`[data-pane-id="${target}"] .pane-chrome__body`).boundingBox();
  const from = await center(page.locator(`[data-tab-pane-id="${tab}"]`));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
  await page.mouse.move(body.x + body.width * fx, body.y + body.height * fy, { steps: 12 });
  await page.mouse.up();
}

describe("collaboration on a shared workspace", () => {
  let sshd, svc, connOf;
  before(async () => {
    sshd = await startSshd();
    ({ svc, connOf } = await relayStats());
  });
  after(() => sshd?.close());

  test("the guest sees the three panes with their gaps, and the browser's address follows either side but never a file", async (t) => {
    const [anaName, boName] = collabNames();
    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    const { page } = ana;
    await connectTerminal(ana);
    // A second connection made an SFTP pane, then a browser pane, each in a tab of its own.
    await page.locator(".workspace-tab--home").click();
    await page.getByRole("button", { name: "Connect to Loopback" }).click();
    await page.locator('.pane-chrome__toolbar[data-focused="true"][data-pane-kind="terminal"][data-connected="true"]').waitFor();
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    await page.locator('.pane-chrome__toolbar[data-focused="true"][data-pane-kind="sftp"][data-connected="true"]').waitFor();
    await page.getByRole("button", { name: "New tab" }).click();
    await page.locator(".new-tab-picker__entry", { hasText: "Browser" }).click();
    const ids = await page.locator("[data-tab-pane-id]:not(.workspace-tab--home)").evaluateAll((els) => els.map((e) => e.getAttribute("data-tab-pane-id")));
    assert.equal(ids.length, 3);
    const [term, sftp, browser] = ids;
    // Real drags: the SFTP tab onto the right of the terminal, the browser's under the SFTP pane.
    await page.locator(`[data-tab-pane-id="${term}"]`).click();
    await dropTabOnBody(page, sftp, term, 0.9, 0.5);
    await page.locator(".workspace-split").first().waitFor();
    await dropTabOnBody(page, browser, sftp, 0.5, 0.9);
    await waitFor("three panes on Ana's screen", async () => (await page.locator(".workspace-layer.is-active .pane-chrome").count()) === 3);

    const code = await sharePane(ana, "Share workspace (3 panes)");
    await (await typeCode(bo, code)).press("Enter");
    const pane = (id) => bo.page.locator(`.collab-pane[data-collab-pane="${id}"]`);
    await waitFor("the three shared panes", async () => (await bo.page.locator(".collab-pane").count()) === 3);
    const [left, top, bottom] = await Promise.all([term, sftp, browser].map((id) => pane(id).boundingBox()));
    assert.equal(Math.round(top.x - (left.x + left.width)), 8);
    assert.equal(Math.round(bottom.y - (top.y + top.height)), 8);
    assert.equal(Math.round(top.x), Math.round(bottom.x));
    // Bo may write, yet a split has no pane switching.
    assert.equal((await bo.page.locator(".collab-member", { hasText: boName }).locator(".collab-badge--typing").count()), 1);
    const modes = bo.page.locator(".collab-pane__mode");
    assert.equal(await modes.count(), 4);
    for (let i = 0; i < 4; i++) assert.equal(await modes.nth(i).isDisabled(), true);
    await pane(term).locator(".collab-mirror-terminal .xterm-rows").waitFor();
    // Each pane's content stays inside its own cell.
    const inside = (inner, outer) =>
      inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
      inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
    const files = pane(sftp).locator(".sftp-panel");
    await files.waitFor();
    assert.ok(inside(await files.boundingBox(), top), "the file panel within its pane");
    await pane(browser).getByLabel("Browser URL").waitFor();
    // The panel's title sits below the window's caption buttons.
    const title = await bo.page.locator(".collab-panel__header span").boundingBox();
    const captions = await bo.page.locator(".window-controls").boundingBox();
    assert.ok(title.y >= captions.y + captions.height, `title at ${title.y}, caption buttons down to ${captions.y + captions.height}`);
    if (process.env.COLLAB_SHOTS) await bo.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "guest-workspace.png") });

    // Ana's navigation moves Bo's mirror; Bo's moves Ana's pane.
    const anaUrl = page.locator(`[data-pane-id="${browser}"]`).getByLabel("Browser URL");
    const boUrl = bo.page.getByLabel("Browser URL");
    await anaUrl.fill("http://127.0.0.1:9/from-ana");
    await anaUrl.press("Enter");
    await waitFor("Bo's mirror following", async () => (await boUrl.inputValue()) === "http://127.0.0.1:9/from-ana");
    await boUrl.fill("http://127.0.0.1:9/from-bo");
    await boUrl.press("Enter");
    await waitFor("Ana's pane following", async () => (await anaUrl.inputValue()) === "http://127.0.0.1:9/from-bo");

    // A file address sent as Bo changes nothing: a chat line relayed after it finds Ana's pane where it was.
    const anaConn = (await connOf(anaName)).connId;
    const boConn = (await connOf(boName)).connId;
    await svc.control("POST", "ws/inject", { connId: anaConn, frame: { type: "browser-url", stream: browser, url: "file:///etc/passwd", from: boConn } });
    await svc.control("POST", "ws/inject", { connId: anaConn, frame: { type: "chat", from: boName, text: "after the file address", ts: Date.now() } });
    await page.locator(".collab-msg", { hasText: "after the file address" }).waitFor();
    assert.equal(await anaUrl.inputValue(), "http://127.0.0.1:9/from-bo");
    assert.equal(ana.callsOf("browser_navigate").some((c) => c.payload.args.url.startsWith("file:")), false);
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });
});
