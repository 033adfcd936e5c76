import { describe, expect, it } from "vitest";
import type { PaneRuntime } from "../../../types/workspace";
import {
  buildDirectoryContextBlock, buildFileContextBlock, buildLocalFileContextEntry, dirnamePosix, extractReferencedPathRefs,
  extractReferencedPaths, isProbablyTextFile, normalizeTitle, parseDataUrl, pickNextRandom, trimRemoteFileContent,
} from "./contextText";
import { activeEditorContextIn, gitTerminalSessionIn, pickContextSourceIn, pickTerminalTargetIn, type WorkspaceSnapshot } from "./paneTargets";

describe("context texts", () => {
  it("builds file and directory blocks", () => {
    expect(buildFileContextBlock("/etc/hosts", "127.0.0.1 x")).toBe('<file path="/etc/hosts">\n127.0.0.1 x\n</file>');
    expect(buildDirectoryContextBlock("/srv", [{ name: "app", type: "d" }, { name: "a.txt", type: "-" }, { name: "l", type: "l" }]))
      .toBe('<directory path="/srv">\ndir app\nfile a.txt\nfile l\n</directory>');
  });

  it("keeps a text file's text up to 512,000 bytes and describes anything else", async () => {
    const file = (name: string, type: string, size: number) => ({ name, type, size, text: async () => "hello" });
    expect(await buildLocalFileContextEntry(file("notes.md", "", 10), "id1")).toEqual({ id: "id1", label: "notes.md", content: '<file path="notes.md">\nhello\n</file>' });
    expect((await buildLocalFileContextEntry(file("big.log", "text/plain", 600_000), "id2")).content)
      .toBe('<file path="big.log">\n[local file attached]\nname: big.log\ntype: text/plain\nsize: 600000 bytes\n</file>');
    expect((await buildLocalFileContextEntry(file("a.bin", "", 3), "id3")).content).toContain("type: unknown");
    expect(isProbablyTextFile({ name: "X.SWIFT" })).toBe(true);
    expect(isProbablyTextFile({ name: "photo.png", type: "image/png" })).toBe(false);
  });

  it("finds referenced paths once each, and tells dropped references from path-looking lines", () => {
    const text = "look at\nFile reference: /var/log/app.log\n  /etc/hosts  \n/not a path\nFile reference: relative\n/etc/hosts\nFile reference: /etc/hosts";
    expect(extractReferencedPaths(text)).toEqual(["/var/log/app.log", "/etc/hosts"]);
    expect(extractReferencedPathRefs(text)).toEqual([{ path: "/var/log/app.log", explicit: true }, { path: "/etc/hosts", explicit: false }]);
  });

  it("cuts remote file content with its note", () => {
    expect(trimRemoteFileContent("abc", 3)).toBe("abc");
    expect(trimRemoteFileContent("x".repeat(102_401))).toBe(`${"x".repeat(102_400)}\n\n[File truncated - showing first 102400 chars of 102401]`);
  });

  it.each([
    ["", "/"], ["/", "/"], ["/etc", "/"], ["/etc/", "/"], ["/etc/nginx/", "/etc"], ["/a/b/c.txt", "/a/b"], ["a/b", "a"],
  ])("dirname of %j is %j", (path, dir) => expect(dirnamePosix(path)).toBe(dir));

  it("normalises titles and data URLs, and picks another random element", () => {
    expect(normalizeTitle("Fix the\nbuild!?  ")).toBe("Fix the build");
    expect(normalizeTitle("x".repeat(80))).toHaveLength(60);
    expect(parseDataUrl("data:image/png;base64,QUJD")).toEqual({ mimeType: "image/png", base64: "QUJD" });
    expect(parseDataUrl("http://x")).toBeNull();
    expect(pickNextRandom(["a", "b"], "a", () => 0.99)).toBe("b");
    expect(pickNextRandom(["only"], "only")).toBe("only");
  });
});

const pane = (patch: Partial<PaneRuntime>): PaneRuntime => ({ hostId: "h1", kind: "terminal", sessionId: null, status: "idle", ...patch });

describe("choosing the agent's pane", () => {
  const hosts = [{ id: "h1", name: "web", hostname: "w", port: 22, username: "u", authType: "key" as const },
    { id: "h2", name: "db", hostname: "d", port: 22, username: "u", authType: "key" as const }];
  const ws = (panes: Record<string, PaneRuntime>, focusedPaneId: string | null): WorkspaceSnapshot => ({ panes, focusedPaneId, hosts });

  it("prefers the focused pane, then the preferred host, the focused pane's host, then any", () => {
    const panes = {
      settings: pane({ kind: "settings", hostId: null }),
      t1: pane({ sessionId: "s1", status: "connected", sessionTitle: "first" }),
      idle: pane({ hostId: "h2" }),
      t2: pane({ hostId: "h2", sessionId: "s2", status: "connected", workspacePath: "/srv" }),
      sftp: pane({ kind: "sftp", hostId: "h2", sessionId: "s3", status: "connected" }),
      broken: pane({ hostId: "h2", sessionId: "", status: "connected" }),
    };
    expect(pickContextSourceIn(ws(panes, "sftp"))?.sessionId).toBe("s3");
    expect(pickContextSourceIn(ws(panes, "settings"), "h2")?.sessionId).toBe("s2");
    expect(pickContextSourceIn(ws(panes, "idle"))?.sessionId).toBe("s2");
    expect(pickContextSourceIn(ws(panes, "settings"))).toMatchObject({ sessionId: "s1", hostLabel: "first", paneKind: "terminal" });
    expect(pickContextSourceIn(ws(panes, "sftp"))?.hostLabel).toBe("db");
    expect(pickTerminalTargetIn(ws(panes, "sftp"), () => null)).toMatchObject({ paneId: "t2", cwdHint: "/srv" });
    expect(pickTerminalTargetIn(ws(panes, "sftp"), () => "/var/www")?.cwdHint).toBe("/var/www");
    expect(pickTerminalTargetIn(ws({ x: pane({ hostId: "gone", sessionId: "s", status: "connected" }) }, null), () => null)?.hostLabel).toBe("Unknown host");
    expect(pickContextSourceIn(ws({ idle: panes.idle }, "idle"))).toBeNull();
  });

  it("finds the terminal of git commands and the active editor file", () => {
    const panes = {
      ed: pane({ kind: "editor", sessionId: "e1", status: "connected", editorPath: "/a.ts" }),
      t: pane({ sessionId: "s1", status: "connected" }),
    };
    expect(gitTerminalSessionIn(ws(panes, "ed"))).toBe("s1");
    expect(gitTerminalSessionIn(ws({ ed: panes.ed }, "ed"))).toBeNull();
    expect(activeEditorContextIn(ws(panes, "t"))).toMatchObject({ sessionId: "e1", editorPath: "/a.ts", paneKind: "editor" });
    expect(activeEditorContextIn(ws({ t: panes.t }, "t"))).toBeNull();
  });
});
