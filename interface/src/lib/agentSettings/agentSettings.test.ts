import { describe, expect, it } from "vitest";
import { memoryPageHost, type PageHost } from "../pageStorage";
import {
  AGENT_SETTINGS_EVENT, AGENT_SETTINGS_KEY, DEFAULT_AGENT_SETTINGS, addAlwaysAllowedCommand, getEnabledSkillsInstructions,
  isCommandAutoApproved, isCommandDenied, readAgentSettings, saveAgentSettings,
} from "./agentSettings";
import { appendPersistentMemory, formatPersistentMemoryNote, loadPersistentMemory } from "./persistentMemory";

function stored(value: unknown) {
  return memoryPageHost({ [AGENT_SETTINGS_KEY]: typeof value === "string" ? value : JSON.stringify(value) });
}

describe("reading stored agent settings", () => {
  it.each([
    ["nothing stored", undefined],
    ["unparsable JSON", "{not json"],
    ["a JSON list", "[1,2]"],
    ["null", "null"],
  ])("%s reads as the defaults", (_name, raw) => {
    const host = raw === undefined ? memoryPageHost() : stored(raw);
    expect(readAgentSettings(host)).toEqual(DEFAULT_AGENT_SETTINGS);
  });

  it("falls back to the defaults when the storage itself fails", () => {
    const host: PageHost = { storage: { getItem: () => { throw new Error("denied"); }, setItem: () => {} }, notify: () => {} };
    expect(readAgentSettings(host)).toEqual(DEFAULT_AGENT_SETTINGS);
  });

  it("reads the older claudeCompat member when there is no agentRuntime object, and prefers agentRuntime", () => {
    expect(readAgentSettings(stored({ claudeCompat: { retryPolicy: "never", tasksEnabled: false } })).agentRuntime)
      .toMatchObject({ retryPolicy: "never", tasksEnabled: false, permissionMode: "default" });
    expect(readAgentSettings(stored({ agentRuntime: "x", claudeCompat: { retryPolicy: "never" } })).agentRuntime.retryPolicy)
      .toBe("never");
    expect(readAgentSettings(stored({ agentRuntime: {}, claudeCompat: { retryPolicy: "never" } })).agentRuntime.retryPolicy)
      .toBe("safe_once");
  });

  it("replaces unknown words and odd types member by member", () => {
    const s = readAgentSettings(stored({
      allowAll: "true",
      allowFileWrite: null,
      verboseToolOutput: true,
      allowedPatterns: "git",
      deniedPatterns: ["rm", 7, "dd"],
      customInstructions: 12,
      agentRuntime: {
        permissionMode: "yolo", outputStyle: 3, retryPolicy: "safe_twice", diagnosticsVerbosity: "loud",
        language: "ro", unattendedMode: "yes", hooksEnabled: 1, statusLineEnabled: false,
      },
      someFutureMember: { keep: "ignored" },
    }));
    expect(s).toMatchObject({
      allowAll: false, allowFileWrite: false, verboseToolOutput: true, allowedPatterns: [], deniedPatterns: ["rm", "dd"],
      customInstructions: "",
    });
    expect(s.agentRuntime).toMatchObject({
      permissionMode: "default", outputStyle: "concise", retryPolicy: "safe_twice", diagnosticsVerbosity: "standard",
      language: "ro", unattendedMode: false, hooksEnabled: false, statusLineEnabled: false,
    });
    expect(s).not.toHaveProperty("someFutureMember");
  });

  it.each([
    ["commandTimeoutSec", 0, 30],
    ["commandTimeoutSec", -5, 30],
    ["commandTimeoutSec", 1e9, 300],
    ["commandTimeoutSec", 45.6, 46],
    ["commandTimeoutSec", "90", 120],
    ["maxIterations", 0, 1],
    ["maxIterations", 10_000, 500],
    ["maxOutputChars", 100, 5000],
    ["maxOutputChars", 80_000, 50_000],
    ["autoCompactThreshold", -1, 0],
    ["autoCompactThreshold", 150, 95],
    ["autoCompactThreshold", 40, 40],
  ])("a synced %s of %j reads as %d", (member, value, expected) => {
    expect(readAgentSettings(stored({ [member]: value }))[member as "maxIterations"]).toBe(expected);
  });

  it("keeps only well-formed rules, servers and skills", () => {
    const s = readAgentSettings(stored({
      agentRuntime: {
        permissionRules: [
          { id: "r1", action: "deny", scope: "command_prefix", value: "rm" },
          { action: "ask", scope: "path_prefix", value: "/srv" },
          { id: "r3", action: "allow", scope: "file", value: "/x" },
          { id: "r4", action: "maybe", scope: "path_prefix", value: "/x" },
          { id: "r5", action: "allow", scope: "path_prefix", value: 5 },
          "rule",
        ],
      },
      mcpServers: [{ id: "m1", name: "tools", url: "http://127.0.0.1:9/mcp", enabled: "yes" }, { name: "no url" }],
      skills: [{ name: "Deploy", instructions: "Use make", enabled: true, workspaceIds: ["w1", 2] }, { name: "empty" }],
    }));
    const rules = s.agentRuntime.permissionRules;
    expect(rules.map((r) => [r.action, r.scope, r.value])).toEqual([["deny", "command_prefix", "rm"], ["ask", "path_prefix", "/srv"]]);
    expect(rules[1].id).toMatch(/./);
    expect(s.mcpServers).toEqual([{ id: "m1", name: "tools", url: "http://127.0.0.1:9/mcp", enabled: false }]);
    expect(s.skills).toEqual([{ id: "", name: "Deploy", description: "", instructions: "Use make", enabled: true, workspaceIds: ["w1"] }]);
    expect(getEnabledSkillsInstructions("w2", s)).toBe("");
    expect(getEnabledSkillsInstructions("w1", s)).toBe("**Skill: Deploy**\nUse make");
  });

  it("saves the record and announces the change", () => {
    const host = memoryPageHost();
    const s = readAgentSettings(host);
    s.allowFileWrite = true;
    saveAgentSettings(s, host);
    expect(JSON.parse(host.values.get(AGENT_SETTINGS_KEY)!).allowFileWrite).toBe(true);
    expect(host.events).toEqual([AGENT_SETTINGS_EVENT]);
  });
});

