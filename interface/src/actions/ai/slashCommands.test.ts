import { afterEach, describe, expect, it } from "vitest";
import type { DisplayMsg } from "../../lib/ai/conversation";
import { SECURITY_KEY } from "../../lib/ai/diagnostics";
import { scriptTransport } from "../../lib/ai/testSupport";
import type { WorkspaceSnapshot } from "../../lib/ai/context/paneTargets";
import type { ExecOutput } from "../../types/api";
import type { PaneRuntime } from "../../types/workspace";
import { buildSlashCommands, runSlashCommand, type SlashCommandDeps } from "./slashCommands";

const terminal: PaneRuntime = { hostId: "h1", kind: "terminal", sessionId: "s1", status: "connected" };
const withTerminal: WorkspaceSnapshot = { panes: { t: terminal }, focusedPaneId: "t", hosts: [] };
const empty: WorkspaceSnapshot = { panes: {}, focusedPaneId: null, hosts: [] };

function harness(patch: Partial<SlashCommandDeps> = {}, answers: Record<string, ExecOutput> = {}) {
  let shown: DisplayMsg[] = patch.displayMessages ?? [];
  const execs: string[] = [];
  const calls: string[] = [];
  const deps: SlashCommandDeps = {
    provider: "openai", modelId: "gpt-4o", chatMode: "agent", displayMessages: shown, attachments: [], contextEntries: [],
    activeConversationId: null, sessionMemory: [], providers: { openai: { label: "OpenAI", models: [{ id: "gpt-4o", label: "GPT-4o" }] } },
    conversations: [], providerKeys: {}, sendsInConversation: 0,
    setDisplayMessages: (u) => void (shown = typeof u === "function" ? u(shown) : u),
    setInput: (t) => void calls.push(`input:${t}`),
    addCurrentDirectoryContext: () => true,
    saveConversation: () => void calls.push("save"),
    updateConversationTitle: (id, t) => void calls.push(`title:${id}:${t}`),
    startNewConversation: () => void calls.push("new"),
    openModelPicker: () => void calls.push("picker"),
    sendMessage: (o) => void calls.push(`send:${o.automatic}`),
    clearSessionMemory: () => void calls.push("clear-memory"),
    workspace: () => withTerminal,
    exec: async (_s, command) => {
      execs.push(command);
      const key = Object.keys(answers).find((k) => command.startsWith(k));
      return key ? answers[key] : { stdout: "", stderr: "", code: 0 };
    },
    writeClipboard: async () => true,
    prompt: async () => null,
    openSettings: () => void calls.push("settings"),
    nextFrame: (run) => run(),
    ...patch,
  };
  const handlers = buildSlashCommands(deps);
  const run = async (input: string) => {
    const parsed = /^(\S+)\s*(.*)$/s.exec(input.trim())!;
    await handlers.get(parsed[1].toLowerCase())!(parsed[2]);
    return shown;
  };
  const last = () => (shown.at(-1) as { content: string }).content;
  return { run, last, execs, calls, handlers, shown: () => shown };
}

const msgs = (n: number): DisplayMsg[] => Array.from({ length: n }, (_, i) => ({ kind: i % 2 ? "assistant" : "user", content: `m${i}` }) as DisplayMsg);

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});

