// Tabs, splits, pane drag and drop and the shortcuts in Chromium over the relay, on local pseudo-terminals
// and a loopback sshd. Every drag is a real pointer drag (press, stepped moves, release); a moved pane must
// keep its shell: the same process id, no second shell start, its earlier screen text still there.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";

const FULL_ALERT = "This workspace is full (maximum 4 panes).";
const PROMPT = /[$#] ?$/;

const pane = (page, id) => page.locator(`.pane-chrome[data-pane-id="${id}"]`);
const tabIds = (page) => page.locator("[data-tab-pane-id]").evaluateAll((els) => els.map((e) => e.dataset.tabPaneId));

function rows(page, id) {
  return pane(page, id)
    .locator(".xterm-rows > div")
    .evaluateAll((els) => els.map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()));
}

async function waitRow(page, id, what, match) {
  try {
    return await waitFor(what, async () => (await rows(page, id)).find((r) => match.test(r)));
  } catch (error) {
    error.message += `; the screen:\n${(await rows(page, id).catch(() => [])).filter(Boolean).join("\n")}`;
    throw error;
  }
}

// Types a line into the pane's terminal and waits for the row only its output makes.
async function run(page, id, line, match) {
  const screen = pane(page, id).locator(".xterm-screen");
  if (!(await screen.isVisible())) await page.locator(`[data-tab-pane-id="${id}"]`).click();
  await screen.click();
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
  return waitRow(page, id, `output of ${line}`, match);
}

// The shell's process id, printed under a fresh marker.
async function shellPid(page, id) {
  const marker = `pid${Math.random().toString(36).slice(2, 7)}`;
  const row = await run(page, id, `echo ${marker}-$$`, new RegExp(`^${marker}-\\d+$`));
  return row.split("-")[1];
}

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// A real drag: press, a first small move that starts it, stepped moves to the point, release.
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

// A point at fractions of an element's box.
async function at(locator, fx, fy) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width * fx, y: b.y + b.height * fy };
}

// The arrangement on screen: the visible panes with their boxes, as "A|B" (side by side) or "A/B" (stacked)
// for two; otherwise the ids ordered by position.
async function arrangement(page, names) {
  const boxes = await page.evaluate(() =>
    [...document.querySelectorAll(".workspace-layer.is-active .pane-chrome, .workspace-single-stack__pane.is-active .pane-chrome")]
      .filter((el) => el.getBoundingClientRect().width > 0 && el.checkVisibility({ visibilityProperty: true }))
      .map((el) => ({ id: el.dataset.paneId, ...el.getBoundingClientRect().toJSON() })),
  );
  const sorted = boxes.sort((a, b) => a.y - b.y || a.x - b.x);
  if (sorted.length === 2) {
    const [p, q] = sorted;
    return Math.abs(p.y - q.y) < 2 ? [p, q].sort((a, b) => a.x - b.x).map((b) => names[b.id]).join("|") : `${names[p.id]}/${names[q.id]}`;
  }
  return sorted.map((b) => names[b.id]).join(",");
}

const shellStarts = (app) => app.callsOf("ssh_shell").length;

// The app with `count` local terminal tabs, each with its prompt; gives their pane ids and names A, B, ….
async function openLocalTabs(t, count, options = {}) {
  const app = await openApp(t, { ...options, context: { viewport: { width: 1280, height: 800 } } });
  const { page } = app;
  for (let i = 0; i < count; i++) {
    if (i > 0) await page.locator(".workspace-tab--home").click();
    await page.getByRole("button", { name: "Open terminal" }).click();
    await waitFor(`shell ${i + 1}`, () => shellStarts(app) >= i + 1);
  }
  const ids = (await tabIds(page)).slice(1);
  const names = Object.fromEntries(ids.map((id, i) => [id, String.fromCharCode(65 + i)]));
  for (const id of ids) {
    await page.locator(`[data-tab-pane-id="${id}"]`).click();
    await waitRow(page, id, "a prompt", PROMPT);
  }
  return { ...app, ids, names };
}