describe("command patterns of the settings", () => {
  it("stores an Always allow choice as an exact text that never covers a longer command", () => {
    const host = memoryPageHost();
    addAlwaysAllowedCommand("  git push  ", host);
    addAlwaysAllowedCommand("git push", host);
    const s = readAgentSettings(host);
    expect(s.alwaysAllowedCommands).toEqual(["git push"]);
    expect(s.allowedPatterns).toEqual([]);
    expect(isCommandAutoApproved("git push", s)).toBe(true);
    expect(isCommandAutoApproved("git push --force", s)).toBe(false);
    expect(readAgentSettings(stored({ alwaysAllowedCommands: ["ls", 3, " "] })).alwaysAllowedCommands).toEqual(["ls"]);
  });

  it("denies when any simple command matches, and approves only when every one does", () => {
    const s = readAgentSettings(stored({ allowedPatterns: ["git", " "], deniedPatterns: ["rm", ""] }));
    expect(isCommandDenied("ls && sudo rm -rf x", s)).toBe(true);
    expect(isCommandDenied("ls -rm", s)).toBe(false);
    expect(isCommandAutoApproved("git status && git log", s)).toBe(true);
    expect(isCommandAutoApproved("git status; make", s)).toBe(false);
    expect(isCommandAutoApproved("GIT_SSH_COMMAND=./x git fetch", s)).toBe(false);
    expect(isCommandAutoApproved("git status && rm x", s)).toBe(false);
  });
});

describe("persistent memory", () => {
  const at = new Date("2026-01-02T03:04:05Z");

  it("skips a note whose first 80 characters begin an existing note", () => {
    const host = memoryPageHost();
    appendPersistentMemory("h1", "x".repeat(90) + " first", host, at);
    appendPersistentMemory("h1", "x".repeat(80) + " other ending", host, at);
    appendPersistentMemory("h1", "   ", host, at);
    appendPersistentMemory("", "note", host, at);
    expect(loadPersistentMemory("h1", host).map((e) => e.text)).toEqual(["x".repeat(90) + " first"]);
    expect(loadPersistentMemory("h1", host)[0].at).toBe("2026-01-02T03:04:05.000Z");
  });

  it("drops the oldest past 50 notes or 6,000 characters, notes cut to 500", () => {
    const host = memoryPageHost();
    for (let i = 1; i <= 51; i++) appendPersistentMemory("h1", `note ${i}`, host, at);
    const fifty = loadPersistentMemory("h1", host);
    expect([fifty.length, fifty[0].text, fifty[49].text]).toEqual([50, "note 2", "note 51"]);

    const big = memoryPageHost();
    for (let i = 0; i < 13; i++) appendPersistentMemory("h2", String.fromCharCode(97 + i).repeat(600), big, at);
    const kept = loadPersistentMemory("h2", big);
    expect(kept.map((e) => e.text[0]).join("")).toBe("bcdefghijklm");
    expect(kept.every((e) => e.text.length === 500)).toBe(true);
  });

  it("reads unreadable memory as none and formats the note", () => {
    expect(loadPersistentMemory("h", memoryPageHost({ "tesmoro.v2.agentMemory.h": "{" }))).toEqual([]);
    expect(loadPersistentMemory("h", memoryPageHost({ "tesmoro.v2.agentMemory.h": '[{"text":1},{"text":"a","at":"t"}]' })))
      .toEqual([{ text: "a", at: "t" }]);
    expect(formatPersistentMemoryNote([])).toBeNull();
    expect(formatPersistentMemoryNote([{ text: "uses podman", at: "t" }]))
      .toBe("\n---\nPERSISTENT MEMORY (remembered from past sessions with this host):\n- uses podman");
  });
});
