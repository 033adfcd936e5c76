import { describe, expect, it } from "vitest";
import { normalizeAgentSettings, type AgentRuntimePermissionRule, type AgentSettings } from "../agentSettings/agentSettings";
import { getDestructiveCommandWarning, interpretCommandResult, parseSingleDeletedFilePath } from "./commandMeaning";
import { MESSAGES, validateBashCommand } from "./commandValidator";
import {
  clearDeniedPermissions, evaluateToolPermission, recordDeniedPermission, type PermissionRequest,
} from "./permissionPolicy";

const HOME = "/home/u";

function settings(overrides: Record<string, unknown> = {}, rules: Partial<AgentRuntimePermissionRule>[] = []): AgentSettings {
  const s = normalizeAgentSettings(overrides);
  s.agentRuntime.permissionRules = rules.map((r, i) => ({ id: String(i), action: "allow", scope: "command_prefix", value: "", ...r }));
  return s;
}

async function decide(toolName: string, toolInput: Record<string, unknown>, cwd: string | null = "/home/u/proj",
  s: AgentSettings = settings(), home: string | null = HOME) {
  const request: PermissionRequest = { conversationId: "c1", toolName, toolInput, workingDirectory: cwd, remoteHome: home };
  const d = await evaluateToolPermission(request, { settings: s });
  return [d.action, d.reason];
}

describe("file paths", () => {
  it.each([
    ["/etc/passwd with the working folder at home", "/etc/passwd", "/home/u", ["deny", "Path is protected by runtime policy."]],
    ["/etc/passwd with the working folder /etc", "/etc/passwd", "/etc", ["allow", "Read-only file access allowed."]],
    ["/etc/passwd with the working folder /etc/nginx", "/etc/passwd", "/etc/nginx", ["deny", "Path is protected by runtime policy."]],
    ["relative .ssh/id_rsa (taken from the home)", ".ssh/id_rsa", "/home/u/proj", ["deny", "Path is protected by runtime policy."]],
    ["~/.ssh with the working folder at home", "~/.ssh/id_rsa", "/home/u", ["deny", "Path is protected by runtime policy."]],
    ["the absolute home's .ssh", "/home/u/.ssh/config", "/home/u", ["deny", "Path is protected by runtime policy."]],
    ["a path stepping back into .ssh", "/home/u/proj/../.ssh/id_rsa", "/home/u/proj", ["deny", "Path is protected by runtime policy."]],
    ["a file inside the working folder", "/home/u/proj/a.ts", "/home/u/proj", ["allow", "Read-only file access allowed."]],
    ["a relative file outside the working folder", "notes.txt", "/home/u/proj", ["ask", "Read is outside the current working directory."]],
    ["a file outside the working folder", "/var/log/syslog", "/home/u/proj", ["ask", "Read is outside the current working directory."]],
    // /proc and /dev/fd reach every file under another name, whatever the working folder.
    ["a key through /proc/self/root", "/proc/self/root/home/u/.ssh/id_rsa", "/", ["deny", "Path is protected by runtime policy."]],
    ["a file through /proc/1/cwd", "/proc/1/cwd/x", "/proc/1/cwd", ["deny", "Path is protected by runtime policy."]],
    ["a file past the /dev/fd link", "/dev/fd/../root/etc/shadow", "/", ["deny", "Path is protected by runtime policy."]],
  ])("read_file of %s", async (_name, path, cwd, expected) => {
    expect(await decide("read_file", { file_path: path }, cwd)).toEqual(expected);
  });

  it("keeps .ssh closed when the remote home is not known", async () => {
    expect(await decide("read_file", { file_path: ".ssh/id_rsa" }, null, settings(), null))
      .toEqual(["deny", "Path is protected by runtime policy."]);
    expect(await decide("read_file", { file_path: "~/../x" }, "/srv", settings(), null))
      .toEqual(["ask", "Read is outside the current working directory."]);
  });

  it.each([
    [".env", "/home/u/proj/.env"],
    ["*.key", "/home/u/proj/tls/server.key"],
    ["secrets/", "/home/u/proj/secrets/a.txt"],
    ["config/prod.json", "/home/u/proj/config/prod.json"],
  ])("read deny pattern %s refuses %s", async (pattern, path) => {
    const s = settings({ fileReadDenyPatterns: [pattern] });
    expect(await decide("read_file", { file_path: path }, "/home/u/proj", s))
      .toEqual(["deny", "Path matches a file read deny pattern."]);
  });

  it.each([
    ["glob_files", { pattern: "*", path: "~/.ssh" }, "/home/u/proj", ["deny", "Path is protected by runtime policy."]],
    ["grep_files", { pattern: "root", path: "/etc" }, "/home/u/proj", ["deny", "Path is protected by runtime policy."]],
    ["grep_files", { pattern: "x", path: ".env" }, "/home/u/proj", ["deny", "Path matches a file read deny pattern."]],
    ["glob_files", { pattern: "*" }, "/home/u", ["ask", "Search covers a protected path."]],
    ["glob_files", { pattern: "*.ts", path: "src" }, "/home/u/proj", ["allow", "Read-only file access allowed."]],
    ["grep_files", { pattern: "x", path: "/var/log" }, "/home/u/proj", ["ask", "Search is outside the current working directory."]],
  ])("%s %j in %s", async (tool, input, cwd, expected) => {
    expect(await decide(tool, input, cwd, settings({ fileReadDenyPatterns: [".env"] }))).toEqual(expected);
  });

  it("asks for writes and removals by mode and setting", async () => {
    const write = { file_path: "/home/u/proj/a.ts", content: "x" };
    expect(await decide("write_file", write)).toEqual(["ask", "Writes require confirmation."]);
    const acceptEdits = settings({ agentRuntime: { permissionMode: "accept_edits" } });
    expect(await decide("str_replace", write, "/home/u/proj", acceptEdits)).toEqual(["allow", "Write is allowed by runtime policy."]);
    expect(await decide("write_file", { ...write, file_path: "/tmp/a" }, "/home/u/proj", settings({ allowFileWrite: true })))
      .toEqual(["ask", "Write is outside the current working directory."]);
    expect(await decide("remove_file", write, "/home/u/proj", acceptEdits)).toEqual(["ask", "Removals require confirmation."]);
    expect(await decide("remove_file", write, "/home/u/proj", settings({ allowFileRemove: true })))
      .toEqual(["allow", "Removal is allowed by runtime policy."]);
    expect(await decide("write_file", { file_path: "~/.bashrc" }, "/home/u", acceptEdits))
      .toEqual(["deny", "Path is protected by runtime policy."]);
  });

  it("matches path rules on placed paths, so dot-dot cannot step around a deny rule", async () => {
    const s = settings({}, [{ action: "deny", scope: "path_prefix", value: "/srv/secret" }]);
    expect(await decide("read_file", { file_path: "/srv/x/../secret/a" }, "/srv", s))
      .toEqual(["deny", "Matched runtime rule: path_prefix /srv/secret"]);
    expect(await decide("read_file", { file_path: "/srv/secretive" }, "/srv", s))
      .toEqual(["allow", "Read-only file access allowed."]);
  });
});

