// Collaboration between two app instances in Chromium: Ana shares a terminal on the loopback sshd, Bo joins
// from his own window and account. The mirror, write permission, the filter of automatic terminal replies,
// chat, invitations with their tones, leaving and rejoining, and the failures the panel reports.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { chmod } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { tempDir, waitFor } from "./support/app.mjs";
import {
  collabInstance, collabNames as names, connectTerminal, MIRROR, OWN, relayStats, run, sharePane, typeCode as joinByCode, waitRows,
} from "./support/collab.mjs";

describe("collaboration on a shared terminal", () => {
  let sshd;
  let svc, stats, connOf;
  before(async () => {
    sshd = await startSshd();
    ({ svc, stats, connOf } = await relayStats());
  });
  after(() => sshd?.close());

  const instance = (t, name) => collabInstance(t, sshd, name);
  const shareTerminal = async (ana) => {
    await ana.page.locator(`${OWN} .xterm-screen`).click();
    return sharePane(ana, "Share terminal", { shortcut: true });
  };

  test("a guest joins by code, mirrors what was printed before, types while allowed and sends no automatic replies", async (t) => {
    const [anaName, boName] = names();
    // The login user of the sshd may be another one: the folder lets it write.
    const dir = await tempDir(t, "tesmoro-collab-files-");
    await chmod(dir, 0o777);
    const ana = await instance(t, anaName);
    const bo = await instance(t, boName);
    await connectTerminal(ana);
    await run(ana, "echo MARK-$((6*7))-BEFORE", "the first marker", /^MARK-42-BEFORE$/);
    const code = await shareTerminal(ana);

    // The token travels only in the first frame, never in the address.
    const { upgrades } = await stats();
    assert.ok(upgrades.length >= 2);
    for (const u of upgrades) assert.deepEqual([u.path, u.hadQuery], ["/ws", false]);

    const field = await joinByCode(bo, `${code.toLowerCase()}x`);
    assert.equal(await field.inputValue(), code);
    await field.press("Enter");
    await bo.page.getByRole("tab", { name: `${anaName}'s terminal` }).waitFor();
    await waitRows(bo.page, MIRROR, "the marker printed before the join", /^MARK-42-BEFORE$/);

    // Joined with write permission: Bo's keystrokes reach Ana's shell.
    await bo.page.locator(`${MIRROR} .xterm-screen`).click();
    await bo.page.keyboard.type(`echo hi > ${dir}/x`);
    await bo.page.keyboard.press("Enter");
    await waitFor("Bo's file", () => existsSync(path.join(dir, "x")));

    // The host's terminal queries: Bo's mirror answers them itself, and none of it goes out as input.
    const inputsBefore = (await connOf(boName)).in.input?.count ?? 0;
    await run(ana, "printf '\\033[c'; printf '\\033[6n'; echo QUERIES-$((1+1))", "the queries' end", /^QUERIES-2$/);
    await waitRows(bo.page, MIRROR, "the queries in the mirror", /QUERIES-2$/);
    // Ana's own terminal answered too (as it should): those answers wait in her shell's line, cleared here.
    await waitFor("Ana's terminal's own answers", () => ana.callsOf("ssh_input").some((c) => /\x1b\[\d+;\d+R/.test(c.payload.args.data)));
    await ana.page.keyboard.press("Control+u");
    await run(ana, "echo SETTLED-$((2+2))", "a later line", /^SETTLED-4$/);
    await waitRows(bo.page, MIRROR, "the later line mirrored", /SETTLED-4$/);
    assert.equal((await connOf(boName)).in.input?.count ?? 0, inputsBefore);

    // "View only": what Bo types, and input injected as a stranger or with a forged sender, changes nothing.
    await ana.page.getByRole("button", { name: `Revoke typing for ${boName}` }).click();
    await bo.page.locator(".collab-member", { hasText: boName }).locator(".collab-badge--typing").waitFor({ state: "detached" });
    await bo.page.locator(`${MIRROR} .xterm-screen`).click();
    await bo.page.keyboard.type(`echo no > ${dir}/y`);
    await bo.page.keyboard.press("Enter");
    const stream = await bo.page.locator("[data-collab-pane]").getAttribute("data-collab-pane");
    const anaConn = await connOf(anaName);
    for (const from of [(await connOf(boName)).connId, "c-forged"])
      await svc.control("POST", "ws/inject", { connId: anaConn.connId, frame: { type: "input", stream, payload: `echo inj > ${dir}/z-${from}\r`, from } });
    await run(ana, "echo AFTER-$((3*3))", "Ana's own line", /^AFTER-9$/);
    await waitRows(bo.page, MIRROR, "Ana's line mirrored", /AFTER-9$/);
    assert.equal(existsSync(path.join(dir, "y")), false);
    assert.deepEqual(readdirSync(dir), ["x"]);
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });

  test("chat, an invitation with its tones, leaving with the rejoin card, and a wrong code", async (t) => {
    const [anaName, boName] = names();
    const ana = await instance(t, anaName);
    const bo = await instance(t, boName);
    await connectTerminal(ana);
    await shareTerminal(ana);

    // The invitation opens Bo's panel, counts on the toggle and plays its two tones.
    const inviteField = ana.page.getByLabel("Invite by username");
    await inviteField.fill(boName);
    await inviteField.press("Enter");
    const card = bo.page.locator(".collab-card--invite");
    await card.waitFor();
    assert.equal((await card.locator(".collab-card__title").textContent()).trim(), `${anaName} invited you to a terminal session`);
    assert.equal(await bo.page.locator(".workspace-tabs__collab-badge").textContent(), "1");
    await waitFor("the invitation's tones", async () => (await bo.page.evaluate(() => window.__tones.length)) >= 2);
    assert.deepEqual(await bo.page.evaluate(() => window.__tones), [587, 880]);

    if (process.env.COLLAB_SHOTS) await bo.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "guest-invited.png") });
    await card.getByRole("button", { name: "Join" }).click();
    await bo.page.getByRole("tab", { name: `${anaName}'s terminal` }).waitFor();
    assert.equal(await bo.page.locator(".workspace-tabs__collab-badge").count(), 0);

    // Bo's message appears once on Ana's side, under his name with the relay's time.
    const chat = bo.page.getByRole("textbox", { name: "Chat message" });
    await chat.fill("hello ana");
    await chat.press("Enter");
    const theirs = ana.page.locator(".collab-msg", { hasText: "hello ana" });
    await theirs.waitFor();
    await waitFor("Bo's echo confirmed", async () => (await bo.page.locator(".collab-msg.is-pending").count()) === 0);
    assert.equal(await theirs.count(), 1);
    assert.equal(await theirs.locator(".collab-msg__from").textContent(), boName);
    assert.match(await theirs.locator(".collab-msg__time").textContent(), /\d{2}.\d{2}/);
    assert.equal(await bo.page.locator(".collab-msg", { hasText: "hello ana" }).count(), 1);

    // With the preference "0" another invitation plays nothing.
    await bo.page.getByRole("button", { name: "Leave session" }).last().click();
    const rejoin = bo.page.locator(".collab-card", { hasText: "Session available" });
    await rejoin.waitFor();
    await bo.page.getByRole("button", { name: "Turn notification sounds off" }).click();
    assert.equal(await bo.page.evaluate(() => localStorage.getItem("tesmoro.v2.collabSoundEnabled")), "0");
    await inviteField.fill(boName);
    await inviteField.press("Enter");
    await card.waitFor();
    assert.equal(await bo.page.evaluate(() => window.__tones.length), 2);
    await card.getByRole("button", { name: "Dismiss" }).click();
    await rejoin.getByRole("button", { name: "Dismiss" }).click();
    await rejoin.waitFor({ state: "detached" });

    const field = await joinByCode(bo, "zzzzzz");
    await field.press("Enter");
    await bo.page.getByRole("alert").filter({ hasText: "Session not found or ended" }).waitFor();
    if (process.env.COLLAB_SHOTS) await bo.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "panel-start.png") });
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });

  test("five megabytes of coloured output reach the mirror whole, in frames within the bound, the guest's buffer capped", async (t) => {
    const [anaName, boName] = names();
    const ana = await instance(t, anaName);
    const bo = await collabInstance(t, sshd, boName, { recordFrames: true });
    await connectTerminal(ana);
    const code = await shareTerminal(ana);
    await (await joinByCode(bo, code)).press("Enter");
    await bo.page.locator(MIRROR).waitFor();
    const stream = await bo.page.locator("[data-collab-pane]").getAttribute("data-collab-pane");
    // What Bo holds of the stream, sampled every few milliseconds through the burst.
    await bo.page.evaluate(async (s) => {
      const collab = await window.__TESMORO_TEST__.collab();
      const samples = (window.__bufferSamples = { count: 0, max: 0 });
      window.__bufferSampler = setInterval(() => {
        samples.count += 1;
        samples.max = Math.max(samples.max, collab.guestStreamLength(s));
      }, 2);
    }, stream);

    // 52,000 coloured lines of 101 characters each (ESC grows to six bytes in JSON), between two markers that
    // only the output holds.
    const LINES = 52_000;
    await run(
      ana,
      `echo BURST-$((2+2))-START; i=0; while [ $i -lt ${LINES} ]; do printf '\\033[3%dm%090d\\033[0m\\n' $((i % 7)) $i; i=$((i+1)); done; echo BURST-$((8*8))-END`,
      "the burst's end", /^BURST-64-END$/,
    );
    await waitRows(bo.page, MIRROR, "the burst's end mirrored", /^BURST-64-END$/);
    const samples = await bo.page.evaluate(() => {
      clearInterval(window.__bufferSampler);
      return window.__bufferSamples;
    });

    // The characters between the markers: what Ana's terminal was sent and what reached Bo's page.
    const between = (text) => {
      const from = text.indexOf("BURST-4-START");
      const to = text.indexOf("BURST-64-END", from);
      return from >= 0 && to > from ? to - from : -1;
    };
    const printed = new Map();
    for (const line of ana.relay.lines) {
      if (!line.startsWith('{"t":"ch"')) continue;
      const m = JSON.parse(line);
      const chunk = typeof m.msg === "string" ? m.msg : typeof m.msg?.data === "string" ? m.msg.data : "";
      printed.set(m.id, (printed.get(m.id) ?? "") + chunk);
    }
    const expected = "BURST-4-START\r\n".length + LINES * 101;
    assert.deepEqual([...printed.values()].map(between).filter((n) => n >= 0), [expected]);
    assert.equal(between(await bo.page.evaluate((s) => window.__collabRx[s] ?? "", stream)), expected);

    assert.ok(samples.count > 10, `${samples.count} samples`);
    assert.ok(samples.max <= 262_144 && samples.max > 250_000, `largest buffer ${samples.max}`);
    const relay = await stats();
    const largest = Math.max(...relay.connections.filter((c) => c.open).flatMap((c) => Object.values(c.in).map((e) => e.largest)));
    assert.ok(largest <= 491_520, `largest frame ${largest}`);
    assert.deepEqual(relay.drops, {});
    assert.ok((await connOf(anaName)).in.data.count > 10);
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });
});
