import { describe, expect, it } from "vitest";
import { DEFAULT_AGENT_SETTINGS, normalizeAgentSettings, type AgentSettings } from "../../agentSettings/agentSettings";
import { formatPersistentMemoryNote } from "../../agentSettings/persistentMemory";
import {
  buildRuntimeSystemPrompt, buildSystemNote, capProjectInstructions, cwdFromSessionNote, gitSnapshotScript, homeFromSessionNote,
  longDate, parseGitSnapshot, parseHostFacts, parseProjectInstructions, PROJECT_INSTRUCTIONS_CUT_NOTE, summarizePackageJson,
  type BuildRuntimeSystemPromptParams, type BuildSystemNoteParams,
} from "./index";

const settings = (patch: Record<string, unknown> = {}, runtime: Record<string, unknown> = {}): AgentSettings =>
  normalizeAgentSettings({ ...DEFAULT_AGENT_SETTINGS, ...patch, agentRuntime: { ...DEFAULT_AGENT_SETTINGS.agentRuntime, ...runtime } });

const runtimeParams = (patch: Partial<BuildRuntimeSystemPromptParams> = {}): BuildRuntimeSystemPromptParams => ({
  mode: "agent", customInstructions: "", skillsInstructions: "", sessionContextNote: "OS: Linux 6.1\nHome directory: /home/u",
  projectInstructions: null, persistentMemoryNote: null, sessionMemoryLines: [], outputStyle: "default", language: "auto",
  permissionMode: "default", maxIterations: 500, todoItems: [], date: "December 16, 2026", ...patch,
});

const noteParams = (patch: Partial<BuildSystemNoteParams> = {}): BuildSystemNoteParams => ({
  baseSystemNote: null, chatMode: "ask", agentSessionId: null, askFileSessionId: null, askRunCommandAvailable: false,
  sessionContextNote: "", maxIterations: 500, todoItems: [], customInstructions: "", skillsInstructions: "", ...patch,
});

