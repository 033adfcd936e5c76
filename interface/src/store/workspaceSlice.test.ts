import { beforeEach, describe, expect, it } from "vitest";
import { LOCALHOST_HOST_ID } from "../types/host";
import { HOME_PANE_ID } from "../types/workspace";
import { useAppStore } from "./useAppStore";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();

beforeEach(() => useAppStore.setState(initial, true));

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
});
