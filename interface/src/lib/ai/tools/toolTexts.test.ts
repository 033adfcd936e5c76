import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { memoryPageHost } from "../../pageStorage";
import { backgroundScript, foregroundScript, isSafeCwd, isSignallablePid, powershellWrapper, takeCwdMarker, taskStopScript } from "./commandForms";
import { normalizeClaudeToolInput } from "./compatNames";
import { cleanExecText, displayForm, echoPreview, formatExecResult } from "./execText";
import { buildFileDiffPreview } from "./fileDiff";
import { applyStrReplace, sliceRemoteTextByLines, validateRemotePath } from "./fileScripts";
import { applyTodoWrite, toolSearch } from "./runtimeTools";
import { shapeGrepOutput } from "./searchScripts";
import { handleTaskTool } from "./taskTools";
import { OLD_TASKS_KEY, readStoredTasks, TASKS_KEY } from "./taskStore";

// The scripts run in a folder of this run's own: what they make there goes with it.
const work = realpathSync(mkdtempSync(join(tmpdir(), "tesmoro-forms-")));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const sh = (script: string) => {
  try {
    return { out: execFileSync("/bin/sh", ["-c", script], { encoding: "utf8", cwd: work }), code: 0 };
  } catch (e) {
    const err = e as { stdout: string; status: number };
    return { out: err.stdout, code: err.status };
  }
};

describe("exec output and echo", () => {
  it("cleans escape sequences, tabs and leading line feeds; tells a non-zero exit code", () => {
    const raw = "\n\n\x1b[1;31mred\x1b[0m\x1b]0;title\x07\ta\x1bPq#0\x1b\\b\x1b=";
    expect(cleanExecText(raw, "")).toBe("red  ab");
    expect(formatExecResult(cleanExecText("\x1b[2J\n\n", ""), 0)).toBe("(no output)");
    expect(formatExecResult("", 1)).toBe("(no output)\n[exit code: 1]");
    expect(cleanExecText("out", "err")).toBe("out\nerr");
  });

  it("echoes each line dimmed after its glyph, with every control a terminal acts on removed", () => {
    expect(displayForm("ls -la  \n\n  pwd")).toBe("\x1b[36m\x1b[2m❯ ls -la\x1b[0m\r\n\x1b[36m\x1b[2m│   pwd\x1b[0m");
    expect(displayForm("")).toBe("\x1b[36m\x1b[2m❯\x1b[0m");
    const crafted = displayForm("echo hi\x1b[2K\x1b]0;owned\x07\r\x9b31m");
    expect(crafted).toBe("\x1b[36m\x1b[2m❯ echo hi[2K]0;owned31m\x1b[0m");
  });

  const dim = (l: string) => `\x1b[2m${l}\x1b[0m`;
  const red = (l: string) => `\x1b[31m\x1b[2m${l}\x1b[0m\r\n`;
  it.each([
    ["a command's output", "a\nb", 0, `${dim("a")}\r\n${dim("b")}\r\n`],
    ["the directory marker after the output", "/tmp/w\n\n__TESMORO_CWD__:/tmp/w", 0, `${dim("/tmp/w")}\r\n`],
    ["a marker alone, with a failure", "__TESMORO_CWD__:/home/u", 1, red("[exit code: 1]")],
    ["the write's OK and hash lines", "__TESMORO_WRITE_OK__\n__TESMORO_SHA256__:ab12", 0, ""],
    ["the sudo write's lines around a warning", "sudo: note\n__TESMORO_WRITE_SUDO__\n__TESMORO_SHA256__:ab12", 0, `${dim("sudo: note")}\r\n`],
    ["a marker the preview cut would have split", "x".repeat(1995) + "\n__TESMORO_CWD__:/tmp/long/dir", 0, `${dim("x".repeat(1995))}\r\n`],
    ["a marker word inside a line", "say __TESMORO_CWD__:/x", 0, `${dim("say __TESMORO_CWD__:/x")}\r\n`],
  ])("the pane's preview of %s shows no marker line", (_, cleaned, code, expected) => {
    expect(echoPreview(cleaned, code)).toBe(expected);
  });
});

