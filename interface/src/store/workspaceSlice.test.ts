import { beforeEach, describe, expect, it } from "vitest";
import { LOCALHOST_HOST_ID } from "../types/host";
import { HOME_PANE_ID } from "../types/workspace";
import { useAppStore } from "./useAppStore";
import { WORKSPACE_FULL_ALERT, workspaceNotices } from "./workspaceSlice";
import type { WorkspaceSplitLayout as T } from "../types/workspace";
import { leaf } from "../lib/workspace/tree";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();

const alerts: string[] = [];
workspaceNotices.alert = (text) => void alerts.push(text);
beforeEach(() => {
  useAppStore.setState(initial, true);
  alerts.length = 0;
});

const h = (left: T, right: T): T => ({ type: "horizontal", left, right });
const v = (top: T, bottom: T): T => ({ type: "vertical", top, bottom });
const tabs = (n: number) => Array.from({ length: n }, () => s().addTab()!);
// The visible arrangement and the workspaces, with the pane ids replaced by their letters.
function picture(names: Record<string, string>) {
  const rename = (t: T | null): unknown =>
    !t ? null : t.type === "leaf" ? names[t.paneId] : t.type === "horizontal" ? ["h", rename(t.left), rename(t.right)] : ["v", rename(t.top), rename(t.bottom)];
  return {
    screen: rename(s().workspaceLayout),
    groups: s().workspaceGroups.map((g) => [g.title, rename(g.layout)]),
    active: s().activeWorkspaceId === null ? null : s().workspaceGroups.findIndex((g) => g.id === s().activeWorkspaceId),
    focus: names[s().focusedPaneId ?? ""] ?? null,
  };
}