describe("slash command handlers", () => {
  it("routes only known commands, lower-casing the word and clearing the input first", () => {
    const h = harness();
    let cleared = 0;
    expect(runSlashCommand(h.handlers, "/HELP with words", () => cleared++)).toBe(true);
    expect(runSlashCommand(h.handlers, "/unknown thing", () => cleared++)).toBe(false);
    expect(runSlashCommand(h.handlers, "/plan", () => cleared++)).toBe(false);
    expect(runSlashCommand(h.handlers, "tell me about /help", () => cleared++)).toBe(false);
    expect(cleared).toBe(1);
    expect(h.handlers.size).toBe(34);
  });

  it.each([
    ["/diff", "`/diff` requires an active SSH terminal."],
    ["/commit", "`/commit` requires an active SSH terminal."],
    ["/branch", "`/branch` requires an active SSH terminal."],
    ["/init", "`/init` requires an active SSH session. Connect to a server first."],
    ["/review", "`/review` requires an active SSH session. Connect to a server first, then run `/review` again."],
    ["/add-dir", "`/add-dir` requires an active editor or SFTP session."],
  ])("%s without a terminal answers its text and runs nothing", async (cmd, text) => {
    const h = harness({ workspace: () => empty });
    await h.run(cmd);
    expect(h.last()).toBe(text);
    expect(h.execs).toEqual([]);
  });

  it("answers and saves /help, and ignores its arguments", async () => {
    const h = harness();
    await h.run("/help me now");
    expect(h.last().startsWith("Available slash commands:\n- `/add-dir`")).toBe(true);
    expect(h.calls).toContain("save");
  });

  it("/compact needs four messages and a key before any request", async () => {
    expect((await harness({ displayMessages: msgs(3) }).run("/compact")).at(-1)).toMatchObject({ content: "Not enough messages to compact yet." });
    const h = harness({ displayMessages: msgs(4) });
    await h.run("/compact");
    expect(h.last()).toBe("No API key configured — cannot compact.");
    const short = harness({ displayMessages: msgs(4), providerKeys: { openai: "k" } });
    await short.run("/compact keep paths");
    expect(short.last()).toBe("Compaction skipped — conversation is short enough or the summary call failed.");
  }, 60_000); // the first token count builds the encoder, slow on a loaded machine

  it("/commit runs the quoted message and shows the output fenced; a cancel runs nothing", async () => {
    const cancelled = harness();
    await cancelled.run("/commit");
    expect(cancelled.execs).toEqual([]);
    const h = harness({ prompt: async () => "  it's fixed  " }, { "(git add": { stdout: "[main 1a2b] it's fixed\n", stderr: "", code: 0 } });
    await h.run("/commit");
    expect(h.execs).toEqual([`(git add -A && git commit -m 'it'"'"'s fixed') 2>&1`]);
    expect(h.last()).toBe("```\n[main 1a2b] it's fixed\n```");
  });

  it("/init leaves an existing AGENTS.md alone and writes a missing one", async () => {
    const exists = harness({}, { "test -f": { stdout: "EXISTS\n", stderr: "", code: 0 } });
    await exists.run("/init");
    expect(exists.execs).toHaveLength(1);
    expect(exists.last()).toBe("An `AGENTS.md` already exists in the current directory. Edit it directly or delete it first.");
    const missing = harness({}, { "test -f": { error: "Not connected" }, "printf": { stdout: "OK\n", stderr: "", code: 0 } });
    await missing.run("/init");
    expect(missing.execs[1]).toMatch(/^printf '%s' '[A-Za-z0-9+/=]+' \| base64 -d > AGENTS\.md && echo OK$/);
    expect(missing.last()).toMatch(/^`AGENTS.md` created/);
  });

  it("/diff and /branch show remote output, falling back as the host answers", async () => {
    const h = harness({}, { "git diff": { stdout: "", stderr: "fatal: not a git repository\n", code: 128 } });
    await h.run("/diff");
    expect(h.last()).toBe("```\nfatal: not a git repository\n```");
    const none = harness({}, { "git diff": { error: "Not connected" } });
    await none.run("/diff");
    expect(none.last()).toBe("```\nNo diff output.\n```");
    const branch = harness({}, { "b=$(": { stdout: "main\n", stderr: "", code: 0 } });
    await branch.run("/branch");
    expect(branch.last()).toBe("Current branch: main");
    await harness().run("/branch").then((list) => expect(list.at(-1)).toMatchObject({ content: "Current branch: unknown" }));
  });

  it("/review gathers git context, drops its notice and sends the prompt automatically", async () => {
    const h = harness({}, { "git log": { stdout: "abc fix\n", stderr: "", code: 0 }, "git status": { stdout: " M a\n", stderr: "", code: 0 } });
    await h.run("/review");
    expect(h.shown()).toEqual([]);
    expect(h.calls).toHaveLength(2);
    expect(h.calls[0]).toMatch(/^input:Please review[\s\S]*\n\n## Recent commits\nabc fix\n\n## Changed files\n M a\n\n## Diff\nThere are no uncommitted changes/);
    expect(h.calls[1]).toBe("send:true");
    const none = harness();
    await none.run("/review");
    expect(none.last()).toBe("No git repository found. Make sure the server directory is a git repo (`git init` / `git clone`).");
    expect(none.shown()).toHaveLength(1);
  });

  it("/status of a new conversation shows it as new…", async () => {
    const h = harness({ displayMessages: [...msgs(2), { kind: "compaction", summary: "s", omittedCount: 3 }], sessionMemory: ["a"] });
    await h.run("/status");
    expect(h.last()).toBe([
      "**Provider:** OpenAI", "**Model:** GPT-4o", "**Mode:** agent", "**Conversation:** new… (2 messages)",
      "**Turns:** 0 / ceiling 500", "**Session memory:** 1 note(s)",
    ].join("\n"));
  });

  it("/security lists the stored denies and exports them to the clipboard", async () => {
    const events = Array.from({ length: 25 }, (_, i) => ({ id: `${i}`, timestamp: "2026-01-01T00:00:00Z", category: "deny", toolName: "t", reason: `r${i}` }));
    restore = scriptTransport([], { [SECURITY_KEY]: JSON.stringify(events) }).restore;
    const copied: string[] = [];
    const h = harness({ writeClipboard: async (t) => (copied.push(t), true) });
    await h.run("/security");
    expect(h.last().split("\n")[0]).toBe("Last 20 permission denies (25 total | 0 tool errors):");
    await h.run("/security export");
    expect(h.last()).toBe("Security log copied to clipboard (20 entries).");
    expect(copied[0].split("\n")[1]).toBe("Total denies: 25 | Total errors: 0");
    const failing = harness({ writeClipboard: async () => false });
    await failing.run("/security export");
    expect(failing.last()).toBe("Failed to copy security log to clipboard.");
  });

  it("/clear, /rename, /copy and /export act on the panel", async () => {
    const h = harness({ displayMessages: msgs(3), activeConversationId: "c1", conversations: [{ id: "c1", title: "Old" }],
      prompt: async (_m, v) => `${v} title!\n` });
    await h.run("/rename");
    expect(h.calls).toContain("title:c1:Old title");
    expect(h.last()).toBe("Conversation renamed to: **Old title**");
    await h.run("/copy");
    expect(h.last()).toBe("Last response copied to clipboard.");
    await h.run("/export");
    expect(h.last()).toBe("Conversation exported to clipboard (5 entries).");
    await h.run("/clear");
    expect(h.calls.slice(-2)).toEqual(["new", "clear-memory"]);
    const bare = harness();
    await bare.run("/copy");
    expect(bare.last()).toBe("No assistant response to copy.");
  });
});
