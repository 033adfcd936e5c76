// The agent's command, search, task and utility tools on a real host: the foreground wrapper's exit codes and
// directories, detached background commands and their stops, searches with and without ripgrep, the guards
// seen from the host (six sessions at once, a confirmation that outlives the limit), MCP without a transport,
// task records across a reload, the whole provider-to-host chain, and the local host.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { chown, mkdir, mkdtemp, readdir, readFile, rm, stat, symlink, utimes, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startProviderPeer, textAnswer, toolAnswer } from "../peers/ai-provider/peer.mjs";
import { startSshd, throwawayUserSkip } from "../peers/sshd.mjs";
import { aiShotPath } from "./support/aiPanel.mjs";
import { waitFor } from "./support/app.mjs";
import { openLocalToolHost, openToolHost, terminalRows, UNATTENDED } from "./support/aiTools.mjs";

const sha256 = (data) => createHash("sha256").update(data).digest("hex");
// Whether a "sleep 300" of a user other than the test's own runs (every process's, when both are one user).
async function remoteSleepRuns() {
  const ownUid = String(process.getuid?.() ?? -1);
  for (const p of (await readdir("/proc")).filter((name) => /^\d+$/.test(name))) {
    const cmd = await readFile(`/proc/${p}/cmdline`, "utf8").catch(() => "");
    if (cmd !== "sleep\u0000300\u0000") continue;
    const status = await readFile(`/proc/${p}/status`, "utf8").catch(() => "");
    const uid = /^Uid:\s+(\d+)/m.exec(status)?.[1];
    if (uid !== undefined && (uid !== ownUid || sshd.user === os.userInfo().username)) return true;
  }
  return false;
}

const alive = (pid) => {
  try {
    process.kill(Number(pid), 0);
    return true;
  } catch {
    return false;
  }
};

let sshd;
before(async () => {
  sshd = await startSshd();
});
after(() => sshd?.close());

async function own(file, root = sshd) {
  const info = await stat(root.passwordUser.home);
  await chown(file, info.uid, info.gid);
}

