// The agent's file tools on a real host: reads with their cuts and refusals, writes and edits that land whole
// (checked on disk by hash and mode), the sound refusals (partial reads, newer files, non-UTF-8 bytes, files too
// large to rewrite), notebook cells, odd path names, sudo with and without a password, and a connection killed
// mid-write.

import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { chmod, chown, mkdir, readFile, rm, stat, symlink, utimes, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd, throwawayUserSkip } from "../peers/sshd.mjs";
import { waitFor } from "./support/app.mjs";
import { openToolHost } from "./support/aiTools.mjs";

const sha256 = (data) => createHash("sha256").update(data).digest("hex");

let sshd;
let uid;
let gid;
// Every test here needs the throwaway user: without one there is no server to start.
before(async () => {
  if (throwawayUserSkip) return;
  sshd = await startSshd();
  const info = await stat(sshd.passwordUser.home);
  uid = info.uid;
  gid = info.gid;
});
after(() => sshd?.close());

// A file in the remote user's home, owned by that user (its folders too).
async function hostFile(name, content, mode = 0o644) {
  const file = path.join(sshd.passwordUser.home, name);
  await hostDir(path.dirname(name));
  await writeFile(file, content);
  await chmod(file, mode);
  await chown(file, uid, gid);
  return file;
}

async function hostDir(name) {
  const dir = path.join(sshd.passwordUser.home, name);
  await mkdir(dir, { recursive: true });
  for (let d = dir; d.startsWith(sshd.passwordUser.home); d = path.dirname(d)) await chown(d, uid, gid);
  return dir;
}

describe("read_file", { skip: throwawayUserSkip }, () => {
  test("numbered lines, omitted-line notes, cut lines, ranged reads of a large log, and the refusals", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const three = await hostFile("read/three.txt", "alpha\nbeta\ngamma\n");
    assert.equal(await r.call("read_file", { file_path: three }), "1\talpha\n2\tbeta\n3\tgamma");
    assert.equal(await r.call("read_file", { file_path: three, offset: 2, limit: 1 }),
      "[... 1 lines omitted above]\n2\tbeta\n[... 1 lines omitted below. Use offset/limit to read more.]");

    const long = await hostFile("read/long.txt", "x".repeat(2500) + "\n");
    assert.equal(await r.call("read_file", { file_path: long }), `1\t${"x".repeat(2000)} [line truncated]`);

    // 5 MB log: a ranged read runs on the host; a whole read is refused before any snapshot.
    const lines = Array.from({ length: 100000 }, (_, i) => `line ${String(i + 1).padStart(6, "0")} ${"l".repeat(40)}`);
    const log = await hostFile("read/big.log", lines.join("\n") + "\n");
    const size = (await stat(log)).size;
    assert.ok(size > 5_000_000);
    const ranged = await r.call("read_file", { file_path: log, offset: 50000, limit: 20 });
    const shown = ranged.split("\n");
    assert.equal(shown[0], "[... 49999 lines omitted above]");
    assert.equal(shown[1], `50000\t${lines[49999]}`);
    assert.equal(shown[20], `50019\t${lines[50018]}`);
    assert.equal(shown[21], "[... 49981 lines omitted below. Use offset/limit to read more.]");
    assert.equal(await r.call("read_file", { file_path: log }),
      `Error: File is too large to read in full (${size} bytes, 100000 lines). Use offset and limit parameters to read specific sections (e.g. offset=1, limit=2000), or use grep_files to search for specific content.`);

    const png = await hostFile("read/pic.png", randomBytes(64));
    assert.equal(await r.call("read_file", { file_path: png }), `Error: Cannot read binary file: ${png}`);
    const nul = await hostFile("read/nul.dat", "a\0b");
    assert.equal(await r.call("read_file", { file_path: nul }), `Error: Cannot read binary file: ${nul} (binary content detected)`);
    assert.equal(await r.call("read_file", { file_path: "/dev/zero" }), "Error: Cannot read '/dev/zero': this device file would block or produce infinite output.");
    assert.match(await r.call("read_file", { file_path: path.join(app.remoteHome, "read") }), /^Error: .* is a directory/);
    await hostFile("read/sub/Notes.md", "n");
    assert.equal(await r.call("read_file", { file_path: path.join(app.remoteHome, "read", "notes.md") }),
      `Error: File not found or unreadable: ${path.join(app.remoteHome, "read", "notes.md")}\nDid you mean one of these?\n${path.join(app.remoteHome, "read", "sub", "Notes.md")}`);
    const twelve = await hostFile("read/twelve.bin.txt", Buffer.alloc(12 * 1024 * 1024, 0x61));
    assert.match(await r.call("read_file", { file_path: twelve }), /^Error: File is too large \(12\.0 MB, limit is 10 MB\)/);
    assert.deepEqual(app.pageErrors, []);
  });
});