// Drags a pane's header onto the tab bar's detach zone, which shows once the drag is under way.
async function dragHeaderToDetachZone(page, id) {
  const from = await center(pane(page, id).locator(".pane-chrome__identity"));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 8, from.y + 8, { steps: 3 });
  const zone = page.locator(".workspace-tabs__detach-drop");
  await zone.waitFor();
  const to = await center(zone);
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

// Drags tab `dragged` onto the body of the focused pane `target` at the given fractions.
async function dropTabOnBody(page, dragged, target, fx, fy) {
  const to = await at(pane(page, target).locator(".pane-chrome__body"), fx, fy);
  await drag(page, await center(page.locator(`[data-tab-pane-id="${dragged}"]`)), to);
}

describe("splitting by drag", () => {
  test("a tab dropped on the right fifth of another pane splits with the target left; both shells live on", async (t) => {
    const app = await openLocalTabs(t, 2);
    const { page, ids, names } = app;
    const [a, b] = ids;
    const pids = [await shellPid(page, a), await shellPid(page, b)];
    await page.locator(`[data-tab-pane-id="${a}"]`).click();
    await dropTabOnBody(page, b, a, 0.9, 0.5);
    await waitFor("the split", async () => (await arrangement(page, names)) === "A|B");
    await waitRow(page, a, "A's earlier output", new RegExp(`-${pids[0]}$`));
    await waitRow(page, b, "B's earlier output", new RegExp(`-${pids[1]}$`));
    assert.deepEqual([await shellPid(page, a), await shellPid(page, b)], pids);
    assert.equal(shellStarts(app), 2);
    assert.equal(await page.locator('[role="tab"]').count(), 2, "home and the workspace tab");
    assert.deepEqual(app.pageErrors, []);
  });

  test("the divider resizes both shells; Ctrl+Alt+R and a tab dropped on the divider rotate the split", async (t) => {
    const app = await openLocalTabs(t, 2);
    const { page, ids, names } = app;
    const [a, b] = ids;
    await page.locator(`[data-tab-pane-id="${a}"]`).click();
    await dropTabOnBody(page, b, a, 0.9, 0.5);
    await waitFor("the split", async () => (await arrangement(page, names)) === "A|B");

    const handle = page.locator(".workspace-split__resize-handle--v");
    const h = await center(handle);
    await page.mouse.move(h.x, h.y);
    await page.mouse.down();
    await page.mouse.move(h.x - 260, h.y, { steps: 20 });
    await page.mouse.up();
    const widths = () => Promise.all(ids.map((id) => pane(page, id).boundingBox().then((bb) => Math.round(bb.width))));
    await waitFor("the divider moved", async () => {
      const [left, right] = await widths();
      return left < right - 400;
    }).catch(async (error) => {
      error.message += `: ${await widths()}`;
      throw error;
    });

    const sessionOf = (id) => app.callsOf("ssh_shell")[ids.indexOf(id)].payload.args.sessionId;
    const lastGrid = (id) => {
      const pushes = app.callsOf("ssh_resize").map((c) => c.payload.args).filter((x) => x.sessionId === sessionOf(id));
      return pushes.at(-1) ?? app.callsOf("ssh_shell")[ids.indexOf(id)].payload.args;
    };
    for (const id of ids) {
      const marker = `sz${names[id]}`;
      const row = await run(page, id, `echo ${marker} $(stty size)`, new RegExp(`^${marker} \\d+ \\d+$`));
      const [, r, c] = row.split(" ").map(Number);
      assert.deepEqual([c, r], [lastGrid(id).cols, lastGrid(id).rows], `${names[id]}: stty size is its last resize`);
    }

    const inputsBefore = app.callsOf("ssh_input").length;
    await pane(page, b).locator(".xterm-screen").click();
    await page.keyboard.press("Control+Alt+r");
    await waitFor("the stacked split", async () => (await arrangement(page, names)) === "A/B");
    assert.equal(app.callsOf("ssh_input").length, inputsBefore, "the shortcut sent nothing to the shell");

    const workspaceTab = page.locator(".workspace-tab--workspace");
    await drag(page, await center(workspaceTab), await center(page.locator(".workspace-split__resize-handle--h")));
    await waitFor("side by side again", async () => (await arrangement(page, names)) === "A|B");
    assert.equal(shellStarts(app), 2);
  });

  test("a fifth pane is refused with the alert; Detach and the detach zone make panes tabs again", async (t) => {
    const app = await openLocalTabs(t, 5);
    const { page, ids, names } = app;
    const [a, b, c, d, e] = ids;
    await page.locator(`[data-tab-pane-id="${a}"]`).click();
    await dropTabOnBody(page, b, a, 0.9, 0.5);
    await waitFor("A|B", async () => (await arrangement(page, names)) === "A|B");
    await dropTabOnBody(page, c, a, 0.5, 0.9);
    // D's tab moves left once C's tab has gone from the bar: it is measured after that.
    await waitFor("three panes", async () => (await arrangement(page, names)) === "A,B,C");
    await dropTabOnBody(page, d, b, 0.5, 0.9);
    await waitFor("four panes", async () => (await arrangement(page, names)) === "A,B,C,D");
    const fourBoxes = await page.locator(".workspace-split .pane-chrome").evaluateAll((els) => els.map((el) => el.dataset.paneId));

    await dropTabOnBody(page, e, a, 0.1, 0.5);
    await page.getByText(FULL_ALERT).waitFor();
    await page.getByRole("button", { name: "OK" }).click();
    assert.equal(await arrangement(page, names), "A,B,C,D");
    assert.deepEqual(await page.locator(".workspace-split .pane-chrome").evaluateAll((els) => els.map((el) => el.dataset.paneId)), fourBoxes);
    assert.deepEqual((await tabIds(page)).slice(1), [e], "E stays a tab of its own");

    await pane(page, d).getByRole("button", { name: "Detach pane from workspace" }).click();
    await waitFor("D alone", async () => (await arrangement(page, names)) === "D");
    await page.locator(".workspace-tab--workspace").click();
    await waitFor("three panes", async () => (await arrangement(page, names)) === "A,B,C");

    await dragHeaderToDetachZone(page, c);
    await waitFor("C detached", async () => (await arrangement(page, names)) === "C");
    await page.locator(".workspace-tab--workspace").click();
    await waitFor("A|B left", async () => (await arrangement(page, names)) === "A|B");
    assert.equal(shellStarts(app), 5);
    for (const id of [c, d]) await waitRow(page, id, `${names[id]}'s prompt`, PROMPT);
  });
});

