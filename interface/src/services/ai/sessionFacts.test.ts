import { afterEach, describe, expect, it } from "vitest";
import type { ExecOutput } from "../../types/api";
import { buildSessionContextNote, clearProjectContextCache, gatherSessionFacts, loadRemoteProjectContext } from "./sessionFacts";

type Answer = (command: string) => ExecOutput;
const ok = (stdout: string, code = 0): ExecOutput => ({ stdout, stderr: "", code });

function fakeHost(answer: Answer) {
  const commands: string[] = [];
  const run = async (opts: { command: string }) => {
    commands.push(opts.command);
    return answer(opts.command);
  };
  (globalThis as { window?: unknown }).window = { api: { ssh: { exec: run, execTool: run } } };
  return commands;
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

const facts = "os:Linux 6.1\nshell:/bin/bash\nuser:alice\nhostname:\nhome:/home/alice\n";

describe("the session facts", () => {
  it("throws without the bridge and gives the file source's lines without a terminal", async () => {
    await expect(buildSessionContextNote({ agentTarget: null })).rejects.toThrow("IPC bridge unavailable");
    fakeHost(() => ok(""));
    expect(await buildSessionContextNote({ agentTarget: null, askFileSource: { sessionId: "f", hostLabel: "web", editorPath: "/a.ts" } }))
      .toBe("Context host: web\nFocused file: /a.ts");
  });

  it("gathers facts, asks hostname when the probe has none, and retries git only until a repository answers", async () => {
    let repo = false;
    const commands = fakeHost((c) => {
      if (c.startsWith("printf 'os:")) return ok(facts);
      if (c === "hostname") return ok("web1\n");
      if (c.includes("find . -maxdepth 3")) return ok("./a.txt\n./src/b.ts");
      if (c.includes("git rev-parse")) return repo ? ok("true\n---\nmain\n---\nabc init\n---\n") : ok("", 128);
      if (c.startsWith("test -f")) return ok('{"name":"web"}');
      return ok("");
    });
    const target = { sessionId: "s-facts", cwdHint: "/srv/app" };
    const first = await gatherSessionFacts({ agentTarget: target });
    expect(first.note.split("\n")).toEqual([
      "Current working directory: /srv/app", "OS: Linux 6.1", "Shell: /bin/bash", "Remote user: alice", "Home directory: /home/alice",
      "Hostname: web1", "Project layout (max depth 3, first 200 files):", "./a.txt", "./src/b.ts",
      'Node project (package.json): name="web" · 0 prod deps · 0 dev deps · scripts: —',
    ]);
    expect(first.remoteHome).toBe("/home/alice");
    expect(first.workingDirectory).toBe("/srv/app");
    expect(commands.find((c) => c.includes("find ."))).toBe("cd -- '/srv/app' && find . -maxdepth 3 -type f 2>/dev/null | head -n 200");
    repo = true;
    const second = await buildSessionContextNote({ agentTarget: target });
    expect(second).toContain("Git branch: main\nRecent commits:\nabc init");
    await buildSessionContextNote({ agentTarget: target });
    expect(commands.filter((c) => c.includes("find ."))).toHaveLength(1);
    expect(commands.filter((c) => c.includes("git rev-parse"))).toHaveLength(2);
  });

  it("reads the instructions once per session, only for a new conversation, and again after the cache is cleared", async () => {
    const commands = fakeHost(() => ok("FILE:CLAUDE.md\nUse tabs.\nENDFILE\n"));
    expect(await loadRemoteProjectContext("s-ins", false)).toBeNull();
    expect(commands).toHaveLength(0);
    expect(await loadRemoteProjectContext("s-ins", true)).toBe("**CLAUDE.md**:\nUse tabs.");
    expect(await loadRemoteProjectContext("s-ins", false)).toBe("**CLAUDE.md**:\nUse tabs.");
    expect(commands).toHaveLength(1);
    clearProjectContextCache("s-ins");
    await loadRemoteProjectContext("s-ins", true);
    expect(commands).toHaveLength(2);
    expect(await loadRemoteProjectContext(null, true)).toBeNull();
  });

  it("remembers a failed read and does not try again", async () => {
    const commands = fakeHost(() => ({ error: "Command timed out after 5 seconds" }));
    expect(await loadRemoteProjectContext("s-fail", true)).toBeNull();
    expect(await loadRemoteProjectContext("s-fail", true)).toBeNull();
    expect(commands).toHaveLength(1);
  });
});