describe("the runtime prompt", () => {
  it("carries the environment, the dynamic sections in order and the mode's tail", () => {
    const text = buildRuntimeSystemPrompt(runtimeParams({
      projectInstructions: "**AGENTS.md**:\nUse tabs.", persistentMemoryNote: formatPersistentMemoryNote([{ text: "nginx lives in /srv", at: "" }]), sessionMemoryLines: ["port is 8080"],
      todoItems: [{ id: "1", text: "Fix the build", activeForm: "Fixing the build", status: "in_progress" }],
      customInstructions: "  Be terse.  ", skillsInstructions: "**Skill: deploy**\nRun make deploy", mcpToolsNote: "\n---\nMCP TOOLS (call via mcp_call tool):",
      modelId: "claude-sonnet-4-6-20260101",
    }));
    const order = ["# System", "# Doing tasks", "# Session-specific guidance", "# Environment", "- OS: Linux 6.1",
      "claude-sonnet-4-6-20260101", "knowledge cutoff is August 2025", "Today's date is December 16, 2026.", "# Permissions",
      "# Project Instructions (auto-loaded)\n**AGENTS.md**:\nUse tabs.", "# Persistent Memory (remembered from past sessions)\n- nginx lives in /srv\n", "# Session Memory (this conversation — do not contradict)\n- port is 8080",
      "# Current todo list\n- [in_progress] Fix the build", "# User Instructions\nBe terse.", "# Active Skills\n**Skill: deploy**", "MCP TOOLS", "AGENT RULES:",
      "# TodoWrite rules"];
    let at = -1;
    for (const piece of order) {
      const next = text.indexOf(piece);
      expect(next, piece).toBeGreaterThan(at);
      at = next;
    }
    expect(text).not.toContain("PERSISTENT MEMORY");
  });

  it.each([
    ["auto and default add neither section", { language: "auto", outputStyle: "default" }, [], ["# Language", "# Output Style"]],
    ["an empty language and style count as unset", { language: "", outputStyle: "" }, [], ["# Language", "# Output Style"]],
    ["German and concise add both", { language: "German", outputStyle: "concise" }, ["# Language\nAlways answer in German", "# Output Style: concise"], []],
  ])("%s", (_name, patch, present, absent) => {
    const text = buildRuntimeSystemPrompt(runtimeParams(patch));
    for (const p of present) expect(text).toContain(p);
    for (const a of absent) expect(text).not.toContain(a);
  });

  it("bypass mode leaves the spawn_agent guidance out of the session guidance and names its mode", () => {
    const guidance = (mode: string) => {
      const text = buildRuntimeSystemPrompt(runtimeParams({ permissionMode: mode }));
      return [text.slice(text.indexOf("# Session-specific guidance"), text.indexOf("# Environment")), text] as const;
    };
    expect(guidance("default")[0]).toContain("spawn_agent sparingly");
    const [bypass, whole] = guidance("bypass_permissions");
    expect(bypass).not.toContain("spawn_agent");
    expect(whole).toContain("Current permission mode: bypass permissions.");
    expect(guidance("accept_edits")[1]).toContain("Current permission mode: accept edits.");
  });

  it("ends with the chat or ask tail by mode; ask without run_command says so", () => {
    expect(buildRuntimeSystemPrompt(runtimeParams({ mode: "chat" }))).toMatch(/# Chat Mode[\s\S]*$/);
    const ask = buildRuntimeSystemPrompt(runtimeParams({ mode: "ask", askRunCommandAvailable: false }));
    expect(ask).toContain("# Ask Mode");
    expect(ask).toContain("run_command is not available");
    expect(ask).not.toContain("AGENT RULES:");
    expect(buildRuntimeSystemPrompt(runtimeParams({ mode: "ask" }))).toContain("grep_files, run_command");
  });

  it("leaves the TodoWrite rules out when todo planning is off", () => {
    expect(buildRuntimeSystemPrompt(runtimeParams({ todoPlanning: false }))).not.toContain("# TodoWrite rules");
  });

  it("writes the date in US English long form", () => {
    expect(longDate(new Date(2026, 0, 5))).toBe("January 5, 2026");
  });
});

describe("buildSystemNote", () => {
  it("picks the runtime mode from the sessions", () => {
    const on = settings();
    expect(buildSystemNote(noteParams({ agentSessionId: "s1" }), on)).toContain("AGENT RULES:");
    expect(buildSystemNote(noteParams({ askFileSessionId: "f1" }), on)).toContain("# Ask Mode");
    expect(buildSystemNote(noteParams(), on)).toContain("# Chat Mode");
  });

  it("with the runtime off and ask mode without a terminal, holds the files-only prompt and its rules", () => {
    const text = buildSystemNote(noteParams({ askFileSessionId: "f1", sessionContextNote: "Context host: web" }), settings({}, { enabled: false }))!;
    expect(text).toContain("read-only file assistant");
    expect(text).toContain("run_command is not available: only read_file and list_directory work here.");
    expect(text).toContain("\nContext host: web");
    expect(text).not.toContain("# System");
  });

  it("joins the older family's sections in order and answers null for nothing at all", () => {
    const off = settings({}, { enabled: false });
    expect(buildSystemNote(noteParams({ chatMode: "chat" }), off)).toBeNull();
    const text = buildSystemNote(noteParams({
      baseSystemNote: "Note: earlier conversation history omitted to fit context window.", agentSessionId: "s", sessionContextNote: "OS: Linux",
      projectInstructions: "**AGENTS.md**:\nx", persistentMemoryNote: "\n---\nPERSISTENT MEMORY (remembered from past sessions with this host):\n- a",
      getSessionMemoryLines: () => ["m1", "m2"], customInstructions: " be kind ", skillsInstructions: "**Skill: s**\ni", mcpToolsNote: "\n---\nMCP TOOLS",
    }), off)!;
    expect(text.startsWith("Note: earlier conversation history omitted")).toBe(true);
    const order = ["# Available tools", "AGENT RULES:", "\nOS: Linux", "PROJECT INSTRUCTIONS (auto-loaded):\n**AGENTS.md**", "PERSISTENT MEMORY",
      "SESSION MEMORY (this conversation — do not contradict):\nm1\nm2", "USER INSTRUCTIONS:\nbe kind", "ACTIVE SKILLS:\n**Skill: s**", "MCP TOOLS"];
    let at = -1;
    for (const piece of order) {
      const next = text.indexOf(piece);
      expect(next, piece).toBeGreaterThan(at);
      at = next;
    }
    expect(text).toContain("curl, curlie, wget");
  });
});

describe("reading the remote probes", () => {
  it("turns the facts lines into labelled lines and drops an error", () => {
    const out = "os:Linux 6.1.0\nshell:/bin/bash\nuser:alice\nhostname:\nhome:/home/alice\n";
    expect(parseHostFacts(out)).toEqual(["OS: Linux 6.1.0", "Shell: /bin/bash", "Remote user: alice", "Home directory: /home/alice"]);
    expect(parseHostFacts("Error: Not connected")).toEqual([]);
  });

  it("reads the git snapshot, and nothing outside a work tree", () => {
    expect(parseGitSnapshot("true\n---\nmain\n---\nabc123 first\n---\n M a.txt\n")).toBe(
      "Git branch: main\nRecent commits:\nabc123 first\nUncommitted changes:\n M a.txt");
    expect(parseGitSnapshot("true\n---\n\n---\n\n---\n")).toBe("Git branch: (detached)");
    expect(parseGitSnapshot("(no output)")).toBeNull();
    expect(parseGitSnapshot("Error: Command timed out after 60 seconds")).toBeNull();
    expect(gitSnapshotScript("/srv/it's")).toMatch(/^cd -- '\/srv\/it'"'"'s' && git rev-parse/);
  });

  it("summarises package.json, or quotes the head of one it cannot parse", () => {
    const pkg = { name: "web", dependencies: { a: "1", b: "2" }, devDependencies: { c: "3" },
      scripts: Object.fromEntries(Array.from({ length: 22 }, (_, i) => [`s${i}`, "x"])) };
    const line = summarizePackageJson(JSON.stringify(pkg))!;
    expect(line).toMatch(/^Node project \(package\.json\): name="web" · 2 prod deps · 1 dev deps · scripts: s0, s1, .*, s19 …$/);
    expect(summarizePackageJson("{}")).toBe('Node project (package.json): name="unknown" · 0 prod deps · 0 dev deps · scripts: —');
    expect(summarizePackageJson("{oops" + "x".repeat(2000))).toBe(`package.json (unparsed excerpt):\n{oops${"x".repeat(1195)}`);
    expect(summarizePackageJson("")).toBeNull();
  });

  it.each([
    ["a file with a final line feed", "FILE:AGENTS.md\nUse tabs.\nENDFILE\n", "**AGENTS.md**:\nUse tabs."],
    ["a file without one (the mark on its last line)", "FILE:AGENTS.md\nUse tabs.ENDFILE\n", "**AGENTS.md**:\nUse tabs."],
    ["CLAUDE.md when there is no AGENTS.md", "FILE:CLAUDE.md\nBe brief\n\nAlways.\nENDFILE\n", "**CLAUDE.md**:\nBe brief\n\nAlways."],
    ["an output cut before the end mark", "FILE:AGENTS.md\npartial text", "**AGENTS.md**:\npartial text"],
    ["a text that mentions the mark itself", "FILE:AGENTS.md\nwrite ENDFILE last\nok\nENDFILE\n", "**AGENTS.md**:\nwrite ENDFILE last\nok"],
    ["no file", "", null],
  ])("reads the instructions of %s", (_name, stdout, expected) => {
    expect(parseProjectInstructions(stdout)).toBe(expected);
  });

  it("cuts project instructions at 20,000 characters with a note", () => {
    const huge = "a".repeat(5_000_000);
    const text = parseProjectInstructions(`FILE:AGENTS.md\n${huge}\nENDFILE\n`)!;
    expect(text).toBe(`**AGENTS.md**:\n${"a".repeat(20_000)}\n\n${PROJECT_INSTRUCTIONS_CUT_NOTE}`);
    expect(PROJECT_INSTRUCTIONS_CUT_NOTE).toBe("[… cut at 20,000 characters]");
    expect(capProjectInstructions("b".repeat(20_000))).toBe("b".repeat(20_000));
  });

  it("finds the home and working directory in the facts note", () => {
    const note = "Current working directory: /srv/app\nOS: Linux\nHome directory: /home/alice";
    expect(homeFromSessionNote(note)).toBe("/home/alice");
    expect(cwdFromSessionNote(note)).toBe("/srv/app");
    expect(homeFromSessionNote("OS: Linux")).toBeNull();
  });
});