describe("write_file and str_replace", { skip: throwawayUserSkip }, () => {
  test("new files in missing folders, large writes by hash with their mode kept, and the read-first rules", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const fresh = path.join(app.remoteHome, "w/new/deep/file.txt");
    assert.equal(await r.call("write_file", { file_path: fresh, content: "hello\n" }), `File created successfully at: ${fresh}`);
    assert.equal(await readFile(fresh, "utf8"), "hello\n");

    for (const kb of [200, 500]) {
      const target = await hostFile(`w/big-${kb}.sh`, "#!/bin/sh\n", 0o755);
      const content = Array.from({ length: kb * 10 }, (_, i) => `echo ${i} ${"z".repeat(90)}`).join("\n").slice(0, kb * 1000);
      assert.equal(await r.call("read_file", { file_path: target }), "1\t#!/bin/sh");
      assert.equal(await r.call("write_file", { file_path: target, content }), `The file ${target} has been updated successfully.`);
      assert.equal(sha256(await readFile(target)), sha256(content));
      assert.equal((await stat(target)).mode & 0o777, 0o755);
    }

    const partial = await hostFile("w/partial.txt", "one\ntwo\nthree\n");
    await r.call("read_file", { file_path: partial, offset: 2, limit: 1 });
    assert.equal(await r.call("write_file", { file_path: partial, content: "x" }), "Error: File has not been read yet. Read it first before writing to it.");
    const changed = await hostFile("w/changed.txt", "before\n");
    await utimes(changed, new Date(Date.now() - 60_000), new Date(Date.now() - 60_000));
    await r.call("read_file", { file_path: changed });
    await writeFile(changed, "by someone else\n");
    assert.equal(await r.call("write_file", { file_path: changed, content: "x" }),
      "Error: File has been modified since read, either by the user or by a linter. Read it again before attempting to write it.");
    assert.equal(await readFile(changed, "utf8"), "by someone else\n");
    const unread = await hostFile("w/unread.txt", "keep\n");
    assert.match(await r.call("write_file", { file_path: unread, content: "x" }), /already exists but has not been read in this session/);

    const tooMuch = "y".repeat(600_000);
    assert.equal(await r.call("write_file", { file_path: path.join(app.remoteHome, "w/huge.txt"), content: tooMuch }),
      "Error: Content too large to write in a single operation (585 KB). Maximum supported size is 500 KB. Consider splitting the content into smaller sections and writing them separately.");
    assert.match(await r.call("write_file", { file_path: path.join(app.remoteHome, "w"), content: "x" }), /is a directory/);
    assert.deepEqual(app.pageErrors, []);
  });

  test("edits keep curly quotes and CRLF; duplicates, 4 MB files and Latin-1 files are refused unchanged", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const curly = await hostFile("e/curly.txt", "He said \u201chello there\u201d and it\u2019s fine.\n");
    await r.call("read_file", { file_path: curly });
    assert.equal(await r.call("str_replace", { file_path: curly, old_string: 'said "hello there"', new_string: 'said "goodbye now"' }),
      `The file ${curly} has been updated successfully.`);
    assert.equal(await readFile(curly, "utf8"), "He said \u201cgoodbye now\u201d and it\u2019s fine.\n");

    const twice = await hostFile("e/twice.txt", "x = 1\nx = 1\n");
    await r.call("read_file", { file_path: twice });
    assert.match(await r.call("str_replace", { file_path: twice, old_string: "x = 1", new_string: "x = 2" }), /^Error: Found 2 matches of the string to replace, but replace_all is false\./);
    assert.equal(await r.call("str_replace", { file_path: twice, old_string: "x = 1", new_string: "x = 2", replace_all: true }),
      `The file ${twice} has been updated successfully.`);
    assert.equal(await readFile(twice, "utf8"), "x = 2\nx = 2\n");

    const crlf = await hostFile("e/crlf.txt", "first\r\nsecond\r\nthird\r\n");
    await r.call("read_file", { file_path: crlf });
    assert.equal(await r.call("str_replace", { file_path: crlf, old_string: "first\nsecond", new_string: "one\ntwo" }), `The file ${crlf} has been updated successfully.`);
    assert.equal(await readFile(crlf, "utf8"), "one\r\ntwo\r\nthird\r\n");

    const fourMb = await hostFile("e/four.txt", ("q".repeat(99) + "\n").repeat(42_000));
    const before4 = sha256(await readFile(fourMb));
    await r.call("read_file", { file_path: fourMb, offset: 1, limit: 10 });
    assert.match(await r.call("write_file", { file_path: fourMb, content: "tiny" }), /^Error: File (has not been read yet|is too large to rewrite safely \(4\.0 MB\))/);
    assert.equal(sha256(await readFile(fourMb)), before4);

    const latin = await hostFile("e/latin1.txt", Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
    const read = await r.call("read_file", { file_path: latin });
    assert.match(read, /^1\tcaf\ufffd\n\n\[Note: this file is not valid UTF-8/);
    assert.equal(await r.call("write_file", { file_path: latin, content: "cafe\n" }), "Error: File is not valid UTF-8; writing it would replace bytes it does not show.");
    assert.equal(await r.call("str_replace", { file_path: latin, old_string: "caf", new_string: "tea" }), "Error: File is not valid UTF-8; writing it would replace bytes it does not show.");
    assert.deepEqual([...(await readFile(latin))], [0x63, 0x61, 0x66, 0xe9, 0x0a]);
  });

  test("paths with spaces, quotes, $(id), a newline and a leading dash reach the right file; ~, .. and NUL are refused; a symlink out is refused", async (t) => {
    const app = await openToolHost(t, sshd);
    const dir = await hostDir("odd");
    const r = await app.runner({ cwdHint: app.remoteHome });
    for (const name of ["with space.txt", "it's.txt", 'say "hi".txt', "$(id).txt", "new\nline.txt", "-dash.txt"]) {
      const file = path.join(dir, name);
      const content = `content of ${JSON.stringify(name)}`;
      assert.equal(await r.call("write_file", { file_path: file, content }), `File created successfully at: ${file}`, name);
      assert.equal(await readFile(file, "utf8"), content);
      assert.equal(await r.call("read_file", { file_path: file }), `1\t${content}`);
      assert.equal(await r.call("remove_file", { file_path: file }), `Removed: ${file}`);
      await assert.rejects(stat(file));
    }
    assert.equal(await r.call("read_file", { file_path: "~/x" }), "Error: Path must be absolute (starting with /), not ~.");
    assert.equal(await r.call("write_file", { file_path: `${dir}/a/../b`, content: "x" }), 'Error: Path contains ".." traversal — rejected for safety.');
    assert.match(await r.call("read_file", { file_path: `${dir}/a\u0000b` }), /^Error: Path contains null byte/);
    await symlink("/etc/passwd", path.join(dir, "link"));
    assert.equal(await r.call("read_file", { file_path: path.join(dir, "link") }), "Error: path resolves outside workspace via symlink — resolved to /etc/passwd");
  });
});

