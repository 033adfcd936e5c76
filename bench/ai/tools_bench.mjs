// Agent tool benchmark, run on demand (as root, like the e2e tests: the sshd fixture's throwaway users):
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/ai/tools_bench.mjs [rounds]
// Real tool calls from the page (Chromium → relay → headless host → loopback sshd), each beside the plain
// command a user would type, in one run on the same servers; medians of the rounds. Targets:
// - read_file of the last 2,000 lines of a 2.9 MiB file (whole snapshot, sliced in the page) and of an 8 MiB
//   file (range read on the host): each within 3× `ssh host 'base64 < f' | base64 -d`;
// - write_file of 500 KB: within 5× `sftp_write_file` of the same bytes on the same connection;
// - grep_files over a 10,000-file tree, with rg and without (fallback): within 2× `ssh host 'grep -rIl word .'`;
// - glob_files of the same tree: within 2× `ssh host 'find . -name "*.ts"'`;
// - reported only: what execViaSshChannel (echo + clean) adds to the bare ssh_exec_tool call on 1 MB of output.

import { execFile } from "node:child_process";
import { chmod, chown, mkdir, mkdtemp, readdir, rm, symlink, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { startSshd } from "../../tests/peers/sshd.mjs";
import { openToolHost } from "../../tests/e2e/support/aiTools.mjs";
import { runScript, t } from "../support/script.mjs";

const run = promisify(execFile);
const ROUNDS = Number(process.argv[2] ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function timed(fn) {
  const t0 = performance.now();
  const value = await fn();
  return { ms: performance.now() - t0, value };
}

// A shell line with the user's ssh client against the fixture; the time of the whole pipeline.
function sshLine(server, key, remote, local = "") {
  const ssh = [
    "ssh", "-i", key, "-p", String(server.port), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
    "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", `${server.user}@${server.address}`,
  ].map((w) => `'${w}'`).join(" ");
  const line = `${ssh} ${JSON.stringify(remote)}${local ? ` | ${local}` : ""} > /dev/null`;
  return () => timed(() => run("/bin/sh", ["-c", line], { maxBuffer: 64 * 1024 * 1024 }));
}

async function ownedBy(server, file) {
  const { stdout } = await run("/usr/bin/id", ["-u", server.user]);
  const { stdout: gid } = await run("/usr/bin/id", ["-g", server.user]);
  await chown(file, Number(stdout), Number(gid));
}

// 10,000 files in 100 folders, a third of them .ts, every tenth holding the word.
async function makeTree(root) {
  for (let d = 0; d < 100; d++) {
    const dir = path.join(root, `dir${d}`);
    await mkdir(dir, { recursive: true });
    await Promise.all(Array.from({ length: 100 }, (_, f) => {
      const ext = f % 3 === 0 ? "ts" : "txt";
      const body = `export const v${f} = ${d};\n${f % 10 === 0 ? "// word\n" : ""}`;
      return writeFile(path.join(dir, `f${f}.${ext}`), body);
    }));
  }
}

const results = [];
function report(label, toolMs, baseMs, target) {
  const ratio = toolMs / baseMs;
  results.push(ratio <= target);
  console.log(`${label}: tool ${toolMs.toFixed(0)} ms, plain ${baseMs.toFixed(0)} ms, ratio ${ratio.toFixed(2)} (target ≤ ${target})`);
}

async function main() {
  const shared = await mkdtemp(path.join(os.tmpdir(), "tesmoro-bench-tools-"));
  t.after(() => rm(shared, { recursive: true, force: true }));
  await chmod(shared, 0o755);
  const pathDir = path.join(shared, "path-without-rg");
  await mkdir(pathDir);
  for (const name of await readdir("/usr/bin")) if (name !== "rg") await symlink(path.join("/usr/bin", name), path.join(pathDir, name));
  const sshd = await startSshd();
  t.after(() => sshd.close());
  const noRg = await startSshd({ path: pathDir });
  t.after(() => noRg.close());

  const tree = path.join(shared, "tree");
  await makeTree(tree);
  await run("/bin/chmod", ["-R", "a+rX", tree]);

  const app = await openToolHost(t, sshd);
  const home = sshd.passwordUser.home;
  const key = await sshd.makeUserKey("ed25519", { folder: path.join(shared, "keys") });
  const r = await app.runner({ cwdHint: home });
  const call = (name, input) => timed(() => r.call(name, input));

  // Reads: the last 2,000 lines of each file.
  for (const [label, mib] of [["read_file, last 2,000 lines of 2.9 MiB (snapshot)", 2.9], ["read_file, last 2,000 lines of 8 MiB (range on the host)", 8]]) {
    const lineText = `${"r".repeat(79)}\n`;
    const lines = Math.floor((mib * 1024 * 1024) / lineText.length);
    const file = path.join(home, `read-${mib}.txt`);
    await writeFile(file, lineText.repeat(lines));
    await ownedBy(sshd, file);
    const plain = sshLine(sshd, key, `base64 < ${file}`, "base64 -d");
    const tool = [];
    const base = [];
    for (let i = 0; i < ROUNDS; i++) {
      const got = await call("read_file", { file_path: file, offset: lines - 1999, limit: 2000 });
      if (!got.value.startsWith("[... ")) throw new Error(`${label}: ${got.value.slice(0, 200)}`);
      tool.push(got.ms);
      base.push((await plain()).ms);
    }
    report(label, median(tool), median(base), 3);
  }

  // Write: 500 KB through the tool against the SFTP write of the same bytes on the pane's connection.
  {
    const content = Array.from({ length: 5000 }, (_, i) => `line ${i} ${"w".repeat(90)}`).join("\n").slice(0, 500_000);
    // A new file each round on both sides, so no round depends on the one before.
    const target = (i) => path.join(home, `write-500k-${i}.txt`);
    const viaSftp = (i) => path.join(home, `write-500k-sftp-${i}.txt`);
    await app.page.evaluate(async (id) => {
      const reply = await window.api.sftp.attachToSsh(id);
      if (reply && "error" in reply) throw new Error(reply.error);
    }, app.sessionId);
    const tool = [];
    const base = [];
    for (let i = 0; i < ROUNDS; i++) {
      const got = await call("write_file", { file_path: target(i), content });
      if (!/successfully/.test(got.value)) throw new Error(`write_file: ${got.value}`);
      tool.push(got.ms);
      base.push(await app.page.evaluate(async ({ id, file, text }) => {
        const t0 = performance.now();
        const reply = await window.api.sftp.writeFile(id, file, text);
        if (reply && "error" in reply) throw new Error(reply.error);
        return performance.now() - t0;
      }, { id: app.sessionId, file: viaSftp(i), text: content }));
    }
    report("write_file, 500 KB", median(tool), median(base), 5);
  }

  // Searches of the tree, with rg and on the server whose PATH lacks it.
  const grepPlain = sshLine(sshd, key, `cd ${tree} && grep -rIl word .`);
  const findPlain = sshLine(sshd, key, `cd ${tree} && find . -name "*.ts"`);
  const noRgApp = await openToolHost(t, noRg);
  const noRgRunner = await noRgApp.runner({ cwdHint: tree });
  const treeRunner = await app.runner({ cwdHint: tree });
  for (const [label, runner] of [["grep_files over 10,000 files, rg", treeRunner], ["grep_files over 10,000 files, without rg", noRgRunner]]) {
    const tool = [];
    const base = [];
    for (let i = 0; i < ROUNDS; i++) {
      const got = await timed(() => runner.call("grep_files", { pattern: "word", path: tree }));
      if (!/^Found \d+ file/.test(got.value)) throw new Error(`${label}: ${got.value.slice(0, 200)}`);
      tool.push(got.ms);
      base.push((await grepPlain()).ms);
    }
    report(label, median(tool), median(base), 2);
  }
  {
    const tool = [];
    const base = [];
    for (let i = 0; i < ROUNDS; i++) {
      const got = await timed(() => treeRunner.call("glob_files", { pattern: "*.ts", path: tree }));
      if (!got.value.includes(".ts")) throw new Error(`glob_files: ${got.value.slice(0, 200)}`);
      tool.push(got.ms);
      base.push((await findPlain()).ms);
    }
    report("glob_files over 10,000 files", median(tool), median(base), 2);
  }

  // execViaSshChannel on 1 MB of output, beside the bare exec of the same command.
  const overhead = await app.page.evaluate(async ({ id, rounds }) => {
    const { execViaSshChannel } = await window.__TESMORO_TEST__.aiTools();
    const command = "head -c 1000000 /dev/zero | tr '\\0' 'o' | fold -w 100";
    const wrapped = [];
    const bare = [];
    for (let i = 0; i < rounds; i++) {
      let t0 = performance.now();
      await execViaSshChannel(id, command);
      wrapped.push(performance.now() - t0);
      t0 = performance.now();
      await window.api.ssh.execTool({ sessionId: id, command, timeoutMs: 120000 });
      bare.push(performance.now() - t0);
    }
    const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { wrapped: mid(wrapped), bare: mid(bare) };
  }, { id: app.sessionId, rounds: ROUNDS });
  console.log(`execViaSshChannel on 1 MB of output: ${overhead.wrapped.toFixed(0)} ms, bare ssh_exec_tool ${overhead.bare.toFixed(0)} ms, echo + clean add ${(overhead.wrapped - overhead.bare).toFixed(0)} ms`);

  const ok = results.every(Boolean);
  console.log(ok ? "all targets met" : "a target was missed");
  return ok;
}

runScript(main);
