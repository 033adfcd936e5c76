import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { AGENT_RUNTIME_SLASH_COMMANDS } from "../tools/compatNames";
import { parseSlashCommand, slashCompletions } from "./parse";
import {
  AGENTS_FILE_CHECK, AGENTS_TEMPLATE, agentsFileWriteCommand, BRANCH_COMMAND, commitCommand, helpText, securityText,
} from "./texts";
import type { SecurityEvent } from "../diagnostics";

describe("the command table", () => {
  it("holds 35 supported commands in table order, /help lists each", () => {
    expect(AGENT_RUNTIME_SLASH_COMMANDS).toHaveLength(35);
    expect(AGENT_RUNTIME_SLASH_COMMANDS.every((c) => c.supported && c.cmd.startsWith("/"))).toBe(true);
    const help = helpText().split("\n");
    expect(help[0]).toBe("Available slash commands:");
    expect(help[1]).toBe("- `/add-dir` — Add the current remote directory as AI context");
    expect(help.slice(1).map((l) => /`(\/[a-z-]+)`/.exec(l)?.[1])).toEqual(AGENT_RUNTIME_SLASH_COMMANDS.map((c) => c.cmd));
  });

  it("parses the command word lower-cased and the rest trimmed", () => {
    expect(parseSlashCommand("  /HELP me   please ")).toEqual({ command: "/help", args: "me   please" });
    expect(parseSlashCommand("/compact\nkeep the paths")).toEqual({ command: "/compact", args: "keep the paths" });
    expect(parseSlashCommand("hello /help")).toBeNull();
  });

  it("completes while one word is typed", () => {
    expect(slashCompletions("/co").map((c) => c.cmd)).toEqual(["/commit", "/compact", "/config", "/context", "/copy", "/cost"]);
    expect(slashCompletions("  /").length).toBe(35);
    expect(slashCompletions("/CL").map((c) => c.cmd)).toEqual(["/clear"]);
    expect(slashCompletions("/commit now")).toEqual([]);
    expect(slashCompletions("commit")).toEqual([]);
  });

  it("lists the last 20 of 25 denies and counts all of them", () => {
    const events: SecurityEvent[] = Array.from({ length: 25 }, (_, i) => ({
      id: `d${i}`, timestamp: new Date(2026, 0, 1, 0, i).toISOString(), category: "deny", toolName: "run_command", reason: `r${i}`,
      ...(i === 24 ? { path: "rm -rf /" } : {}),
    }));
    events.push({ id: "e", timestamp: new Date().toISOString(), category: "error", toolName: "read_file", reason: "x" });
    const text = securityText(events);
    expect(text.split("\n")[0]).toBe("Last 20 permission denies (25 total | 1 tool errors):");
    expect(text).not.toContain("reason: r4\n");
    expect(text).toContain("reason: r5");
    expect(text).toContain("**run_command**\n  path: rm -rf /\n  reason: r24");
    expect(securityText([])).toBe("No permission denies recorded yet.\nTotal events in security log: 0 (0 errors).\nUse `/security export` to copy the full log.");
  });
});

describe("the git texts in a real shell and repository", () => {
  const dir = mkdtempSync(join(tmpdir(), "slash-git-"));
  const sh = (command: string) => execFileSync("/bin/sh", ["-c", command], { cwd: dir, encoding: "utf8", env: { ...process.env, HOME: dir } });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("commits a message holding quotes and shell syntax exactly", () => {
    sh("git init -q -b main . && git config user.email t@example.com && git config user.name T && echo a > a.txt");
    const message = `it's "done" $(touch pwned) \`id\` $HOME; \\ end`;
    const out = sh(commitCommand(`  ${message}\n`));
    expect(out).toContain("1 file changed");
    expect(sh("git log -1 --format=%B").trim()).toBe(message);
    expect(sh("ls")).not.toContain("pwned");
    expect(sh(BRANCH_COMMAND).trim()).toBe("main");
    sh("git checkout -q --detach");
    expect(sh(BRANCH_COMMAND).trim()).toBe("HEAD");
  }, 60_000); // real git and shell processes

  it("writes AGENTS.md from base64 only when the check says it is missing", () => {
    expect(sh(AGENTS_FILE_CHECK).trim()).toBe("MISSING");
    const b64 = Buffer.from(AGENTS_TEMPLATE, "utf8").toString("base64");
    expect(sh(agentsFileWriteCommand(b64)).trim()).toBe("OK");
    expect(readFileSync(join(dir, "AGENTS.md"), "utf8")).toBe(AGENTS_TEMPLATE);
    expect(sh(AGENTS_FILE_CHECK).trim()).toBe("EXISTS");
    expect(AGENTS_TEMPLATE.split("\n")[0]).toBe("# Project Instructions");
  }, 60_000); // real git and shell processes
});
