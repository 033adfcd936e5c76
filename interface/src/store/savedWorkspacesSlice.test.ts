import { beforeEach, describe, expect, it } from "vitest";
import type { WorkspaceSnapshot } from "../lib/workspace/savedWorkspaces";
import { leafOrder } from "../lib/workspace/tree";
import { HOME_PANE_ID } from "../types/workspace";
import { useAppStore } from "./useAppStore";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();
beforeEach(() => useAppStore.setState(initial, true));

const twoPanes: WorkspaceSnapshot = {
  version: 1,
  tabPanes: [
    { hostId: "localhost", kind: "terminal" },
    { hostId: "h1", kind: "terminal", workspacePath: "/tmp" },
  ],
  workspaceLayout: { type: "horizontal", left: { type: "leaf", slot: 0 }, right: { type: "leaf", slot: 1 } },
};
const openTabs = (n: number) => {
  for (let i = 0; i < n; i++) s().addTab();
};

describe("opening a saved workspace", () => {
  it.each([
    [7, true],
    [8, false],
  ])("beside the home pane and %i tabs succeeds: %s", (tabs, ok) => {
    openTabs(tabs);
    const before = s().tabOrder;
    expect(s().appendWorkspaceFromSnapshot(twoPanes, "  dev ")).toBe(ok);
    if (!ok) {
      expect(s().tabOrder).toBe(before);
      return;
    }
    expect(s().tabOrder.slice(0, before.length)).toEqual(before);
    expect(s().workspaceTabTitle).toBe("dev");
    expect(s().workspaceGroups.at(-1)).toMatchObject({ title: "dev", layout: s().workspaceLayout });
    const [first, second] = leafOrder(s().workspaceLayout);
    expect(s().focusedPaneId).toBe(first);
    expect(s().panes[second]).toMatchObject({ hostId: "h1", workspacePath: "/tmp", status: "idle", sessionId: null });
  });

  it("refuses an unreadable snapshot beside the open tabs and throws it on restore", () => {
    const five = { ...twoPanes, tabPanes: Array(5).fill(twoPanes.tabPanes[0]) };
    expect(s().appendWorkspaceFromSnapshot(five, "x")).toBe(false);
    expect(() => s().restoreWorkspaceFromSnapshot(five)).toThrow("Workspace snapshot has too many panes");
    expect(s().tabOrder).toEqual([HOME_PANE_ID]);
  });

  it("replacing everything leaves the home pane first and one untitled workspace", () => {
    openTabs(9);
    s().setWorkspaceTabTitle("old");
    s().restoreWorkspaceFromSnapshot(twoPanes);
    const leaves = leafOrder(s().workspaceLayout);
    expect(s().tabOrder).toEqual([HOME_PANE_ID, ...leaves]);
    expect(Object.keys(s().panes).sort()).toEqual([HOME_PANE_ID, ...leaves].sort());
    expect(s().workspaceGroups).toEqual([{ id: s().activeWorkspaceId, title: null, layout: s().workspaceLayout }]);
    expect(s().workspaceTabTitle).toBeNull();
    expect(s().focusedPaneId).toBe(leaves[0]);
  });
});
