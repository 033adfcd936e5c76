// Collaboration benchmarks through two real app instances in Chromium (two HOMEs and accounts, the account
// service with its relay, the loopback sshd). Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless TESMORO_BIN_DIR=build/bin node bench/collab/collab_bench.mjs [keys]
//
// 1. A keystroke's echo: typed by the host into its own terminal, and by a writing guest into its mirror (which
//    goes host-ward over the relay and comes back as output). Target: the guest's p50 within 2× the host's
//    and under 50 ms.
// 2. A 5 MB coloured burst: until its last line shows in the host's terminal and in the guest's mirror.
//    Target: the guest within 1.5× the host; the host page's JS heap during the burst under +64 MB.
// 3. A 24,000,000-byte upload: dropped by the writing guest on his file panel (read, cut into chunks, relayed,
//    joined and written by the host) against the host's own `sftp_upload` of the same file into the same
//    folder, each until the whole file is on disk. Target: the guest within 3× the host.
// Both sides are timed the same way (key press to the row seen by a polling probe), so the probe's own cost
// is in both figures.

import { chmod, mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

import { startSshd } from "../../tests/peers/sshd.mjs";
import {
  collabInstance, collabNames, connectTerminal, MIRROR, OWN, run, sharePane, typeCode, waitRows,
} from "../../tests/e2e/support/collab.mjs";

const KEYS = Number(process.argv[2] ?? 30);
const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];

// Presses a key and waits until the screen's text under `selector` holds `count` of the marker letter.
async function echoTime(page, selector, letter, count) {
  const t0 = performance.now();
  await page.keyboard.press(letter);
  await page.waitForFunction(
    ([sel, l, n]) => {
      const text = [...document.querySelectorAll(`${sel} .xterm-rows > div`)].map((d) => d.textContent ?? "").join("");
      return text.split(l).length - 1 >= n;
    },
    [selector, letter, count],
    { polling: "raf" },
  );
  return performance.now() - t0;
}

const UPLOAD_BYTES = 24_000_000;
// The upload's bytes, made the same way here and in the guest's page.
function pattern(n) {
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) out[i] = (i * 31 + (i >> 11)) & 255;
  return out;
}

// Resolves once `file` holds `bytes` bytes, polled every 10 ms (at most two minutes).
async function whenWritten(file, bytes) {
  const deadline = Date.now() + 120_000;
  for (;;) {
    const size = await stat(file).then((s) => s.size, () => -1);
    if (size === bytes) return performance.now();
    if (Date.now() > deadline) throw new Error(`${file} never reached ${bytes} bytes`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The shared terminal turns into SFTP on a fresh folder (the share follows it), then both uploads run.
async function uploadBench(ana, bo) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "tesmoro-collab-bench-"));
  try {
    await chmod(dir, 0o777); // the sshd's login user may be another one
    const local = path.join(ana.home, "upload-source.bin");
    await writeFile(local, pattern(UPLOAD_BYTES));
    await ana.page.getByRole("button", { name: "SFTP", exact: true }).click();
    await ana.page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
    await ana.page.getByLabel("Remote path").fill(dir);
    await ana.page.getByLabel("Remote path").press("Enter");
    await bo.page.locator(".sftp-panel").waitFor({ timeout: 30_000 });
    const deadline = Date.now() + 30_000;
    while ((await bo.page.getByLabel("Remote path").inputValue()) !== dir) {
      if (Date.now() > deadline) throw new Error("the guest's panel never showed the host's folder");
      await bo.page.getByLabel("Remote path").fill(dir);
      await bo.page.getByLabel("Remote path").press("Enter");
    }
    const sessionId = ana.callsOf("sftp_list").at(-1).payload.args.sessionId;

    const h0 = performance.now();
    const reply = await ana.page.evaluate(([id, from, to]) => window.api.sftp.upload(id, from, to), [sessionId, local, `${dir}/host.bin`]);
    if (reply?.error) throw new Error(`sftp_upload: ${reply.error}`);
    const hostMs = (await whenWritten(path.join(dir, "host.bin"), UPLOAD_BYTES)) - h0;

    // The file is made in the page before the clock starts; the drop is what a person's drag gives the panel.
    await bo.page.evaluate((n) => {
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = (i * 31 + (i >> 11)) & 255;
      window.__benchFile = new File([bytes], "guest.bin");
    }, UPLOAD_BYTES);
    const g0 = performance.now();
    await bo.page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(window.__benchFile);
      const el = document.querySelector(".sftp-list");
      for (const type of ["dragenter", "dragover", "drop"]) el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    const guestMs = (await whenWritten(path.join(dir, "guest.bin"), UPLOAD_BYTES)) - g0;
    console.log(`upload of ${UPLOAD_BYTES} bytes: host sftp_upload ${hostMs.toFixed(0)} ms, guest ${guestMs.toFixed(0)} ms, ratio=${(guestMs / hostMs).toFixed(2)} (target ≤ 3)`);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const heap = (page) => page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);

async function main() {
  const sshd = await startSshd();
  try {
    const [anaName, boName] = collabNames();
    const ana = await collabInstance(t, sshd, anaName);
    const bo = await collabInstance(t, sshd, boName);
    await connectTerminal(ana);
    await ana.page.locator(`${OWN} .xterm-screen`).click();
    const code = await sharePane(ana, "Share terminal");
    await (await typeCode(bo, code)).press("Enter");
    await bo.page.locator(MIRROR).waitFor();

    // Host: "q" letters typed at its own prompt; guest: "j" letters typed into the mirror.
    await ana.page.locator(`${OWN} .xterm-screen`).click();
    const host = [];
    for (let i = 1; i <= KEYS; i++) host.push(await echoTime(ana.page, OWN, "q", i));
    await ana.page.keyboard.press("Control+u");
    await bo.page.locator(`${MIRROR} .xterm-screen`).click();
    const guest = [];
    for (let i = 1; i <= KEYS; i++) guest.push(await echoTime(bo.page, MIRROR, "j", i));
    await bo.page.keyboard.press("Control+u");
    const [h50, g50] = [percentile(host, 50), percentile(guest, 50)];
    console.log(`echo: host p50=${h50.toFixed(1)} ms, guest p50=${g50.toFixed(1)} ms, ratio=${(g50 / h50).toFixed(2)} (target ≤ 2 and < 50 ms)`);

    const heapBefore = await heap(ana.page);
    let peak = heapBefore;
    const sampler = setInterval(async () => {
      peak = Math.max(peak, await heap(ana.page).catch(() => 0));
    }, 100);
    const t0 = performance.now();
    const burst = "i=0; while [ $i -lt 52000 ]; do printf '\\033[3%dm%090d\\033[0m\\n' $((i % 7)) $i; i=$((i+1)); done; echo BURST-$((8*8))-END";
    const guestSeen = waitRows(bo.page, MIRROR, "the burst in the mirror", /^BURST-64-END$/).then(() => performance.now() - t0);
    await run(ana, burst, "the burst on the host", /^BURST-64-END$/);
    const hostMs = performance.now() - t0;
    const guestMs = await guestSeen;
    clearInterval(sampler);
    console.log(`burst: host ${hostMs.toFixed(0)} ms, guest ${guestMs.toFixed(0)} ms, ratio=${(guestMs / hostMs).toFixed(2)} (target ≤ 1.5)`);
    console.log(`host heap during the burst: +${((peak - heapBefore) / 2 ** 20).toFixed(1)} MB (target < 64 MB)`);

    await uploadBench(ana, bo);
  } finally {
    for (const fn of afterHooks.reverse()) await fn().catch(() => {});
    await sshd.close();
  }
}

await main();
process.exit(0);