describe("the foreground and background forms, run by the host's sh", () => {
  it("keeps the command's own exit status, parses a trailing & and heredocs, and reports where it ended", () => {
    const failed = sh(foregroundScript("", "false"));
    expect(failed.code).toBe(1);
    expect(takeCwdMarker(failed.out)).toEqual({ text: "", cwd: work });
    const moved = sh(foregroundScript("", "mkdir -p moved && cd moved && pwd"));
    expect(takeCwdMarker(moved.out)).toEqual({ text: `${work}/moved`, cwd: `${work}/moved` });
    expect(sh(foregroundScript("", "true &")).code).toBe(0);
    const heredoc = sh(foregroundScript("", "cat <<'EOF'\nline $HOME\nEOF"));
    expect(takeCwdMarker(heredoc.out).text).toBe("line $HOME");
    expect(sh(foregroundScript("cd '/nonexistent-dir' 2>/dev/null && ", "echo ran")).out).not.toContain("ran");
  });

  it("runs a whole chain detached and answers its PID at once", () => {
    const { out } = sh(backgroundScript("", "cd /tmp && sleep 300", "/dev/null"));
    const pid = out.trim();
    expect(isSignallablePid(pid)).toBe(true);
    // Answered while the chain still runs.
    expect(() => process.kill(Number(pid), 0)).not.toThrow();
    expect(sh(taskStopScript(pid, null)).out.trim()).toBe("__STOPPED__");
  });

  it("takes over only plain absolute directories, and signals only real PIDs", () => {
    expect(["/srv/app", "/tmp/a b"].map(isSafeCwd)).toEqual([true, true]);
    expect(["a/b", "/tmp/a$b", "/x'y", "/x\ny", "/x`y`", ""].map(isSafeCwd)).toEqual([false, false, false, false, false, false]);
    expect(["1234", "-1", "1", "0", "12\n34", "0012", " 5"].map(isSignallablePid)).toEqual([true, false, false, false, false, false, false]);
  });

  it("hands PowerShell its script as one quoted word", () => {
    const mapped = normalizeClaudeToolInput("PowerShell", { command: `Write-Output "it's $env:HOME"` });
    expect(mapped.name).toBe("run_command");
    expect(mapped.input.command).toBe(powershellWrapper(`Write-Output "it's $env:HOME"`));
    const out = sh(String(mapped.input.command));
    expect(out.code).toBe(127);
    expect(out.out.trim()).toBe("__TESMORO_POWERSHELL_MISSING__");
  });
});

describe("file texts", () => {
  it("checks paths in order", () => {
    expect(["", "a\0b", "~/x", "/a/../b", "..", "/ok/..x"].map(validateRemotePath)).toEqual([
      "Path must not be empty.", "Path contains null byte — rejected.", "Path must be absolute (starting with /), not ~.",
      'Path contains ".." traversal — rejected for safety.', 'Path contains ".." traversal — rejected for safety.', null,
    ]);
  });

  it("numbers lines to the width of the last one shown", () => {
    const text = Array.from({ length: 12 }, (_, i) => `l${i + 1}`).join("\r\n") + "\r\n";
    expect(sliceRemoteTextByLines(text, 9, 2)).toBe("[... 8 lines omitted above]\n 9\tl9\n10\tl10\n[... 2 lines omitted below. Use offset/limit to read more.]");
  });

  it("edits with the file's quotes and line ends", () => {
    expect(applyStrReplace("it\u2019s \u201cok\u201d\n", `it's "ok"`, `it's "fine"`, false)).toEqual({ ok: true, text: "it\u2019s \u201cfine\u201d\n", count: 1 });
    expect(applyStrReplace("a\r\nb\r\nc\r\n", "a\nb", "x\ny", false)).toEqual({ ok: true, text: "x\r\ny\r\nc\r\n", count: 1 });
    expect(applyStrReplace("aa aa", "aa", "b", false)).toEqual({ ok: false, count: 2 });
    expect(applyStrReplace("abc", "zz", "b", false)).toEqual({ ok: false, count: 0 });
    expect(applyStrReplace("a$b $&", "$&", "$1", false)).toEqual({ ok: true, text: "a$b $1", count: 1 });
  });

  it("diffs a changed line as one removal and one addition between their context", () => {
    const diff = buildFileDiffPreview("/f", "a\nb\nc\n", "a\nB\nc\n");
    expect(diff).toMatchObject({ mode: "updated", additions: 1, deletions: 1 });
    expect(diff.blocks).toEqual([{ type: "lines", lines: [
      { kind: "context", text: "a", oldNumber: 1, newNumber: 1 },
      { kind: "remove", text: "b", oldNumber: 2, newNumber: null },
      { kind: "add", text: "B", oldNumber: null, newNumber: 2 },
      { kind: "context", text: "c", oldNumber: 3, newNumber: 3 },
    ] }]);
    const big = buildFileDiffPreview("/f", Array.from({ length: 600 }, (_, i) => `o${i}`).join("\n"), Array.from({ length: 600 }, (_, i) => `n${i}`).join("\n"));
    const kinds = big.blocks.flatMap((b) => (b.type === "lines" ? b.lines.map((l) => l.kind) : []));
    expect(kinds.indexOf("add")).toBe(600);
    expect(buildFileDiffPreview("/f", null, "x\n").mode).toBe("created");
  });
});

