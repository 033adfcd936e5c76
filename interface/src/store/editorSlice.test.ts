import { beforeEach, describe, expect, it } from "vitest";
import { captureWorkspaceSnapshot, deserializeWorkspaceSnapshot } from "../lib/workspace/savedWorkspaces";
import { leaf } from "../lib/workspace/tree";
import { HOME_PANE_ID, MAX_TABS, type PaneRuntime, type WorkspaceSplitLayout as T } from "../types/workspace";
import { useAppStore, type AppState } from "./useAppStore";
import { newPaneState } from "./workspaceSlice";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();
beforeEach(() => useAppStore.setState(initial, true));

const h = (left: T, right: T): T => ({ type: "horizontal", left, right });
const v = (top: T, bottom: T): T => ({ type: "vertical", top, bottom });
const H = (p: "a" | "b" | "c") => `/srv/${p}.ts`;
const [a, b, c] = [H("a"), H("b"), H("c")];

function editorPane(fields: Partial<PaneRuntime>): PaneRuntime {
  return { ...newPaneState, hostId: "host-1", kind: "editor", sessionId: "sess-1", status: "connected", ...fields };
}

// Panes by id (tab order follows the object), the layout on screen and, when given, its workspace "w".
function seed(panes: Record<string, PaneRuntime>, layout: T | null = null, focus?: string) {
  const ids = Object.keys(panes);
  useAppStore.setState({
    panes: { ...s().panes, ...panes },
    tabOrder: [HOME_PANE_ID, ...ids],
    focusedPaneId: focus ?? ids[0],
    workspaceLayout: layout,
    workspaceGroups: layout && layout.type !== "leaf" ? [{ id: "w", title: "Work", layout }] : [],
    activeWorkspaceId: layout && layout.type !== "leaf" ? "w" : null,
    workspaceTabTitle: layout && layout.type !== "leaf" ? "Work" : null,
  });
}

const pair = (primary: string, secondary: string, direction: "horizontal" | "vertical" = "horizontal") => ({ primary, secondary, direction });
const shownSplit = (primary: string, secondary: string, direction: "horizontal" | "vertical" = "horizontal") => ({
  editorPath: primary,
  editorSecondaryPath: secondary,
  editorSplitDirection: direction,
  editorSplitGroup: pair(primary, secondary, direction),
});
const editorFields = (p: PaneRuntime) => ({
  editorPath: p.editorPath ?? null,
  editorTabs: p.editorTabs ?? null,
  editorSecondaryPath: p.editorSecondaryPath ?? null,
  editorSplitDirection: p.editorSplitDirection ?? null,
  editorSplitGroup: p.editorSplitGroup ?? null,
});