describe("run_command", () => {
  test("exit codes and their notes, the directory carried over, heredocs, stdin at its end, and a directory it must not take over", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const failed = await r.call("run_command", { command: "false" });
    assert.equal(failed, "(no output)\n[exit code: 1]\nCommand failed with exit code 1");
    const grep = await r.call("run_command", { command: "grep nothing-here /etc/hostname" });
    assert.equal(grep, "(no output)\n[exit code: 1]\nNo matches found");
    const messages = await r.messages();
    assert.deepEqual(messages.slice(-2).map((m) => m.status), ["error", "approved"]);
    assert.ok(!messages.some((m) => m.output.includes("__TESMORO_CWD__")));

    // Folders of the login user's home, which goes with the server, not of the machine's /tmp.
    const carried = path.join(app.remoteHome, "w");
    assert.equal(await r.call("run_command", { command: `cd /tmp && mkdir -p tesmoro-w-$$ && cd tesmoro-w-$$ && rmdir ../tesmoro-w-$$ ; mkdir -p ${carried} && cd ${carried}` }), "(no output)");
    assert.equal(await r.call("run_command", { command: "pwd" }), carried);
    const heredocFile = path.join(app.remoteHome, "heredoc.txt");
    assert.equal(await r.call("run_command", { command: `cat > ${heredocFile} <<'EOF'\nfirst $HOME\nsecond\nEOF` }), "(no output)");
    assert.equal(await readFile(heredocFile, "utf8"), "first $HOME\nsecond\n");
    assert.equal(await r.call("run_command", { command: `cd ${app.remoteHome} && mkdir -p 'a$b' && cd 'a$b'` }), "(no output)");
    assert.equal(await r.call("run_command", { command: "pwd" }), carried);

    // stdin ends with the exec request: cat without arguments returns at once.
    const started = Date.now();
    assert.equal(await r.call("run_command", { command: "cat", timeout: 20000 }), "(no output)");
    assert.ok(Date.now() - started < 10000, "cat waited for its input");
    assert.deepEqual(app.pageErrors, []);
  });

  test("a background chain answers its PID while it runs; TaskStop by PID ends it and its log; bad PIDs kill nothing", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome, conversationId: "bg-conv" });
    const answer = await r.call("run_command", { command: "cd /tmp && sleep 300", run_in_background: true });
    const m = /^Command running in background with PID: (\d+)\. Output is being written to: (\/tmp\/tesmoro_bg_[\w-]+\.log)\. Task: #([\w-]+)\.$/.exec(answer);
    assert.ok(m, answer);
    const [, pid, log, taskId] = m;
    assert.ok(alive(pid), "the background shell runs when the answer arrives");
    assert.ok(existsSync(log));
    assert.match(await r.call("TaskUpdate", { taskId, metadata: { pid: "-1" } }), /^Error: the process fields/);
    assert.equal(await r.call("TaskStop", { taskId: pid }), `Task #${taskId} marked stopped (stopped remote PID ${pid}, removed log)`);
    await waitFor("the background shell to end", () => !alive(pid));
    assert.ok(!existsSync(log));
    // The chain's sleep gets its TERM with the shell's, but may still be on its way out; only the remote user's
    // count (a local suite running as another user may have a sleep of its own).
    await waitFor("the chain's sleep to end with its stop", async () => !(await remoteSleepRuns()));

    // Forged tasks with PIDs that would reach every process or init.
    await app.page.evaluate(({ key }) => {
      const map = JSON.parse(localStorage.getItem(key) ?? "{}");
      const base = { activeForm: "x", blocks: [], blockedBy: [], createdAt: "", updatedAt: "", status: "in_progress" };
      map["bg-conv"].push({ ...base, id: "neg", subject: "neg", metadata: { kind: "background_command", pid: "-1", sessionId: "s" } });
      map["bg-conv"].push({ ...base, id: "one", subject: "one", metadata: { kind: "background_command", pid: "1", sessionId: "s" } });
      map["bg-conv"].push({ ...base, id: "nl", subject: "nl", metadata: { kind: "background_command", pid: "12\nkill -9 -1", sessionId: "s" } });
      localStorage.setItem(key, JSON.stringify(map));
    }, { key: "tesmoro.agentRuntime.tasks.v1" });
    const execsBefore = app.callsOf("ssh_exec").length;
    for (const id of ["neg", "one", "nl"]) assert.match(await r.call("TaskStop", { taskId: id }), /\(process not stopped: PID .* is not a process id\)$/);
    assert.equal(app.callsOf("ssh_exec").length, execsBefore);
  });

  test("20 MB of output: the exec stops at its cap, the card holds the trim, the model the head-and-tail cut, the page stays responsive", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const out = await r.call("run_command", { command: "yes | head -c 20000000" });
    assert.ok(out.length <= 20000 + 100, `model got ${out.length} characters`);
    assert.match(out, /chars truncated\] \.\.\./);
    const [card] = (await r.messages()).slice(-1);
    assert.ok(card.output.length <= 50000 + 200 && card.output.length > 40000);
    assert.equal(await app.page.evaluate(() => 1 + 1), 2);
    assert.equal(await r.call("run_command", { command: "printf '\\033[2J\\033[0m'" }), "(no output)");
    assert.deepEqual(app.pageErrors, []);
  });
});

