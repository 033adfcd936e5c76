import { describe, expect, it } from "vitest";
import { paneShareOf, workspaceShareOf, type ShareSource } from "./shares";
import type { Host } from "../../types/host";
import type { PaneRuntime, WorkspaceSplitLayout } from "../../types/workspace";

const host = { id: "h1", name: "Box", hostname: "box.example", username: "ana", port: 22, authType: "key" } as Host;
const pane = (kind: PaneRuntime["kind"], sessionId: string | null, extra: Partial<PaneRuntime> = {}): PaneRuntime => ({
  hostId: kind === "browser" ? null : "h1", kind, sessionId, status: sessionId ? "connected" : "idle", ...extra,
});
const leaf = (paneId: string) => ({ type: "leaf" as const, paneId });

function source(panes: Record<string, PaneRuntime>, layout: WorkspaceSplitLayout | null, focused = "t1"): ShareSource {
  return { panes, hosts: [host], focusedPaneId: focused, workspaceLayout: layout };
}

describe("what the window offers to share", () => {
  it("shares the focused terminal or SFTP pane only while it has a session", () => {
    const panes = { t1: pane("terminal", "s1"), f1: pane("sftp", "s2"), idle: pane("terminal", null), b1: pane("browser", null) };
    const share = paneShareOf(source(panes, null, "t1"))!;
    expect(share).toEqual({
      kind: "terminal", title: "Box",
      layout: { tree: leaf("t1"), panes: { t1: { kind: "terminal", title: "Box", meta: "ssh · ana@box.example" } } },
      panes: [{ paneId: "t1", sessionId: "s1", kind: "terminal", title: "Box", meta: "ssh · ana@box.example" }],
    });
    expect(paneShareOf(source(panes, null, "f1"))!.panes[0].meta).toBe("sftp · ana@box.example");
    for (const id of ["idle", "b1", "missing"]) expect(paneShareOf(source(panes, null, id))).toBeNull();
  });

  it("shares a split workspace pruned to the panes a guest can mirror, browsers without a session", () => {
    const panes = { t1: pane("terminal", "s1"), idle: pane("terminal", null), b1: pane("browser", null), e1: pane("editor", null) };
    const tree: WorkspaceSplitLayout = {
      type: "horizontal",
      left: { type: "vertical", top: leaf("t1"), bottom: leaf("idle") },
      right: { type: "vertical", top: leaf("b1"), bottom: leaf("e1") },
    };
    const share = workspaceShareOf(source(panes, tree))!;
    expect(share.kind).toBe("workspace");
    expect(share.title).toBe("Workspace");
    expect(share.layout.tree).toEqual({ type: "horizontal", left: leaf("t1"), right: leaf("b1") });
    expect(share.panes.map((p) => [p.paneId, p.sessionId, p.meta])).toEqual([["t1", "s1", "ssh · ana@box.example"], ["b1", "", undefined]]);
    expect(Object.keys(share.layout.panes)).toEqual(["t1", "b1"]);
  });

  it("offers no workspace share without a split, or when nothing in it can be mirrored", () => {
    expect(workspaceShareOf(source({ t1: pane("terminal", "s1") }, leaf("t1")))).toBeNull();
    const idle = { a: pane("terminal", null), b: pane("editor", null) };
    expect(workspaceShareOf(source(idle, { type: "horizontal", left: leaf("a"), right: leaf("b") }))).toBeNull();
    // One pane left of a split is a one-leaf tree.
    const one = workspaceShareOf(source({ a: pane("terminal", "s1"), b: pane("editor", null) }, { type: "vertical", top: leaf("a"), bottom: leaf("b") }))!;
    expect(one.layout.tree).toEqual(leaf("a"));
  });
});