describe("editor tab actions on one pane", () => {
  type Case = [string, Partial<PaneRuntime>, (st: AppState) => void, Partial<PaneRuntime> | "unchanged"];
  const three = { editorTabs: [a, b, c] };
  const cases: Case[] = [
    ["closing the active middle tab activates the one before it", { ...three, editorPath: b }, (st) => st.closeEditorTab("E", b), { editorPath: a, editorTabs: [a, c] }],
    ["closing the active first tab activates the new first", { ...three, editorPath: a }, (st) => st.closeEditorTab("E", a), { editorPath: b, editorTabs: [b, c] }],
    ["closing another tab keeps the active one", { ...three, editorPath: a }, (st) => st.closeEditorTab("E", c), { editorPath: a, editorTabs: [a, b] }],
    ["the last tab cannot be closed", { editorTabs: [a], editorPath: a }, (st) => st.closeEditorTab("E", a), "unchanged"],
    ["a pane without a tab list holds its active file only", { editorTabs: null, editorPath: a }, (st) => st.closeEditorTab("E", a), "unchanged"],
    ["closing a path that is no tab does nothing", { ...three, editorPath: a }, (st) => st.closeEditorTab("E", "/x"), "unchanged"],
    ["closing a file of the split pair ends the split", { ...three, ...shownSplit(a, b) }, (st) => st.closeEditorTab("E", b), { editorPath: a, editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: null }],
    ["closing a file of a hidden pair forgets the pair", { ...three, editorPath: c, editorSplitGroup: pair(a, b) }, (st) => st.closeEditorTab("E", a), { editorPath: c, editorTabs: [b, c], editorSplitGroup: null }],

    ["activating the secondary file swaps the views", { ...three, ...shownSplit(a, b, "vertical") }, (st) => st.activateEditorTab("E", b), shownSplit(b, a, "vertical")],
    ["activating a third file hides the split and keeps the pair", { ...three, ...shownSplit(a, b) }, (st) => st.activateEditorTab("E", c), { editorPath: c, editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: pair(a, b) }],
    ["activating a file of a hidden pair shows the split again", { ...three, editorPath: c, editorSplitGroup: pair(a, b) }, (st) => st.activateEditorTab("E", a), shownSplit(a, b)],
    ["activating a file that is no tab opens it", { editorTabs: [a], editorPath: a }, (st) => st.activateEditorTab("E", b), { editorPath: b, editorTabs: [a, b], sessionTitle: "Editor" }],

    ["a dropped after c", three, (st) => st.reorderEditorTab("E", a, c, "after"), { editorTabs: [b, c, a] }],
    ["c dropped before a", three, (st) => st.reorderEditorTab("E", c, a, "before"), { editorTabs: [c, a, b] }],
    ["a dropped before c lands just before it", three, (st) => st.reorderEditorTab("E", a, c, "before"), { editorTabs: [b, a, c] }],
    ["a tab dropped on itself stays", three, (st) => st.reorderEditorTab("E", b, b, "after"), "unchanged"],
    ["a path that is no tab is not moved", three, (st) => st.reorderEditorTab("E", "/x", a, "before"), "unchanged"],

    ["a tab onto the right edge shows it on the right", { ...three, editorPath: a }, (st) => st.splitEditorViewInPane("E", b, "right"), shownSplit(a, b)],
    ["a tab onto the top edge shows it below: the active file stays on top", { ...three, editorPath: a }, (st) => st.splitEditorViewInPane("E", b, "top"), shownSplit(a, b, "vertical")],
    ["the active tab onto an edge puts the next tab first", { ...three, editorPath: a }, (st) => st.splitEditorViewInPane("E", a, "left"), shownSplit(b, a)],
    ["a single tab split shows it in both views", { editorTabs: [a], editorPath: a }, (st) => st.splitEditorViewInPane("E", a, "bottom"), shownSplit(a, a, "vertical")],
    ["a path that is no tab does not split", { ...three, editorPath: a }, (st) => st.splitEditorViewInPane("E", "/x", "right"), "unchanged"],
    ["the shown split dropped again the same way does nothing", { ...three, ...shownSplit(a, b) }, (st) => st.splitEditorViewInPane("E", b, "left"), "unchanged"],
    ["the active file dropped on a split keeps the secondary and turns the direction", { ...three, ...shownSplit(a, b) }, (st) => st.splitEditorViewInPane("E", a, "bottom"), shownSplit(a, b, "vertical")],
    ["another tab dropped on a split replaces the secondary", { ...three, ...shownSplit(a, b) }, (st) => st.splitEditorViewInPane("E", c, "right"), shownSplit(a, c)],
    ["the pair's secondary dropped while the split is hidden shows it beside the active file", { ...three, editorPath: c, editorSplitGroup: pair(a, b) }, (st) => st.splitEditorViewInPane("E", b, "right"), shownSplit(c, b)],
    ["closing the split hides and forgets it", { ...three, ...shownSplit(a, b) }, (st) => st.closeEditorSplitInPane("E"), { editorPath: a, editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: null }],
  ];

  it.each(cases)("%s", (_name, before, act, expected) => {
    seed({ E: editorPane({ editorPath: a, ...before }) });
    const panes = s().panes;
    act(s());
    if (expected === "unchanged") expect(s().panes).toBe(panes);
    else expect(s().panes.E).toMatchObject(expected);
  });

  it.each([
    ["closeEditorTab", (st: AppState) => st.closeEditorTab("X", a)],
    ["activateEditorTab", (st: AppState) => st.activateEditorTab("X", b)],
    ["reorderEditorTab", (st: AppState) => st.reorderEditorTab("X", a, b, "after")],
    ["splitEditorViewInPane", (st: AppState) => st.splitEditorViewInPane("X", b, "right")],
    ["closeEditorSplitInPane", (st: AppState) => st.closeEditorSplitInPane("X")],
    ["splitEditorTabToPane", (st: AppState) => st.splitEditorTabToPane("X", a, "right")],
  ])("%s leaves a pane of another kind alone", (_name, act) => {
    seed({ X: editorPane({ kind: "sftp", editorTabs: [a, b], ...shownSplit(a, b) }) });
    const before = s();
    act(s());
    expect(s()).toBe(before);
  });

  it("titles the pane by its file, or Editor while it holds more than one", () => {
    seed({ E: editorPane({ editorPath: a, editorTabs: [a] }) });
    s().activateEditorTab("E", b);
    expect(s().panes.E.sessionTitle).toBe("Editor");
    s().closeEditorTab("E", b);
    expect(s().panes.E.sessionTitle).toBe("a.ts");
  });
});