describe("keyboard shortcuts", () => {
  test("Ctrl+W closes one tab, even held, and never reaches the shell; Ctrl+T and Escape; Ctrl+Tab cycles through home", async (t) => {
    const app = await openLocalTabs(t, 3);
    const { page, ids } = app;
    const [a, b, c] = ids;
    await pane(page, c).locator(".xterm-screen").click();
    const sessionC = app.callsOf("ssh_shell")[2].payload.args.sessionId;
    await page.keyboard.down("Control");
    await page.keyboard.down("w");
    await page.keyboard.down("w");
    await page.keyboard.down("w");
    await page.keyboard.up("w");
    await page.keyboard.up("Control");
    await waitFor("C closed", async () => !(await tabIds(page)).includes(c));
    await waitFor("C's disconnect", () => app.callsOf("ssh_disconnect").some((x) => x.payload.sessionId === sessionC));
    assert.deepEqual((await tabIds(page)).slice(1), [a, b], "one tab closed");
    assert.ok(!app.callsOf("ssh_input").some((x) => x.payload.args.data.includes("\x17")), "no Ctrl+W reached a shell");

    await page.locator(`[data-tab-pane-id="${b}"]`).click();
    await pane(page, b).locator(".xterm-screen").click();
    await page.keyboard.press("Control+t");
    const picker = page.getByRole("dialog", { name: "New tab" });
    await picker.waitFor();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });

    const focusedTab = () => page.locator('[role="tab"][aria-selected="true"]').getAttribute("data-tab-pane-id");
    await pane(page, b).locator(".xterm-screen").click();
    // Each press moves one tab on, so the next one is pressed once the focus shows where this one led.
    for (const [key, next] of [["Control+Tab", "tesmoro-home"], ["Control+Tab", a], ["Control+Tab", b], ["Control+Shift+Tab", a]]) {
      const from = await focusedTab();
      await page.keyboard.press(key);
      await waitFor(`${key} from ${from} to ${next}`, async () => (await focusedTab()) !== from);
      assert.equal(await focusedTab(), next, `${key} from ${from}`);
    }
    assert.ok(!app.callsOf("ssh_input").some((x) => x.payload.args.data.includes("\t")), "no Tab reached a shell");
  });

  test("at ten tabs the new-tab button is disabled and Ctrl+T alerts", async (t) => {
    const app = await openLocalTabs(t, 1);
    const { page } = app;
    for (let i = 2; i <= 10; i++) {
      await page.locator(".workspace-tabs__new").click();
      await page.getByRole("dialog", { name: "New tab" }).getByRole("button", { name: /Localhost/ }).click();
      await waitFor(`tab ${i}`, async () => (await tabIds(page)).length === i + 1);
    }
    const plus = page.locator(".workspace-tabs__new");
    assert.equal(await plus.isDisabled(), true);
    assert.equal(await plus.getAttribute("title"), "Maximum sessions (10)");
    await page.locator(".workspace-tab--home").click();
    await page.keyboard.press("Control+t");
    await page.getByText("Maximum sessions reached (10).").waitFor();
    assert.equal(await page.getByRole("dialog", { name: "New tab" }).count(), 0);
  });
});