describe("glob_files and grep_files", () => {
  let noRg;
  let pathDir;
  before(async () => {
    assert.ok(existsSync("/usr/bin/rg"), "ripgrep is missing: scripts/setup installs the Debian package ripgrep");
    pathDir = await mkdtemp(path.join(os.tmpdir(), "tesmoro-path-"));
    await import("node:fs/promises").then((fs) => fs.chmod(pathDir, 0o755));
    for (const name of await readdir("/usr/bin")) if (name !== "rg") await symlink(path.join("/usr/bin", name), path.join(pathDir, name));
    noRg = await startSshd({ path: pathDir });
  });
  after(async () => {
    await noRg?.close();
    if (pathDir) await rm(pathDir, { recursive: true, force: true });
  });

  for (const [label, server] of [["with rg", () => sshd], ["without rg", () => noRg]]) {
    test(`outputs ${label}: newest first, no "./", truncation, counts, -e for a leading "-", a single file`, { skip: throwawayUserSkip }, async (t) => {
      const host = server();
      const app = await openToolHost(t, host);
      const root = path.join(host.passwordUser.home, "proj");
      await mkdir(path.join(root, "b"), { recursive: true });
      await mkdir(path.join(root, "node_modules"), { recursive: true });
      await writeFile(path.join(root, "a.json"), '{"k": "-flag"}\n');
      await writeFile(path.join(root, "b/c.json"), '{"k": 1}\n{"k": 2}\n');
      await writeFile(path.join(root, "node_modules/x.json"), '{"k": 3}\n');
      await utimes(path.join(root, "a.json"), new Date(Date.now() - 100_000), new Date(Date.now() - 100_000));
      const r = await app.runner({ cwdHint: root });
      const probe = await r.call("run_command", { command: "command -v rg || echo none" });
      assert.equal(probe === "none", label === "without rg", probe);
      assert.equal(await r.call("glob_files", { pattern: "*.json" }), "b/c.json\na.json");
      assert.equal(await r.call("glob_files", { pattern: "*.json", head_limit: 1 }), "b/c.json\n(Results are truncated. Consider using a more specific path or pattern.)");
      assert.equal(await r.call("glob_files", { pattern: "*.json", path: path.join(root, "a.json") }), `Error: Path is not a directory: ${path.join(root, "a.json")}`);
      assert.equal(await r.call("grep_files", { pattern: '"k"', output_mode: "count" }).then((s) => s.split("\n").sort().join("\n")),
        ["", "Found 3 total occurrences across 2 files.", "a.json:1", "b/c.json:2"].sort().join("\n"));
      assert.equal(await r.call("grep_files", { pattern: "-flag" }), "Found 1 file\na.json");
      assert.equal(await r.call("grep_files", { pattern: '"k"', path: path.join(root, "b/c.json"), output_mode: "count" }), "2\n\nFound 2 total occurrences across 1 file.");
      assert.equal(await r.call("grep_files", { pattern: "absent-word" }), "No matches found");
    });
  }

  test("a search root of ~/.ssh gets the policy's verdict before any script runs", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const execs = app.callsOf("ssh_exec").length;
    const from = sshd.logSize();
    assert.equal(await r.call("grep_files", { pattern: "PRIVATE", path: "~/.ssh" }), "Error: Path is protected by runtime policy.");
    assert.equal(app.callsOf("ssh_exec").length, execs);
    assert.doesNotMatch(sshd.logSince(from), /session|Starting session/i);
  });
});

describe("guards seen from the host", () => {
  test("seven concurrent commands: six sessions start before the seventh", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    const calls = Array.from({ length: 7 }, (_, i) => r.start("run_command", { command: `sleep 2; echo done-${i}` }));
    await waitFor("six commands on the host", () => app.callsOf("ssh_exec_tool").filter((c) => /sleep 2; echo done-/.test(c.payload.args.command)).length >= 6);
    const running = app.callsOf("ssh_exec_tool").filter((c) => /sleep 2; echo done-/.test(c.payload.args.command)).length;
    assert.equal(running, 6);
    const results = await Promise.all(calls.map((c) => c.result()));
    assert.deepEqual(results.sort(), Array.from({ length: 7 }, (_, i) => `done-${i}`).sort());
  });

  test("a write confirmation left open past the limit, then approved, writes once and reports success", async (t) => {
    const app = await openToolHost(t, sshd, { settings: { agentRuntime: { permissionMode: "default" } } });
    const r = await app.runner({ cwdHint: app.remoteHome, manualClock: true });
    const file = path.join(app.remoteHome, "confirmed.txt");
    const write = r.start("write_file", { file_path: file, content: "approved text\n" });
    const [card] = await waitFor("the confirmation", async () => {
      const list = await app.pending();
      return list.length ? list : null;
    });
    assert.equal(card.command, `write_file ${file}`);
    assert.equal(card.fileDiff.mode, "created");
    await r.advance(60_000);
    assert.equal(await write.done(), null);
    await app.resolve(card.id, true);
    assert.equal(await write.result(), `File created successfully at: ${file}`);
    assert.equal(await readFile(file, "utf8"), "approved text\n");
    assert.equal(app.callsOf("ssh_exec_tool").filter((c) => c.payload.args.command.includes("tesmoro_w_")).length, 1);
  });

  // The server goes away with the pane's connection: the error is a transient one, so the policy alone decides
  // how often list_directory runs again.
  test("with retry policy never, a dropped connection's failure comes back at once; safe_twice tries twice more", { skip: throwawayUserSkip }, async (t) => {
    for (const [policy, attempts] of [["never", 1], ["safe_twice", 3]]) {
      const server = await startSshd();
      t.after(() => server.close());
      const app = await openToolHost(t, server, { settings: { ...UNATTENDED, agentRuntime: { permissionMode: "bypass_permissions", retryPolicy: policy } } });
      const r = await app.runner({ cwdHint: app.remoteHome });
      await server.stop();
      await server.killConnections();
      const started = Date.now();
      const result = await r.call("list_directory", { path: app.remoteHome });
      const elapsed = Date.now() - started;
      assert.match(result, /^Error: Socket error: /, policy);
      const runs = app.callsOf("ssh_exec_tool").filter((c) => c.payload.args.command.includes("ls -la")).length;
      assert.equal(runs, attempts, `${policy}: list_directory ran ${runs} times`);
      // Each run asked the connection once ("echo ok") before giving up on it.
      assert.equal(app.callsOf("ssh_exec").filter((c) => c.payload.args.command === "echo ok").length, attempts, policy);
      // The 2 s before the "echo ok", plus the policy's 1.5 s and 3 s between runs.
      if (policy === "never") assert.ok(elapsed < 3500, `never took ${elapsed} ms`);
      else assert.ok(elapsed >= 4500, `safe_twice took ${elapsed} ms`);
    }
  });
});