describe("opening files", () => {
  it("opens a new pane for a file, then reuses it without a second tab for the same file", () => {
    const id = s().openEditorTab({ hostId: "host-1", editorPath: "/etc/nginx/nginx.conf" })!;
    expect(s().tabOrder).toEqual([HOME_PANE_ID, id]);
    expect(s().focusedPaneId).toBe(id);
    expect(s().workspaceLayout).toBeNull(); // the layout on screen stays; the frame shows the focused tab
    expect(s().panes[id]).toEqual({
      ...newPaneState,
      hostId: "host-1",
      kind: "editor",
      editorPath: "/etc/nginx/nginx.conf",
      editorTabs: ["/etc/nginx/nginx.conf"],
      sessionTitle: "nginx.conf",
    });
    expect(s().openEditorTab({ hostId: "host-1", editorPath: "/etc/hosts" })).toBe(id);
    expect(s().openEditorTab({ hostId: "host-1", editorPath: "/etc/nginx/nginx.conf" })).toBe(id);
    expect(editorFields(s().panes[id])).toMatchObject({ editorPath: "/etc/nginx/nginx.conf", editorTabs: ["/etc/nginx/nginx.conf", "/etc/hosts"] });
    expect(s().panes[id].sessionTitle).toBe("Editor");
  });

  it("reuses the focused editor pane of the host, else the first one in tab order, and ends its split", () => {
    seed({
      A1: editorPane({ hostId: "A", editorTabs: [a] }),
      B1: editorPane({ hostId: "B", editorTabs: [a] }),
      A2: editorPane({ hostId: "A", editorTabs: [a, b], ...shownSplit(a, b) }),
      T: { ...newPaneState, hostId: "A" },
    }, null, "A2");
    expect(s().openEditorTab({ hostId: "A", editorPath: c })).toBe("A2");
    expect(editorFields(s().panes.A2)).toEqual({ editorPath: c, editorTabs: [a, b, c], editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: null });
    s().setFocusedPane("B1");
    expect(s().openEditorTab({ hostId: "A", editorPath: c })).toBe("A1");
    expect(s().focusedPaneId).toBe("A1");
    // A file of host C while an editor of host A is focused: a pane of C's own.
    const other = s().openEditorTab({ hostId: "C", editorPath: a });
    expect(other).not.toBeNull();
    expect(s().panes[other!]).toMatchObject({ hostId: "C", kind: "editor" });
  });

  it("into an empty workspace the new pane is the only tab and the whole layout", () => {
    s().clearWorkspace();
    const id = s().openEditorTab({ hostId: "host-1", editorPath: a })!;
    expect([s().tabOrder, s().focusedPaneId, s().workspaceLayout]).toEqual([[id], id, leaf(id)]);
    expect(Object.keys(s().panes)).toEqual([id]);
  });

  it("opens nothing at the tab limit, and nothing for an empty path", () => {
    for (let i = 0; i < MAX_TABS; i++) s().addTab();
    const before = s();
    expect(s().openEditorTab({ hostId: "host-1", editorPath: a })).toBeNull();
    expect(s().openEditorTab({ hostId: "host-1", editorPath: "" })).toBeNull();
    expect(s()).toBe(before);
  });
});