describe("search output", () => {
  it("counts occurrences across files and notes the paging", () => {
    expect(shapeGrepOutput("a.ts:2\nb.ts:1\n", { output_mode: "count" }, { headLimit: 250, offset: 0 })).toBe("a.ts:2\nb.ts:1\n\nFound 3 total occurrences across 2 files.");
    expect(shapeGrepOutput("a.ts\nb.ts\n", {}, { headLimit: 1, offset: 0 })).toBe("Found 1 file limit: 1\na.ts");
    expect(shapeGrepOutput("", {}, { headLimit: 250, offset: 0 })).toBe("No matches found");
  });
});

describe("runtime and task tools", () => {
  it("keeps one item in progress and twelve items; ToolSearch finds the task tools", () => {
    const todos = Array.from({ length: 15 }, (_, i) => ({ content: `step ${i}`, status: i < 2 ? "in_progress" : "pending", activeForm: `doing ${i}` }));
    const { items } = applyTodoWrite(todos, []);
    expect(items).toHaveLength(12);
    expect(items.map((i) => i.status).slice(0, 3)).toEqual(["in_progress", "pending", "pending"]);
    expect(toolSearch("task", undefined)).toBe("TaskCreate\nTaskGet\nTaskList\nTaskOutput\nTaskStop");
  });

  it("refuses forged or changed process fields and unsafe PIDs; moves records from the older key", async () => {
    const host = memoryPageHost({ [OLD_TASKS_KEY]: JSON.stringify({ c1: [{ id: "t1", subject: "old", activeForm: "old", status: "pending", blocks: [], blockedBy: [], metadata: {}, createdAt: "", updatedAt: "" }] }) });
    const execs: string[] = [];
    const deps = { conversationId: "c1", tasksEnabled: true, host, exec: async (_s: string, c: string) => (execs.push(c), { stdout: "__STOPPED__", stderr: "", code: 0 }) };
    expect(readStoredTasks("c1", host).map((t) => t.subject)).toEqual(["old"]);
    expect(host.values.has(TASKS_KEY)).toBe(true);
    expect(await handleTaskTool("TaskCreate", { subject: "x", metadata: { kind: "background_command", pid: "1" } }, deps)).toMatch(/^Error: /);
    const tasks = readStoredTasks("c1", host);
    tasks.push({ ...tasks[0], id: "bg", status: "in_progress", metadata: { kind: "background_command", pid: "-1", sessionId: "s", logPath: "/tmp/tesmoro_bg_x.log" } });
    host.values.set(TASKS_KEY, JSON.stringify({ c1: tasks }));
    expect(await handleTaskTool("TaskUpdate", { taskId: "bg", metadata: { pid: "-1" } }, deps)).toMatch(/^Error: the process fields/);
    expect(await handleTaskTool("TaskStop", { taskId: "bg" }, deps)).toMatch(/^Task #bg marked stopped \(process not stopped/);
    expect(execs).toEqual([]);
    expect(await handleTaskTool("TaskUpdate", { taskId: "bg", status: "in_progress" }, deps)).toBe("Error: invalid task transition stopped -> in_progress.");
  });
});