describe("MCP without a transport", () => {
  test("mcp_call answers none discovered, the resource tools the bridge's error, and discovery is cached as failed until invalidated", async (t) => {
    const settings = { ...UNATTENDED, mcpServers: [{ id: "m1", name: "docs", url: "http://127.0.0.1:9/mcp", enabled: true }] };
    const app = await openToolHost(t, sshd, { settings });
    const r = await app.runner({ cwdHint: app.remoteHome });
    const bridgeError = "mcpCall is only available in the Tesmoro desktop app";
    const calls = () => app.page.evaluate(() => window.__mcpCalls ?? 0);
    await app.page.evaluate(() => {
      const original = window.api.util.mcpCall;
      window.api.util.mcpCall = (...a) => {
        window.__mcpCalls = (window.__mcpCalls ?? 0) + 1;
        return original(...a);
      };
    });
    assert.equal(await r.call("mcp_call", { server: "docs", tool: "search" }), 'Error: Tool "search" not found on server "docs". Available: none discovered');
    const afterFirst = await calls();
    assert.equal(afterFirst, 2, "initialize and tools/list");
    assert.equal(await r.call("mcp_call", { server: "docs", tool: "search" }), 'Error: Tool "search" not found on server "docs". Available: none discovered');
    assert.equal(await calls(), afterFirst);
    assert.equal(await r.call("ListMcpResources", {}), `Error: ${bridgeError}`);
    assert.equal(await r.call("ReadMcpResource", { server: "docs", uri: "doc://a" }), `Error: ${bridgeError}`);
    await app.handle("invalidateMcpToolCache");
    const before2 = await calls();
    await r.call("mcp_call", { server: "docs", tool: "search" });
    assert.equal(await calls(), before2 + 2);
  });
});

describe("tasks and runtime tools", () => {
  test("TodoWrite, ToolSearch, Sleep on the test clock, task records across a reload and from the older key, PowerShell without pwsh", async (t) => {
    const oldTasks = { "conv-old": [{ id: "legacy-1", subject: "from before", activeForm: "x", status: "pending", blocks: [], blockedBy: [], metadata: {}, createdAt: "", updatedAt: "" }] };
    const app = await openToolHost(t, sshd, { storage: { "tesmoro.claudeCompat.tasks.v1": JSON.stringify(oldTasks) } });
    const r = await app.runner({ cwdHint: app.remoteHome, conversationId: "conv-old", manualClock: true });
    const todos = Array.from({ length: 15 }, (_, i) => ({ content: `step ${i}`, status: i < 2 ? "in_progress" : "pending", activeForm: `doing ${i}` }));
    assert.match(await r.call("TodoWrite", { todos }), /^Todos have been modified successfully\./);
    assert.equal(await r.call("ToolSearch", { query: "task" }), "TaskCreate\nTaskGet\nTaskList\nTaskOutput\nTaskStop");
    const sleep = r.start("Sleep", { seconds: 30 });
    await waitFor("the sleep's timer", async () => (await r.timers()).includes(30000));
    await r.advance(30000);
    assert.equal(await sleep.result(), "Slept for 30 seconds.");
    assert.equal(await r.call("Sleep", { seconds: 40 }), "Error: Seconds must be between 1 and 30.");
    assert.equal(await r.call("TaskList", {}), "#legacy-1 [pending] from before");
    const created = await r.call("TaskCreate", { subject: "survives" });
    const id = /^Task #(\S+) created successfully: survives$/.exec(created)[1];
    await app.page.reload();
    await app.page.locator(".window-controls").first().waitFor();
    const again = await app.handle("readStoredTasks", "conv-old");
    assert.deepEqual(again.map((task) => task.id), ["legacy-1", id]);
  });

  test("PowerShell on a host without pwsh gives the not-installed text", async (t) => {
    const app = await openToolHost(t, sshd);
    const r = await app.runner({ cwdHint: app.remoteHome });
    assert.equal(await r.call("PowerShell", { command: "Get-ChildItem" }), "Error: PowerShell is not installed on the target system.");
  });
});