describe("moving a tab into a new pane", () => {
  const names = (ids: Record<string, string>) => (t: T | null): unknown =>
    !t ? null : t.type === "leaf" ? (ids[t.paneId] ?? "new") : t.type === "horizontal" ? ["h", names(ids)(t.left), names(ids)(t.right)] : ["v", names(ids)(t.top), names(ids)(t.bottom)];
  const show = names({ E: "E", T: "T", U: "U", W: "W" });

  it("splits the target's leaf, shares the source's session and survives switching workspaces", () => {
    seed({
      E: editorPane({ editorTabs: [a, b, c], editorPath: b, workspacePath: "/srv" }),
      T: { ...newPaneState, sessionId: "term", status: "connected" },
      U: { ...newPaneState },
    }, h(leaf("E"), leaf("T")));
    useAppStore.setState({ draggingEditorTab: { sourcePaneId: "E", editorPath: b } });
    const id = s().splitEditorTabToTargetPane("E", b, "T", "top")!;
    expect(id).toBeTruthy();
    expect(show(s().workspaceLayout)).toEqual(["h", "E", ["v", "new", "T"]]);
    expect(s().tabOrder).toEqual([HOME_PANE_ID, "E", id, "T", "U"]);
    expect([s().focusedPaneId, s().draggingEditorTab]).toEqual([id, null]);
    expect(s().panes[id]).toEqual({
      ...newPaneState,
      hostId: "host-1",
      kind: "editor",
      workspacePath: "/srv",
      editorPath: b,
      editorTabs: [b],
      sessionId: "sess-1",
      status: "connected",
      sessionTitle: "b.ts",
    });
    expect(s().panes.E).toMatchObject({ editorPath: a, editorTabs: [a, c], sessionTitle: "Editor" });

    // Away to another tab and back through the workspace: the new pane is still there.
    s().setFocusedPane("U");
    expect(s().workspaceLayout).toEqual(leaf("U"));
    s().activateWorkspaceGroup("w");
    expect(show(s().workspaceLayout)).toEqual(["h", "E", ["v", "new", "T"]]);
    expect(s().workspaceTabTitle).toBe("Work");
  });

  it("an orphan pane on screen becomes a new workspace with the split-off pane", () => {
    seed({ E: editorPane({ editorTabs: [a, b] }) }, leaf("E"));
    const id = s().splitEditorTabToPane("E", b, "left")!;
    expect(show(s().workspaceLayout)).toEqual(["h", "new", "E"]);
    expect(s().workspaceGroups).toEqual([{ id: s().activeWorkspaceId, title: null, layout: s().workspaceLayout }]);
    expect(s().panes[id].editorPath).toBe(b);
  });

  it("beside its own pane outside the layout: a new two-pane layout", () => {
    seed({ E: editorPane({ editorTabs: [a, b] }), T: { ...newPaneState } }, leaf("T"), "E");
    s().splitEditorTabToPane("E", a, "bottom");
    expect(show(s().workspaceLayout)).toEqual(["v", "E", "new"]);
    expect(s().workspaceGroups).toHaveLength(1);
  });

  const full = h(v(leaf("E"), leaf("T")), v(leaf("U"), leaf("W")));
  type Refusal = [string, Record<string, PaneRuntime>, T | null, (st: AppState) => unknown];
  const two = { E: editorPane({ editorTabs: [a, b] }), T: { ...newPaneState } };
  const refusals: Refusal[] = [
    ["a tree of four panes", { ...two, U: { ...newPaneState }, W: { ...newPaneState } }, full, (st) => st.splitEditorTabToTargetPane("E", a, "T", "right")],
    ["a source with one tab", { E: editorPane({ editorTabs: [a] }), T: { ...newPaneState } }, h(leaf("E"), leaf("T")), (st) => st.splitEditorTabToTargetPane("E", a, "T", "right")],
    ["a path that is no tab", two, h(leaf("E"), leaf("T")), (st) => st.splitEditorTabToTargetPane("E", c, "T", "right")],
    ["a target outside the layout on screen", two, leaf("E"), (st) => st.splitEditorTabToTargetPane("E", a, "T", "right")],
    ["no layout at all", two, null, (st) => st.splitEditorTabToTargetPane("E", a, "T", "right")],
    ["a source that is no editor", { E: { ...newPaneState, editorTabs: [a, b] }, T: { ...newPaneState } }, h(leaf("E"), leaf("T")), (st) => st.splitEditorTabToTargetPane("E", a, "T", "right")],
    ["its own pane in a tree of four", { ...two, U: { ...newPaneState }, W: { ...newPaneState } }, full, (st) => st.splitEditorTabToPane("E", a, "right")],
  ];
  it.each(refusals)("refuses %s and changes nothing", (_name, panes, layout, act) => {
    seed(panes, layout);
    const before = s();
    expect(act(s())).toBeNull();
    expect(s()).toBe(before);
  });

  it("refuses at the tab limit", () => {
    const fillers = Object.fromEntries(Array.from({ length: MAX_TABS - 2 }, (_, i) => [`F${i}`, { ...newPaneState }]));
    seed({ ...{ E: editorPane({ editorTabs: [a, b] }), T: { ...newPaneState } }, ...fillers }, h(leaf("E"), leaf("T")));
    const before = s();
    expect(s().splitEditorTabToTargetPane("E", a, "T", "right")).toBeNull();
    expect(s()).toBe(before);
  });
});

describe("saved workspaces of editor panes", () => {
  it("keep the active file, the tabs, the shown second file and its direction, not the pair", () => {
    seed({ E: editorPane({ editorTabs: [a, b, c], ...shownSplit(a, b, "vertical") }), T: { ...newPaneState } }, h(leaf("E"), leaf("T")));
    const snapshot = JSON.parse(JSON.stringify(captureWorkspaceSnapshot(s().panes, s().tabOrder, s().workspaceLayout!)));
    const restored = deserializeWorkspaceSnapshot(snapshot, (() => { let n = 0; return () => `p${n++}`; })());
    expect(editorFields(restored.panes.p0)).toEqual({
      editorPath: a,
      editorTabs: [a, b, c],
      editorSecondaryPath: b,
      editorSplitDirection: "vertical",
      editorSplitGroup: null,
    });
  });
});