describe("NotebookEdit", { skip: throwawayUserSkip }, () => {
  test("replaces, inserts and deletes cells of a notebook read in full; the policy judges it as a write", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const cells = [
      { cell_type: "code", id: "a", metadata: {}, source: ["print(1)"], execution_count: 3, outputs: [{ output_type: "stream", name: "stdout", text: ["1\n"] }] },
      { cell_type: "markdown", id: "b", metadata: {}, source: ["# Notes"] },
    ];
    const nb = await hostFile("nb/book.ipynb", JSON.stringify({ cells, metadata: {}, nbformat: 4, nbformat_minor: 5 }));
    const onDisk = async () => JSON.parse(await readFile(nb, "utf8"));

    assert.equal(await r.call("NotebookEdit", { notebook_path: nb, cell_number: 1, new_source: "x" }),
      "Error: File has not been read yet. Read it first before writing to it.");
    await r.call("read_file", { file_path: nb });
    assert.equal(await r.call("NotebookEdit", { notebook_path: nb, cell_number: 1, new_source: "print(2)\nprint(3)" }),
      `The file ${nb} has been updated successfully.`);
    const text = await readFile(nb, "utf8");
    assert.equal(text, JSON.stringify(JSON.parse(text), null, 2) + "\n");
    assert.deepEqual((await onDisk()).cells[0], { ...cells[0], source: ["print(2)\n", "print(3)"], execution_count: null });

    // The write tool remembers its own write as read, so the next edits follow at once.
    await r.call("NotebookEdit", { notebook_path: nb, cell_id: "b", edit_mode: "insert", new_source: "more", cell_type: "markdown" });
    await r.call("NotebookEdit", { notebook_path: nb, cell_id: "a", edit_mode: "delete" });
    assert.deepEqual((await onDisk()).cells.map((c) => [c.id ?? null, c.cell_type, c.source]), [["b", "markdown", ["# Notes"]], [null, "markdown", ["more"]]]);

    assert.equal(await r.call("NotebookEdit", { notebook_path: nb, cell_number: 9 }), `Error: notebook cell index out of range for ${nb}`);
    const broken = await hostFile("nb/broken.ipynb", "{not json");
    assert.equal(await r.call("NotebookEdit", { path: broken }), `Error: notebook is not valid JSON: ${broken}`);
    const missing = path.join(app.remoteHome, "nb/none.ipynb");
    assert.equal(await r.call("NotebookEdit", { file_path: missing }), `Error: notebook not found: ${missing}`);
    assert.equal(await r.call("NotebookEdit", {}), "Error: notebook path is required.");
    assert.equal(await r.call("NotebookEdit", { path: path.join(app.remoteHome, ".ssh/x.ipynb") }), "Error: Path is protected by runtime policy.");
  });
});