describe("tab bar", () => {
  test("reordering follows the half-tab rule, home takes no drop, a blank rename brings back the automatic title", async (t) => {
    const app = await openLocalTabs(t, 3);
    const { page, ids } = app;
    const [a, b, c] = ids;
    const tab = (id) => page.locator(`[data-tab-pane-id="${id}"]`);
    await drag(page, await center(tab(c)), await at(tab(a), 0.8, 0.5));
    await waitFor("C after A", async () => (await tabIds(page)).join() === ["tesmoro-home", a, c, b].join());
    await drag(page, await center(tab(b)), await at(tab(a), 0.2, 0.5));
    await waitFor("B before A", async () => (await tabIds(page)).join() === ["tesmoro-home", b, a, c].join());
    await drag(page, await center(tab(c)), await center(page.locator(".workspace-tab--home")));
    await drag(page, await center(tab(a)), await at(page.locator(".workspace-tab--home"), 0.1, 0.5));
    assert.deepEqual(await tabIds(page), ["tesmoro-home", b, a, c], "drops on home change nothing");

    await tab(a).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    await page.getByRole("textbox", { name: "Tab name" }).fill("Build box");
    await page.keyboard.press("Enter");
    await tab(a).getByText("Build box").waitFor();
    await tab(a).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    await page.getByRole("textbox", { name: "Tab name" }).fill("   ");
    await page.keyboard.press("Enter");
    await tab(a).getByText("Localhost").waitFor();
    assert.equal(shellStarts(app), 3);
  });

  test("a header dropped on another header swaps the leaves; a drag released over a terminal applies once, also without the native drop", async (t) => {
    const applied = [];
    const app = await openLocalTabs(t, 3, {
      storage: { "tesmoro.debug": "1" },
      onPage: (page) => page.on("console", (m) => m.text().startsWith("[split] movePaneByDrag applied") && applied.push(m.text())),
      // Stands in for a webview that drops the native drop event over a canvas: drops never reach the page. The
      // count of drag ends seen by the window comes after the header's own end handler (the release fallback).
      initScript: [
        () => {
          window.addEventListener("drop", (e) => window.__swallowDrops && e.stopImmediatePropagation(), true);
          window.__dragEnds = 0;
          window.addEventListener("dragend", () => window.__dragEnds++);
        },
      ],
    });
    const { page, ids, names } = app;
    const [a, b] = ids;
    await page.locator(`[data-tab-pane-id="${a}"]`).click();
    await dropTabOnBody(page, b, a, 0.9, 0.5);
    await waitFor("A|B", async () => (await arrangement(page, names)) === "A|B");
    const pids = [await shellPid(page, a), await shellPid(page, b)];

    await drag(page, await center(pane(page, a).locator(".pane-chrome__identity")), await center(pane(page, b).locator(".pane-chrome__toolbar")));
    await waitFor("B|A", async () => (await arrangement(page, names)) === "B|A");

    // A's header released over the bottom of B's terminal canvas: the native drop applies it, the fallback not.
    applied.length = 0;
    const endsBefore = await page.evaluate(() => window.__dragEnds);
    await drag(page, await center(pane(page, a).locator(".pane-chrome__identity")), await at(pane(page, b).locator(".xterm-screen"), 0.5, 0.85));
    await waitFor("B/A", async () => (await arrangement(page, names)) === "B/A");
    await waitFor("the move's log line", () => applied.length >= 1);
    // However late the drag's end comes after its drop, the fallback it runs must not apply the move again.
    await waitFor("the drag's end", () => page.evaluate((n) => window.__dragEnds > n, endsBefore));
    assert.equal(applied.length, 1);

    // The same drop without the native event: the release point decides, once.
    applied.length = 0;
    await page.evaluate(() => (window.__swallowDrops = true));
    await drag(page, await center(pane(page, a).locator(".pane-chrome__identity")), await at(pane(page, b).locator(".xterm-screen"), 0.85, 0.5));
    await waitFor("B|A by the fallback", async () => (await arrangement(page, names)) === "B|A");
    assert.equal(applied.length, 1);
    assert.equal(await page.locator(".pane-drop-overlay").count(), 0, "the drag ended");

    // Over the tab bar's detach zone, also without the native drop: the workspace dissolves.
    await dragHeaderToDetachZone(page, a);
    await waitFor("A alone", async () => (await arrangement(page, names)) === "A");
    assert.deepEqual((await tabIds(page)).slice(1).sort(), [...ids].sort());
    assert.equal(await page.locator(".workspace-tab--workspace").count(), 0);
    await waitRow(page, a, "A's earlier output", new RegExp(`-${pids[0]}$`));
    assert.deepEqual([await shellPid(page, a), await shellPid(page, b)], pids);
    assert.equal(shellStarts(app), 3);
  });
});

