// A shared SFTP pane between two app instances in Chromium: the read-only list of a view-only guest, the full
// file panel on the relay once granted, a download into the guest's machine, an upload in chunks with its
// pause, and injected uploads the host refuses.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, writeFileSync } from "node:fs";
import { chmod, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { tempDir, waitFor } from "./support/app.mjs";
import { collabInstance, collabNames, connectTerminal, MIRROR, relayStats, run, sharePane, typeCode, waitRows } from "./support/collab.mjs";

const UPLOAD_BYTES = 24_000_000;
const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
// The upload's bytes, made the same way in the page and here.
const pattern = (n) => {
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) out[i] = (i * 31 + (i >> 11)) & 255;
  return out;
};

describe("collaboration on a shared SFTP pane", () => {
  let sshd, svc, stats, connOf;
  before(async () => {
    sshd = await startSshd();
    ({ svc, stats, connOf } = await relayStats());
  });
  after(() => sshd?.close());

  test("read-only list, the full panel once granted, a download, a paced upload and refused injected uploads", async (t) => {
    const [anaName, boName] = collabNames();
    const dir = await tempDir(t, "tesmoro-collab-sftp-");
    await chmod(dir, 0o777);
    const download = Buffer.from(pattern(750_000).map((b) => b ^ 0x5a));
    await writeFile(path.join(dir, "big.bin"), download, { mode: 0o644 });
    await writeFile(path.join(dir, "note.txt"), "n", { mode: 0o644 });

    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    await connectTerminal(ana);
    await ana.page.getByRole("button", { name: "SFTP", exact: true }).click();
    await ana.page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
    await ana.page.getByLabel("Remote path").fill(dir);
    await ana.page.getByLabel("Remote path").press("Enter");
    await ana.page.locator(".sftp-row", { hasText: "big.bin" }).waitFor();
    const code = await sharePane(ana, "Share sftp");
    await (await typeCode(bo, code)).press("Enter");

    // Joined writing: revoked, the list is the host's broadcast; granted again, the panel itself.
    await bo.page.locator(".sftp-panel").waitFor();
    await ana.page.getByRole("button", { name: `Revoke typing for ${boName}` }).click();
    const listing = bo.page.locator(".collab-listing");
    await listing.waitFor();
    assert.equal(await listing.locator(".collab-listing__path").textContent(), dir);
    assert.deepEqual(await listing.locator(".collab-listing__row").allInnerTexts(), ["file\tbig.bin", "file\tnote.txt"].map((r) => r.replace("\t", "\n")));
    assert.equal(await bo.page.getByRole("button", { name: "SFTP", exact: true }).isDisabled(), true);
    if (process.env.COLLAB_SHOTS) await bo.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "guest-readonly.png") });
    await ana.page.getByRole("button", { name: `Allow ${boName} to type` }).click();
    const row = bo.page.locator(".sftp-row", { hasText: "big.bin" });
    await row.waitFor();

    // The download arrives in pieces and lands whole on Bo's machine.
    const saved = bo.page.waitForEvent("download");
    await row.click({ button: "right" });
    await bo.page.getByRole("menuitem", { name: "Download", exact: true }).click();
    const file = await (await saved).path();
    assert.equal(sha(await readFile(file)), sha(download));
    const chunks = (await connOf(anaName)).in["sftp-rpc-result"].count;
    assert.ok(chunks >= 5, `${chunks} result frames`);

    // A 24,000,000-byte drop goes as 105 chunks with one pause, and arrives whole.
    const rateBefore = (await stats()).drops.rate ?? 0;
    await bo.page.evaluate((n) => {
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = (i * 31 + (i >> 11)) & 255;
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], "up.bin"));
      const el = document.querySelector(".sftp-list");
      for (const type of ["dragenter", "dragover", "drop"]) el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, UPLOAD_BYTES);
    await waitFor("the upload written", async () => existsSync(path.join(dir, "up.bin")) && (await readFile(path.join(dir, "up.bin"))).length === UPLOAD_BYTES, 120_000);
    assert.equal(sha(await readFile(path.join(dir, "up.bin"))), sha(pattern(UPLOAD_BYTES)));
    const relay = await stats();
    assert.equal(relay.drops.rate ?? 0, rateBefore);
    assert.equal(relay.drops.too_large ?? 0, 0);
    assert.ok((await connOf(boName)).in["sftp-rpc"].largest <= 491_520);

    // Uploads injected as Bo that could never be whole are refused and write nothing.
    const anaConn = (await connOf(anaName)).connId;
    const from = (await connOf(boName)).connId;
    const stream = await bo.page.evaluate(() => document.querySelector("[data-collab-pane]").getAttribute("data-collab-pane"));
    const inject = (reqId, args) =>
      svc.control("POST", "ws/inject", { connId: anaConn, frame: { type: "sftp-rpc", op: "upload", reqId, stream, from, args: { remotePath: `${dir}/${reqId}`, ...args } } });
    await inject("missing", { chunk: "QUFB", seq: 0, total: 3 });
    await inject("missing", { chunk: "QUFB", seq: 2, total: 3 });
    await inject("mixed", { chunk: "QUFB", seq: 0, total: 2 });
    await inject("mixed", { chunk: "QUFB", seq: 1, total: 3 });
    await inject("huge", { chunk: "QUFB", seq: 0, total: 1_000_000 });
    await waitFor("the refusals", async () => {
      const out = (await stats()).connections.find((c) => c.connId === from)?.out["sftp-rpc-result"]?.count ?? 0;
      return out >= chunks + 2;
    });
    for (const name of ["missing", "mixed", "huge"]) assert.equal(existsSync(path.join(dir, name)), false, name);

    // A folder of 20,000 entries: its listing is too large for one frame and comes whole, in pieces.
    const many = await tempDir(t, "tesmoro-collab-many-");
    await chmod(many, 0o755);
    const ENTRIES = 20_000;
    const entry = (i) => `entry-${String(i).padStart(5, "0")}-with-a-somewhat-longer-name.txt`;
    for (let i = 0; i < ENTRIES; i++) writeFileSync(path.join(many, entry(i)), "");
    const resultsBefore = (await connOf(boName)).out["sftp-rpc-result"].count;
    await bo.page.getByLabel("Remote path").fill(many);
    await bo.page.getByLabel("Remote path").press("Enter");
    await bo.page.locator(".sftp-header__counts", { hasText: `${ENTRIES} files` }).waitFor({ timeout: 60_000 });
    await bo.page.locator(".sftp-list").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await bo.page.locator(".sftp-row", { hasText: entry(ENTRIES - 1) }).waitFor();
    assert.ok((await connOf(boName)).out["sftp-rpc-result"].count - resultsBefore >= 4, "the listing in pieces");
    assert.ok((await connOf(anaName)).in["sftp-rpc-result"].largest <= 491_520);
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });

  test("a writing guest turns the shared terminal into SFTP, and the share follows the host's focus", async (t) => {
    const [anaName, boName] = collabNames();
    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    await connectTerminal(ana);
    await ana.page.locator(".terminal-panel-host .xterm-screen").click();
    const code = await sharePane(ana, "Share terminal");
    await (await typeCode(bo, code)).press("Enter");
    await bo.page.locator(".collab-mirror-terminal").waitFor();

    await bo.page.getByRole("button", { name: "SFTP", exact: true }).click();
    await ana.page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
    await bo.page.getByRole("tab", { name: `${anaName}'s sftp` }).waitFor();
    const hostPath = await ana.page.getByLabel("Remote path").inputValue();
    await waitFor("Bo's panel in the host's folder", async () => (await bo.page.locator(".sftp-panel").count()) && (await bo.page.getByLabel("Remote path").inputValue()) === hostPath);

    // A second terminal of Ana's takes the share with it once focused and connected.
    await ana.page.locator(".workspace-tab--home").click();
    await ana.page.getByRole("button", { name: "Connect to Loopback" }).click();
    await ana.page.locator('.pane-chrome__toolbar[data-pane-kind="terminal"][data-connected="true"]').waitFor();
    await run(ana, "echo SECOND-$((7*7))", "the second terminal's line", /^SECOND-49$/);
    await bo.page.getByRole("tab", { name: `${anaName}'s terminal` }).waitFor();
    await waitRows(bo.page, MIRROR, "the second terminal mirrored", /^SECOND-49$/);
    if (process.env.COLLAB_SHOTS) {
      await bo.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "guest-terminal.png") });
      await ana.page.screenshot({ path: path.join(process.env.COLLAB_SHOTS, "host-panel.png") });
    }
    assert.deepEqual([...ana.pageErrors, ...bo.pageErrors], []);
  });
});
