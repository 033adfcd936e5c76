// Editor benchmarks through the real interface in Chromium, over the end-to-end relay to tesmoro-headless, on
// a Localhost editor pane. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/editor/editor_bench.mjs [switches] [mib]
//
// 1. Twenty tab switches between two TypeScript files: TypeScript workers started (target: one).
// 2. A 5 MiB file: from its read reply reaching the page to a typed character in its document (target: 2 s).
// 3. Typing 50 characters: writes of the application store meanwhile (target: none).

import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";

import { HOSTS_FILE, openApp, tempDir, waitFor } from "../../tests/e2e/support/app.mjs";
import { runScript, t } from "../support/script.mjs";

const SWITCHES = Number(process.argv[2] ?? 20);
const MIB = Number(process.argv[3] ?? 5);
const EDITABLE_TARGET_MS = 2000;

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "bench", authType: "local" };

// Counts the page's TypeScript workers and records when each read reply reaches the page.
const instrument = [
  () => {
    window.__tsWorkers = 0;
    window.__reads = [];
    const Native = window.Worker;
    window.Worker = class extends Native {
      constructor(url, options) {
        super(url, options);
        if (String(url).includes("ts.worker")) window.__tsWorkers += 1;
      }
    };
    const wrap = () => {
      const sftp = window.api?.sftp;
      if (!sftp || sftp.__wrapped) return false;
      const readFile = sftp.readFile;
      sftp.readFile = async (...args) => {
        const reply = await readFile(...args);
        window.__reads.push({ path: args[1], at: performance.now() });
        return reply;
      };
      sftp.__wrapped = true;
      return true;
    };
    const timer = setInterval(() => wrap() && clearInterval(timer), 1);
  },
  undefined,
];

const store = (page, fn, arg) => page.evaluate(async ({ fn, arg }) => {
  const s = (await window.__TESMORO_TEST__.store()).getState();
  return new Function("s", "arg", fn)(s, arg);
}, { fn, arg });

async function main() {
  const home = await tempDir(t, "tesmoro-bench-");
  const work = path.join(home, "work");
  await mkdir(work);
  const a = path.join(work, "a.ts");
  const b = path.join(work, "b.ts");
  const big = path.join(work, "big.txt");
  await writeFile(a, "export const a: number = 1;\n");
  await writeFile(b, "export const b: string = 'b';\n");
  await writeFile(big, `${"x".repeat(79)}\n`.repeat((MIB * 1024 * 1024) / 80));
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) },
    env: { USER: "bench" },
    initScript: instrument,
  });
  const { page } = app;
  await page.waitForFunction(() => window.__TESMORO_TEST__);
  const paneId = await store(page, `const id = s.addTab(); s.setPane(id, { kind: "editor", hostId: "tesmoro-localhost",
    editorPath: arg[0], editorTabs: arg, sessionId: null, status: "idle" }); s.setFocusedPane(id); return id;`, [a, b, big]);
  const view = (file) => page.locator(`.editor-panel__view[data-path="${file}"] .monaco-editor`);
  await view(a).waitFor({ timeout: 60_000 });

  for (let i = 0; i < SWITCHES; i++) {
    const file = i % 2 === 0 ? b : a;
    await store(page, "s.activateEditorTab(arg.id, arg.file)", { id: paneId, file });
    await view(file).waitFor();
  }
  await page.waitForTimeout(500); // a worker started late by the last switch would show here
  const workers = await page.evaluate(() => window.__tsWorkers);
  console.log(`${SWITCHES} tab switches: ${workers} TypeScript worker(s) started (target 1)`);

  await store(page, "s.activateEditorTab(arg.id, arg.file)", { id: paneId, file: big });
  await view(big).waitFor({ timeout: 60_000 });
  const shownAt = await page.evaluate(() => performance.now());
  await view(big).locator(".view-lines").click();
  const clickedAt = await page.evaluate(() => performance.now());
  await page.keyboard.press("Control+Home");
  const readAt = await page.evaluate((file) => window.__reads.find((r) => r.path === file)?.at, big);
  const typing = page.evaluate(async (file) => {
    const docs = await window.__TESMORO_TEST__.editorDocuments();
    const s = (await window.__TESMORO_TEST__.store()).getState();
    const session = Object.values(s.panes).find((p) => p.editorPath === file).sessionId;
    while (!docs.documentBuffer(session, file)?.getValue().startsWith("!")) await new Promise((r) => setTimeout(r, 5));
    return performance.now();
  }, big);
  await page.keyboard.type("!");
  const editableAt = await typing;
  const editableMs = editableAt - readAt;
  console.log(`shown ${Math.round(shownAt - readAt)} ms, clicked ${Math.round(clickedAt - readAt)} ms`);
  console.log(`${MIB} MiB file: a typed character in its document ${Math.round(editableMs)} ms after the read reply (target ${EDITABLE_TARGET_MS} ms)`);

  await page.evaluate(async () => {
    const store = await window.__TESMORO_TEST__.store();
    window.__storeWrites = 0;
    window.__stopCounting = store.subscribe(() => (window.__storeWrites += 1));
  });
  await page.keyboard.type("typing fifty characters into the editor, no store!");
  await waitFor("the typed text", () => page.evaluate(() => document.querySelector(".editor-panel .view-line")?.textContent.includes("store!")));
  const storeWrites = await page.evaluate(() => (window.__stopCounting(), window.__storeWrites));
  console.log(`typing 50 characters: ${storeWrites} application store write(s) (target 0)`);

  const ok = workers === 1 && editableMs <= EDITABLE_TARGET_MS && storeWrites === 0;
  console.log(ok ? "all targets met" : "a target was missed");
  return ok;
}

runScript(main);