describe("sudo", { skip: throwawayUserSkip }, () => {
  let open;
  let locked;
  before(async () => {
    open = await startSshd({ sudo: "nopasswd" });
    locked = await startSshd({ sudo: "password" });
  });
  after(async () => {
    await open?.close();
    await locked?.close();
  });

  test("a root-owned folder is written through passwordless sudo; with a password the sudo text comes back", async (t) => {
    const rootDir = await import("node:fs/promises").then((fs) => fs.mkdtemp("/tmp/tesmoro-rootdir-"));
    t.after(() => import("node:fs/promises").then((fs) => fs.rm(rootDir, { recursive: true, force: true })));
    await chmod(rootDir, 0o755);
    for (const [server, expected] of [[open, /\(written with sudo\)$/], [locked, /^Error: File write failed — the remote server requires a sudo password/]]) {
      const app = await openToolHost(t, server);
      const r = await app.runner({ cwdHint: "/tmp" });
      const file = path.join(rootDir, `by-${server.user}.txt`);
      const result = await r.call("write_file", { file_path: file, content: "root's file\n" });
      assert.match(result, expected);
      if (server === open) assert.equal(await readFile(file, "utf8"), "root's file\n");
      else await assert.rejects(stat(file));
    }
  });
});

describe("a connection killed mid-write", { skip: throwawayUserSkip }, () => {
  test("leaves the target as it was, answers an error after the one retry, and the next write after reconnecting lands", async (t) => {
    const own = await startSshd();
    t.after(() => own.close());
    const app = await openToolHost(t, own);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const target = path.join(own.passwordUser.home, "kill.txt");
    await writeFile(target, "original\n");
    const info = await stat(own.passwordUser.home);
    await chown(target, info.uid, info.gid);
    await r.call("read_file", { file_path: target });
    // The page holds the write's third piece until the server and its connections are gone.
    await app.page.evaluate(() => {
      const ssh = window.api.ssh;
      const execTool = ssh.execTool.bind(ssh);
      let pieces = 0;
      window.__releasePiece = null;
      ssh.execTool = async (args) => {
        window.__pieceFile ??= args.command.match(/\/tmp\/tesmoro_w_[\w-]+\.b64/)?.[0];
        if (args.command.includes("tesmoro_w_") && ++pieces === 3) {
          await new Promise((resolve) => (window.__releasePiece = resolve));
          ssh.execTool = execTool;
        }
        return execTool(args);
      };
    });
    const content = "k".repeat(500_000);
    const write = r.start("write_file", { file_path: target, content });
    await waitFor("the write's third piece", () => app.page.evaluate(() => window.__releasePiece !== null));
    await own.stop();
    await own.killConnections();
    const pingsBefore = app.callsOf("ssh_exec").filter((c) => c.payload.args.command === "echo ok").length;
    await app.page.evaluate(() => window.__releasePiece());
    const result = await write.result();
    // The pieces sent before the cut stay on the server until a write a day later sweeps them.
    const pieceFile = await app.page.evaluate(() => window.__pieceFile);
    t.after(() => pieceFile && rm(pieceFile, { force: true }));
    assert.match(result, /^Error: Socket error: /);
    assert.equal(app.callsOf("ssh_exec").filter((c) => c.payload.args.command === "echo ok").length, pingsBefore + 1, "one echo ok before giving up");
    assert.equal(app.callsOf("ssh_exec_tool").filter((c) => c.payload.args.command.includes("tesmoro_w_")).length, 3, "no piece after the failed one");
    assert.equal(await readFile(target, "utf8"), "original\n");

    await own.start();
    await app.page.evaluate(async ({ sessionId, host }) => {
      const reply = await window.api.ssh.connect({ sessionId, ...host });
      if ("error" in reply) throw new Error(reply.error);
    }, { sessionId: app.sessionId, host: await reconnectArgs(app) });
    assert.equal(await r.call("write_file", { file_path: target, content }), `The file ${target} has been updated successfully.`);
    assert.equal(sha256(await readFile(target)), sha256(content));
  });
});

// The connect arguments the pane used, for a reconnect on the same session id.
async function reconnectArgs(app) {
  const call = app.callsOf("ssh_connect").at(-1);
  const { sessionId, ...rest } = call.payload.args;
  void sessionId;
  return rest;
}