describe("calls and rules", () => {
  it("denies a call the user refused before, until the conversation's refusals are cleared", async () => {
    const input = { command: "make deploy" };
    const first = await evaluateToolPermission({ conversationId: "c2", toolName: "run_command", toolInput: input },
      { settings: settings() });
    expect(first.action).toBe("ask");
    recordDeniedPermission("c2", first.fingerprint);
    const again = await evaluateToolPermission({ conversationId: "c2", toolName: "run_command", toolInput: input },
      { settings: settings() });
    expect([again.action, again.reason]).toEqual(["deny", "This exact tool call was already denied in this conversation."]);
    expect(first.fingerprint).toBe('run_command:{"command":"make deploy"}');
    clearDeniedPermissions("c2");
    expect((await evaluateToolPermission({ conversationId: "c2", toolName: "run_command", toolInput: input },
      { settings: settings() })).action).toBe("ask");
  });

  it.each([
    ["deny before allow", [["allow", "git push"], ["deny", "git push"]], "git push", "deny"],
    ["ask before allow", [["allow", "npm"], ["ask", "npm"]], "npm test", "ask"],
    ["the longer rule first", [["deny", "git"], ["allow", "git status"]], "git status", "allow"],
    ["any command's deny", [["allow", "ls"], ["deny", "rm"]], "ls; then rm -rf x", "deny"],
    ["an allow rule only for fully classified lines", [["allow", "make"]], "make $TARGET", "ask"],
    ["no allow past a wrapper", [["allow", "git"]], "sudo git push", "ask"],
  ])("rules of equal length and conflicting actions: %s", async (_name, rules, command, action) => {
    const s = settings({}, (rules as string[][]).map(([a, value]) => ({ action: a as "allow", value })));
    expect((await decide("run_command", { command }, "/home/u/proj", s))[0]).toBe(action);
  });

  it("takes the tool's own answer first, and maps compatibility names onto the checked tools", async () => {
    const own = await evaluateToolPermission({ toolName: "TodoWrite", toolInput: {} },
      { settings: settings(), toolPermission: () => ({ action: "allow", reason: "Todo operations are always allowed." }) });
    expect(own.reason).toBe("Layer 1 (tool-specific): Todo operations are always allowed.");
    expect(await decide("think", { thought: "x" })).toEqual(["allow", "No additional permission checks required."]);
    expect(await decide("Bash", { command: "curl x" })).toEqual(["ask", MESSAGES.banned("curl")]);
  });

  it.each([
    ["ls && rm -rf ~", {}, ["ask", "Destructive command requires confirmation."]],
    ["ls && shutdown now", {}, ["ask", "Command requires confirmation by runtime policy."]],
    ["ls; cat a", {}, ["allow", "Read-only command is auto-approved."]],
    ["cd ../other && ls", {}, ["ask", "Command navigates outside the current working directory."]],
    ["cat ~/.ssh/id_rsa", {}, ["ask", "Command names a protected path."]],
    ["npm install && npm test", { agentRuntime: { permissionMode: "accept_edits" } },
      ["allow", "Project lifecycle command auto-approved in accept_edits mode."]],
    ["curl x", { agentRuntime: { permissionMode: "bypass_permissions" } }, ["allow", "Bypass permissions mode enabled."]],
    ["rm -rf x", { deniedPatterns: ["rm"], agentRuntime: { permissionMode: "bypass_permissions" } },
      ["deny", "Command matches a deny rule."]],
    ["git push", { alwaysAllowedCommands: ["git push"] }, ["allow", "Command is always allowed in settings."]],
  ])("%s answers with its reason", async (command, overrides, expected) => {
    expect(await decide("run_command", { command }, "/home/u/proj", settings(overrides))).toEqual(expected);
  });

  it.each([
    ["run_command", { command: "   " }, ["deny", "Command is empty."]],
    ["run_command", { command: 42 }, ["deny", "Command is empty."]],
    ["read_file", {}, ["deny", "Path is required."]],
    ["read_file", { file_path: "/home/u/proj/a\0b" }, ["deny", "Path contains null byte."]],
    ["run_command", { command: "ls\0" }, ["ask", MESSAGES.control]],
    ["run_command", { command: "ls\u00a0-la" }, ["ask", MESSAGES.invisible]],
  ])("bad input %s %j", async (tool, input, expected) => {
    expect(await decide(tool, input as Record<string, unknown>)).toEqual(expected);
  });

  it("decides 100 KB commands quickly and in the same way", async () => {
    const started = Date.now();
    const long = "echo " + "a ".repeat(50_000);
    expect(await decide("run_command", { command: long })).toEqual(["allow", "Read-only command is auto-approved."]);
    expect((await decide("run_command", { command: "(".repeat(100_000) }))[0]).toBe("ask");
    expect(validateBashCommand("ls " + "'x'".repeat(33_000) + " | curl x")).toBe(MESSAGES.banned("curl"));
    expect(validateBashCommand("x".repeat(100_000) + "\0")).toBe(MESSAGES.control);
    expect(Date.now() - started).toBeLessThan(20_000); // linear work; a quadratic step would take minutes
  }, 60_000);
});