describe("the whole chain", () => {
  test("the provider's write, read and sha256sum calls run on the host; the peer sees the matched results; the pane shows the echoes", async (t) => {
    const peer = await startProviderPeer({ strict: true });
    t.after(() => peer.close());
    const app = await openToolHost(t, sshd);
    await app.page.evaluate(async ({ bases }) => {
      localStorage.setItem("tesmoro.aiProviderEndpoints", JSON.stringify(bases));
      await window.api.aiKeys.set("openai", "sk-test-openai");
    }, { bases: peer.bases });
    const file = path.join(app.remoteHome, "chain.txt");
    const content = "written by the model\n";
    peer.script(toolAnswer([{ id: "call_w", name: "write_file", args: JSON.stringify({ file_path: file, content }) }]));
    peer.script(toolAnswer([{ id: "call_r", name: "read_file", args: JSON.stringify({ file_path: file }) }]));
    peer.script(toolAnswer([{ id: "call_s", name: "run_command", args: JSON.stringify({ command: `sha256sum ${file}` }) }]));
    peer.script(textAnswer(["all done"]));
    const r = await app.runner({ cwdHint: app.remoteHome });
    const result = await app.handle("runTurnWithRunner", r.id, {
      conversationId: "chain", provider: "openai", modelId: "gpt-4o", chatMode: "agent", messages: [{ kind: "user", content: "go" }],
      system: "You are terse.", iterCap: 8, agentSessionId: app.sessionId, askFileSessionId: null, askRunCommandAvailable: false,
    });
    assert.equal(result.text, "all done");
    assert.equal(await readFile(file, "utf8"), content);
    const toolMessages = peer.log.at(-1).body.messages.filter((m) => m.role === "tool");
    assert.deepEqual(toolMessages.map((m) => m.tool_call_id), ["call_w", "call_r", "call_s"]);
    assert.equal(toolMessages[0].content, `File created successfully at: ${file}`);
    assert.equal(toolMessages[1].content, "1\twritten by the model");
    assert.equal(toolMessages[2].content, `${sha256(content)}  ${file}`);
    // A crafted name cannot hide what ran: its escape sequences never reach the pane.
    const crafted = path.join(app.remoteHome, "x\u001b[2K\u001b]0;t\u0007.txt");
    await r.call("write_file", { file_path: crafted, content: "c" });
    const rows = await waitFor("the echoed commands", async () => {
      const all = await terminalRows(app.page);
      return all.some((row) => row.startsWith("❯ sha256sum")) && all.some((row) => row.includes("[2K]0;t.txt")) ? all : null;
    });
    assert.ok(rows.some((row) => row === `❯ write_file ${file}`));
    // The scripts' marker lines (the write's OK and hash, the command's directory) are not echoed: a last
    // command's output row shows that everything before it has been drawn.
    await r.call("run_command", { command: "echo end-of-echo" });
    await waitFor("the last echo", async () => (await terminalRows(app.page)).includes("end-of-echo"));
    const raw = await app.page.evaluate(() => document.querySelector(".terminal-panel-host .xterm-rows").textContent);
    assert.ok(!raw.includes("\u001b"));
    assert.ok(!raw.includes("__TESMORO_"), raw);
    await app.page.screenshot({ path: aiShotPath("ai-tools-echo.png") });
  });
});

describe("the local host", () => {
  test("read, write by hash and run_command false give the same results in the temporary HOME", async (t) => {
    const app = await openLocalToolHost(t);
    const r = await app.runner({ cwdHint: app.home });
    const file = path.join(app.home, "local.txt");
    const content = "local content\n".repeat(1000);
    assert.equal(await r.call("write_file", { file_path: file, content }), `File created successfully at: ${file}`);
    assert.equal(sha256(await readFile(file)), sha256(content));
    assert.equal((await r.call("read_file", { file_path: file, offset: 2, limit: 1 })).split("\n")[1], "2\tlocal content");
    assert.equal(await r.call("run_command", { command: "false" }), "(no output)\n[exit code: 1]\nCommand failed with exit code 1");
  });
});
