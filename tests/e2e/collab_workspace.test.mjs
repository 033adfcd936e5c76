// A shared split workspace (a terminal and a browser pane) between two app instances in Chromium: the guest's
// layout with its gaps and disabled mode buttons, and the browser address travelling both ways, never a
// file address.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { waitFor } from "./support/app.mjs";
import { collabInstance, collabNames, connectTerminal, relayStats, sharePane, typeCode } from "./support/collab.mjs";

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

describe("collaboration on a shared workspace", () => {
  let sshd, svc, connOf;
  before(async () => {
    sshd = await startSshd();
    ({ svc, connOf } = await relayStats());
  });
  after(() => sshd?.close());

  test("the guest sees the split with its gaps, and the browser's address follows either side but never a file", async (t) => {
    const [anaName, boName] = collabNames();
    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    const { page } = ana;
    await connectTerminal(ana);
    await page.getByRole("button", { name: "New tab" }).click();
    await page.locator(".new-tab-picker__entry", { hasText: "Browser" }).click();
    const ids = await page.locator("[data-tab-pane-id]:not(.workspace-tab--home)").evaluateAll((els) => els.map((e) => e.getAttribute("data-tab-pane-id")));
    assert.equal(ids.length, 2);
    const [term, browser] = ids;
    // A real drag of the browser's tab onto the right of the terminal splits them side by side.
    await page.locator(`[data-tab-pane-id="${term}"]`).click();
    const body = await page.locator(`[data-pane-id="${term}"] .pane-chrome__body`).boundingBox();
    const from = await center(page.locator(`[data-tab-pane-id="${browser}"]`));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
    await page.mouse.move(body.x + body.width * 0.9, body.y + body.height * 0.5, { steps: 12 });
    await page.mouse.up();
    await page.locator(".workspace-split").waitFor();

    const code = await sharePane(ana, "Share workspace (2 panes)");
    await (await typeCode(bo, code)).press("Enter");
    const panes = bo.page.locator(".collab-pane");
    await waitFor("both shared panes", async () => (await panes.count()) === 2);
    const [left, right] = [await panes.nth(0).boundingBox(), await panes.nth(1).boundingBox()];
    assert.equal(Math.round(right.x - (left.x + left.width)), 8);
    for (const name of ["Terminal", "SFTP"]) assert.equal(await bo.page.getByRole("button", { name, exact: true }).isDisabled(), true);

    // Ana's navigation moves Bo's mirror; Bo's moves Ana's pane.
    const anaUrl = page.locator(`[data-pane-id="${browser}"]`).getByLabel("Browser URL");
    const boUrl = bo.page.getByLabel("Browser URL");
    await anaUrl.fill("http://127.0.0.1:9/from-ana");
    await anaUrl.press("Enter");
    await waitFor("Bo's mirror following", async () => (await boUrl.inputValue()) === "http://127.0.0.1:9/from-ana");
    await boUrl.fill("http://127.0.0.1:9/from-bo");
    await boUrl.press("Enter");
    await waitFor("Ana's pane following", async () => (await anaUrl.inputValue()) === "http://127.0.0.1:9/from-bo");

    // A file address sent as Bo changes nothing; a later web address still does.
    const anaConn = (await connOf(anaName)).connId;
    const boConn = (await connOf(boName)).connId;
    for (const url of ["file:///etc/passwd", "http://127.0.0.1:9/after"])
      await svc.control("POST", "ws/inject", { connId: anaConn, frame: { type: "browser-url", stream: browser, url, from: boConn } });
    await waitFor("the later address", async () => (await anaUrl.inputValue()) === "http://127.0.0.1:9/after");
    assert.equal(ana.callsOf("browser_navigate").some((c) => c.payload.args.url.startsWith("file:")), false);
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });
});
