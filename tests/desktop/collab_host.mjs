// The host side of the desktop window's collaboration phase. Ana, a Chromium page through the test relay on a
// HOME of her own, shares an SFTP pane on the loopback sshd whose folder holds one file; the desktop window's
// HOME is signed in as Bo to the same account service (with its relay). Once the share is up it prints one line,
// "share " and {code, name, size, sha256}; when its standard input closes (the window is done) it checks that the
// relay answered Bo's socket with "ready" and that Ana's page reported no error.
//   node collab_host.mjs DESKTOP_HOME

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmod, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { signedInHome } from "../e2e/support/account.mjs";
import { tempDir } from "../e2e/support/app.mjs";
import { collabInstance, collabNames, connectTerminal, relayStats, sharePane } from "../e2e/support/collab.mjs";

const desktopHome = process.argv[2];
const NAME = "shared.bin";
const SIZE = 300_000;

test("the host of the desktop window's collaboration", { timeout: 300_000 }, async (t) => {
  const windowDone = new Promise((resolve) => {
    process.stdin.on("end", resolve).resume();
  });
  const sshd = await startSshd();
  t.after(() => sshd.close());
  const [anaName, boName] = collabNames();
  await signedInHome(t, { home: desktopHome, username: boName });

  const dir = await tempDir(t, "tesmoro-desktop-collab-");
  await chmod(dir, 0o777);
  const bytes = Buffer.alloc(SIZE, 0).map((_, i) => (i * 7 + (i >> 9)) & 255);
  await writeFile(path.join(dir, NAME), bytes, { mode: 0o644 });

  const ana = await collabInstance(t, sshd, anaName);
  await connectTerminal(ana);
  await ana.page.getByRole("button", { name: "SFTP", exact: true }).click();
  await ana.page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
  await ana.page.getByLabel("Remote path").fill(dir);
  await ana.page.getByLabel("Remote path").press("Enter");
  await ana.page.locator(".sftp-row", { hasText: NAME }).waitFor();
  const code = await sharePane(ana, "Share sftp");
  const sha256 = createHash("sha256").update(bytes).digest("hex");
  process.stdout.write(`share ${JSON.stringify({ code, name: NAME, size: SIZE, sha256 })}\n`);

  await windowDone;
  const { stats } = await relayStats();
  const bo = (await stats()).connections.filter((c) => c.user === boName);
  assert.ok(bo.some((c) => c.out?.ready?.count === 1), `the window's socket got "ready": ${JSON.stringify(bo)}`);
  assert.deepEqual(ana.pageErrors, []);
});