describe("command results and warnings", () => {
  it.each([
    ["grep x f", 1, { isError: false, message: "No matches found" }],
    ["ls | grep x", 2, { isError: true, message: "Command failed with exit code 2" }],
    ["diff a b", 1, { isError: false, message: "Files differ" }],
    ["[ -f x ]", 1, { isError: false, message: "Condition is false" }],
    ["false", 1, { isError: true, message: "Command failed with exit code 1" }],
    ["ls", 0, { isError: false }],
  ])("%s exiting %d", (command, code, meaning) => {
    expect(interpretCommandResult(command, code, "", "")).toEqual(meaning);
  });

  it.each([
    ["git push origin main --force", "Note: may overwrite remote history"],
    ["git clean -fd", "Note: may permanently delete untracked files"],
    ["git clean -fdn", null],
    ["rm -rf build", "Note: may recursively force-remove files"],
    ["r\\m -r build", "Note: may recursively remove files"],
    ["psql -c 'DELETE FROM users;'", "Note: may delete all rows from a database table"],
    ["ls -la", null],
  ])("%s warns %s", (command, warning) => {
    expect(getDestructiveCommandWarning(command)).toBe(warning);
  });

  it.each([
    ["rm -f /tmp/a.txt", "/tmp/a.txt"],
    ["rm 'my file.txt'", "my file.txt"],
    ["rm a b", null],
    ["rm /tmp/a; ls", null],
  ])("single removal %s", (command, path) => {
    expect(parseSingleDeletedFilePath(command)).toBe(path);
  });
});