describe("workspace store", () => {
  it("starts with the home pane alone, focused, with nothing on screen", () => {
    expect(s().tabOrder).toEqual([HOME_PANE_ID]);
    expect(s().focusedPaneId).toBe(HOME_PANE_ID);
    expect(s().panes[HOME_PANE_ID].kind).toBe("home");
    expect([s().workspaceLayout, s().activeWorkspaceId, s().workspaceGroups]).toEqual([null, null, []]);
  });

  it("opens at most ten counted tabs; home and settings tabs do not count", () => {
    const ids = Array.from({ length: 9 }, () => s().addTab());
    const settings = s().addTab()!;
    s().setPane(settings, { kind: "settings" });
    expect(s().addTab()).not.toBeNull();
    expect(s().addTab()).toBeNull();
    expect(s().tabOrder).toHaveLength(12);
    expect(s().panes[ids[0]!]).toMatchObject({ kind: "terminal", hostId: LOCALHOST_HOST_ID, status: "idle" });
  });

  it("setPane creates a pane only for an id in the tab order", () => {
    s().setPane("stranger", { status: "error" });
    expect(s().panes.stranger).toBeUndefined();
    useAppStore.setState({ tabOrder: [...s().tabOrder, "listed"] });
    s().setPane("listed", { sessionTitle: "x" });
    expect(s().panes.listed).toMatchObject({ kind: "terminal", hostId: LOCALHOST_HOST_ID, sessionTitle: "x" });
  });

  it("reorders tabs but keeps the home pane first", () => {
    const [a, b] = [s().addTab()!, s().addTab()!];
    s().reorderTab(b, HOME_PANE_ID, "before");
    expect(s().tabOrder).toEqual([HOME_PANE_ID, b, a]);
    s().reorderTab(HOME_PANE_ID, a, "after");
    expect(s().tabOrder).toEqual([HOME_PANE_ID, b, a]);
  });

  it("focusing a tab shows it alone; focusing a pane of another workspace brings that workspace", () => {
    const [a, b, c] = [s().addTab()!, s().addTab()!, s().addTab()!];
    s().setFocusedPane(a);
    expect(s().workspaceLayout).toEqual({ type: "leaf", paneId: a });
    const layout = { type: "horizontal" as const, left: { type: "leaf" as const, paneId: b }, right: { type: "leaf" as const, paneId: c } };
    useAppStore.setState({ workspaceGroups: [{ id: "w", title: "Pair", layout }] });
    s().setFocusedPane(c);
    expect([s().activeWorkspaceId, s().workspaceLayout, s().workspaceTabTitle, s().focusedPaneId]).toEqual(["w", layout, "Pair", c]);
    s().setFocusedPane(a);
    expect([s().activeWorkspaceId, s().workspaceLayout]).toEqual([null, { type: "leaf", paneId: a }]);
    s().activateWorkspaceGroup("w");
    expect(s().focusedPaneId).toBe(b);
  });

  it("closing tabs moves the focus on; closing the last empties the store, and a new tab starts it again", () => {
    const a = s().addTab()!;
    s().setFocusedPane(a);
    s().removePane(a);
    expect([s().tabOrder, s().focusedPaneId, s().workspaceLayout]).toEqual([[HOME_PANE_ID], HOME_PANE_ID, { type: "leaf", paneId: HOME_PANE_ID }]);
    s().removePane(HOME_PANE_ID);
    expect([s().tabOrder, s().panes, s().focusedPaneId]).toEqual([[], {}, null]);
    const fresh = s().addTab()!;
    expect([s().tabOrder, s().focusedPaneId, s().workspaceLayout]).toEqual([[fresh], fresh, { type: "leaf", paneId: fresh }]);
  });

  it("a closed session leaves every pane that held it idle", () => {
    const [a, b, c] = [s().addTab()!, s().addTab()!, s().addTab()!];
    s().setPane(a, { sessionId: "s1", status: "connected" });
    s().setPane(b, { kind: "sftp", sessionId: "s1", status: "connected", errorMsg: "old" });
    s().setPane(c, { sessionId: "s2", status: "connected" });
    s().applySessionClosed("s1");
    expect([a, b, c].map((id) => [s().panes[id].status, s().panes[id].sessionId, s().panes[id].errorMsg])).toEqual([
      ["idle", null, undefined],
      ["idle", null, undefined],
      ["connected", "s2", undefined],
    ]);
  });

  it("a blank workspace title is stored as none and written into the active workspace", () => {
    const layout = { type: "leaf" as const, paneId: HOME_PANE_ID };
    useAppStore.setState({ activeWorkspaceId: "w", workspaceLayout: layout });
    s().setWorkspaceTabTitle("   ");
    expect(s().workspaceTabTitle).toBeNull();
    expect(s().workspaceGroups).toEqual([{ id: "w", title: null, layout }]);
  });

  describe("drops, detaches, swaps and rotations", () => {
    // Tabs a..f; a two-pane workspace "W" of b|c is on screen unless a case says otherwise.
    function setup() {
      const [a, b, c, d, e, f] = tabs(6);
      const names = { [a]: "a", [b]: "b", [c]: "c", [d]: "d", [e]: "e", [f]: "f" };
      const ids = { a, b, c, d, e, f };
      return { ids, names, pic: () => picture(names) };
    }
    const workspace = (layout: T, title: string | null = "W", id = "w") => {
      useAppStore.setState({
        workspaceGroups: [...s().workspaceGroups, { id, title, layout }],
        activeWorkspaceId: id,
        workspaceLayout: layout,
        workspaceTabTitle: title,
      });
    };

    it("an orphan dropped on the right of another orphan makes a new workspace with the target left", () => {
      const { ids, pic } = setup();
      s().setFocusedPane(ids.a);
      s().setDraggingPaneId(ids.b);
      expect(s().movePaneByDrag(ids.b, ids.a, "right")).toBe(true);
      expect(pic()).toEqual({ screen: ["h", "a", "b"], groups: [[null, ["h", "a", "b"]]], active: 0, focus: "b" });
      expect(s().draggingPaneId).toBeNull();
    });

    it("a fifth pane is refused with the alert and nothing changes; a move inside a full split is applied", () => {
      const { ids, pic } = setup();
      workspace(h(v(leaf(ids.a), leaf(ids.b)), h(leaf(ids.c), leaf(ids.d))));
      const before = pic();
      expect(s().movePaneByDrag(ids.e, ids.a, "left")).toBe(false);
      expect([pic(), alerts]).toEqual([before, [WORKSPACE_FULL_ALERT]]);
      expect(s().movePaneByDrag(ids.a, ids.d, "bottom")).toBe(true);
      expect(pic().screen).toEqual(["h", "b", ["h", "c", ["v", "d", "a"]]]);
      expect(pic().groups[0][1]).toEqual(pic().screen);
    });

    it("two workspaces merge up to four panes under the target's title; five are refused", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.a), leaf(ids.b)), "Pair", "w1");
      workspace(h(leaf(ids.c), v(leaf(ids.d), leaf(ids.e))), "Trio", "w2");
      expect(s().movePaneByDrag(ids.a, ids.c, "left")).toBe(false);
      expect(alerts).toEqual([WORKSPACE_FULL_ALERT]);
      s().removePane(ids.e);
      expect(s().movePaneByDrag(ids.a, ids.c, "left")).toBe(true);
      expect(pic()).toEqual({
        screen: ["h", ["h", ["h", "a", "b"], "c"], "d"],
        groups: [["Trio", ["h", ["h", ["h", "a", "b"], "c"], "d"]]],
        active: 0,
        focus: "a",
      });
      expect(s().workspaceTabTitle).toBe("Trio");
    });

    it("an orphan joins the split on screen beside its target", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      expect(s().movePaneByDrag(ids.a, ids.c, "top")).toBe(true);
      expect(pic()).toEqual({ screen: ["h", "b", ["v", "a", "c"]], groups: [["W", ["h", "b", ["v", "a", "c"]]]], active: 0, focus: "a" });
    });

    it("a pane of the split dropped on an orphan takes the orphan into the split beside itself", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      expect(s().movePaneByDrag(ids.b, ids.a, "right")).toBe(true);
      expect(pic().screen).toEqual(["h", "c", ["h", "a", "b"]]);
    });

    it("detaching one of two panes dissolves the workspace; of three, the rest stays a workspace", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      s().detachPaneFromWorkspace(ids.c);
      expect(pic()).toEqual({ screen: "b", groups: [], active: null, focus: "c" });
      expect(s().workspaceTabTitle).toBeNull();
      workspace(h(leaf(ids.b), v(leaf(ids.c), leaf(ids.d))));
      s().detachPaneFromWorkspace(ids.b);
      expect(pic()).toEqual({ screen: ["v", "c", "d"], groups: [["W", ["v", "c", "d"]]], active: 0, focus: "b" });
      s().detachPaneFromWorkspace(ids.a);
      expect(pic().screen).toEqual(["v", "c", "d"]);
    });

    it("swaps two leaves of the split and refuses anything else", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      expect(s().swapPanesInWorkspace(ids.c, ids.b)).toBe(true);
      expect(pic()).toMatchObject({ screen: ["h", "c", "b"], focus: "c" });
      expect(s().swapPanesInWorkspace(ids.c, ids.c)).toBe(false);
      expect(s().swapPanesInWorkspace(ids.c, ids.a)).toBe(false);
      expect(pic().screen).toEqual(["h", "c", "b"]);
    });

    it("rotates a two-pane split only", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      s().toggleSplitOrientation();
      expect(pic()).toMatchObject({ screen: ["v", "b", "c"], groups: [["W", ["v", "b", "c"]]] });
      s().movePaneByDrag(ids.a, ids.c, "right");
      const three = pic().screen;
      s().toggleSplitOrientation();
      expect(pic().screen).toEqual(three);
    });

    it("closing one pane of two leaves a one-pane workspace; a tab opened over it closes back to home alone", () => {
      const { ids, pic } = setup();
      workspace(h(leaf(ids.b), leaf(ids.c)));
      s().removePane(ids.c);
      expect(pic()).toEqual({ screen: "b", groups: [["W", "b"]], active: 0, focus: "b" });
      workspace(h(leaf(ids.d), leaf(ids.e)), "Two", "w2");
      const fresh = s().addTab()!;
      s().removePane(fresh);
      expect(s().workspaceLayout).toEqual(leaf(HOME_PANE_ID));
      expect(s().activeWorkspaceId).toBeNull();
      expect(pic().groups).toEqual([["W", "b"], ["Two", ["h", "d", "e"]]]);
    });
  });
});