describe("closing everything", () => {
  let sshd;
  before(async () => {
    sshd = await startSshd();
  });
  after(async () => {
    await sshd?.close();
  });

  test('"Close all tabs" with two remote panes disconnects both, then shows the home screen', async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const keyPath = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
    const hosts = [
      { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" },
      { id: "box", name: "Box", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: keyPath },
    ];
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify(hosts) }, env: { USER: "e2e-user" } });
    const { page } = app;
    const from = sshd.logSize();
    for (let i = 1; i <= 2; i++) {
      if (i > 1) await page.locator(".workspace-tab--home").click();
      await page.getByRole("button", { name: "Connect to Box" }).click();
      await waitFor(`remote shell ${i}`, () => shellStarts(app) >= i);
    }
    const ids = (await tabIds(page)).slice(1);
    for (const id of ids) {
      await page.locator(`[data-tab-pane-id="${id}"]`).click();
      await waitRow(page, id, "a remote prompt", PROMPT);
    }
    await page.locator(`[data-tab-pane-id="${ids[0]}"]`).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Close all tabs" }).click();
    const disconnects = () => sshd.logSince(from).split("Disconnected from user").length - 1;
    await waitFor("two disconnects in the sshd log", () => disconnects() >= 2);
    const sessions = app.callsOf("ssh_shell").map((x) => x.payload.args.sessionId);
    assert.deepEqual(app.callsOf("ssh_disconnect").map((x) => x.payload.sessionId).sort(), [...sessions].sort());
    await page.getByRole("button", { name: "Open terminal" }).waitFor();
    assert.equal(await page.locator('[role="tab"]').count(), 0);
  });
});
