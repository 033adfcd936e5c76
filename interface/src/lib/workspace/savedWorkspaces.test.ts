import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryPageHost } from "../pageStorage";
import type { PaneRuntime, WorkspaceSplitLayout } from "../../types/workspace";
import {
  appendSavedWorkspace,
  captureWorkspaceSnapshot,
  checkSavedItem,
  deserializeWorkspaceSnapshot,
  readSavedWorkspaces,
  removePaneFromWorkspaceSnapshot,
  SAVED_WORKSPACES_CHANGED_EVENT,
  SAVED_WORKSPACES_KEY,
  setSavedWorkspacesHost,
  touchSavedWorkspace,
  updateSavedWorkspace,
  type SerializedLayout,
  type WorkspaceSnapshot,
} from "./savedWorkspaces";

const leafSlot = (slot: number): SerializedLayout => ({ type: "leaf", slot });
const hs = (left: SerializedLayout, right: SerializedLayout): SerializedLayout => ({ type: "horizontal", left, right });
const vs = (top: SerializedLayout, bottom: SerializedLayout): SerializedLayout => ({ type: "vertical", top, bottom });
const slot = (hostId: string | null = "localhost") => ({ hostId, kind: "terminal" as const });
const snap = (n: number, layout: SerializedLayout = leafSlot(0)): WorkspaceSnapshot => ({
  version: 1,
  tabPanes: Array.from({ length: n }, () => slot()),
  workspaceLayout: layout,
});
const item = (id: string, name: string, savedAt: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  savedAt,
  snapshot: snap(1),
  ...extra,
});

let page: ReturnType<typeof memoryPageHost>;
const stored = () => JSON.parse(page.values.get(SAVED_WORKSPACES_KEY) ?? "null");
const seed = (list: unknown) => page.values.set(SAVED_WORKSPACES_KEY, JSON.stringify(list));

beforeEach(() => {
  page = memoryPageHost();
  setSavedWorkspacesHost(page);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  setSavedWorkspacesHost(null);
  vi.restoreAllMocks();
});

describe("item validation", () => {
  const good = item("a", "dev", "2026-01-01T00:00:00.000Z");
  it.each<[string, unknown]>([
    ["empty id", { ...good, id: "" }],
    ["missing name", { ...good, name: undefined }],
    ["numeric savedAt", { ...good, savedAt: 5 }],
    ["lastUsedAt not text", { ...good, lastUsedAt: 3 }],
    ["version 2", { ...good, snapshot: { ...good.snapshot, version: 2 } }],
    ["no panes", { ...good, snapshot: { ...good.snapshot, tabPanes: [] } }],
    ["eleven panes", { ...good, snapshot: snap(11) }],
    ["home pane", { ...good, snapshot: { ...good.snapshot, tabPanes: [{ hostId: null, kind: "home" }] } }],
    ["hostId missing", { ...good, snapshot: { ...good.snapshot, tabPanes: [{ kind: "terminal" }] } }],
    ["editorTabs of numbers", { ...good, snapshot: { ...good.snapshot, tabPanes: [{ ...slot(), editorTabs: [1] }] } }],
    ["split direction diagonal", { ...good, snapshot: { ...good.snapshot, tabPanes: [{ ...slot(), editorSplitDirection: "x" }] } }],
    ["negative leaf", { ...good, snapshot: { ...good.snapshot, workspaceLayout: leafSlot(-1) } }],
    ["fractional leaf", { ...good, snapshot: { ...good.snapshot, workspaceLayout: leafSlot(0.5) } }],
    ["split missing a side", { ...good, snapshot: { ...good.snapshot, workspaceLayout: { type: "horizontal", left: leafSlot(0) } } }],
    ["array as item", [good]],
  ])("refuses %s", (_name, raw) => {
    expect(checkSavedItem(raw).ok).toBe(false);
  });

  it("keeps known fields only and accepts a five-slot snapshot", () => {
    const r = checkSavedItem({ ...good, extra: 1, snapshot: { ...snap(5), note: "x", tabPanes: snap(5).tabPanes.map((p) => ({ ...p, sessionId: "s" })) } });
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.value).not.toHaveProperty("extra");
    expect(r.value.snapshot).not.toHaveProperty("note");
    expect(r.value.snapshot.tabPanes[0]).toEqual({ hostId: "localhost", kind: "terminal" });
  });
});

describe("snapshots", () => {
  const pane = (over: Partial<PaneRuntime>): PaneRuntime => ({
    hostId: "h1", kind: "terminal", sessionId: "live", status: "connected", shellTitle: "bash", ...over,
  });
  const layout: WorkspaceSplitLayout = {
    type: "horizontal",
    left: { type: "leaf", paneId: "b" },
    right: { type: "leaf", paneId: "a" },
  };

  it("captures slots in the given order without live state, and reads them back as idle panes", () => {
    const panes = { a: pane({ workspacePath: "/tmp" }), b: pane({ hostId: "localhost" }), home: pane({ kind: "home" }) };
    const s = captureWorkspaceSnapshot(panes, ["home", "b", "a"], layout);
    expect(s).toEqual({
      version: 1,
      tabPanes: [
        expect.objectContaining({ hostId: "localhost", workspacePath: null }),
        expect.objectContaining({ hostId: "h1", workspacePath: "/tmp" }),
      ],
      workspaceLayout: hs(leafSlot(0), leafSlot(1)),
    });
    expect(JSON.stringify(s)).not.toMatch(/live|connected|bash/);
    let n = 0;
    const read = deserializeWorkspaceSnapshot(s, () => `p${n++}`);
    expect(read.tabOrder).toEqual(["p0", "p1"]);
    expect(read.panes.p1).toMatchObject({ hostId: "h1", workspacePath: "/tmp", sessionId: null, status: "idle" });
    expect(read.focusedPaneId).toBe("p0");
  });

  it("refuses a layout naming a pane outside the order", () => {
    expect(() => captureWorkspaceSnapshot({ a: pane({}) }, ["a"], layout)).toThrow(
      "Workspace layout references a pane not in tab order",
    );
  });

  it.each<[string, unknown, string]>([
    ["five slots", snap(5), "Workspace snapshot has too many panes"],
    ["a leaf without its slot", snap(1, hs(leafSlot(0), leafSlot(3))), "Invalid workspace snapshot: missing pane for slot 3"],
    ["a wrong version", { ...snap(1), version: 2 }, "Invalid workspace snapshot: version must be 1"],
  ])("cannot read %s", (_name, raw, message) => {
    expect(() => deserializeWorkspaceSnapshot(raw)).toThrow(message);
  });

  it.each<[string, WorkspaceSnapshot, number, SerializedLayout | string]>([
    ["slot 0 of h(0, v(1, 2))", snap(3, hs(leafSlot(0), vs(leafSlot(1), leafSlot(2)))), 0, vs(leafSlot(0), leafSlot(1))],
    ["slot 1 of h(0, v(1, 2))", snap(3, hs(leafSlot(0), vs(leafSlot(1), leafSlot(2)))), 1, hs(leafSlot(0), leafSlot(1))],
    ["the only slot", snap(1), 0, "Workspace must keep at least one pane"],
    ["slot 2 of two", snap(2, hs(leafSlot(0), leafSlot(1))), 2, "Invalid pane index: 2"],
    ["the slot of the only leaf", snap(2, leafSlot(1)), 1, "Workspace layout became empty"],
  ])("removing %s", (_name, s, index, expected) => {
    if (typeof expected === "string") expect(() => removePaneFromWorkspaceSnapshot(s, index)).toThrow(expected);
    else expect(removePaneFromWorkspaceSnapshot(s, index).workspaceLayout).toEqual(expected);
  });
});

describe("the stored list", () => {
  it.each<[string, string | null, string | null]>([
    ["absent", null, null],
    ["not JSON", "{", "[savedWorkspaces] root JSON.parse failed; keeping empty list"],
    ["not an array", "{}", "[savedWorkspaces] root is not an array; keeping empty list"],
  ])("reads an empty list when the key is %s", (_name, text, warning) => {
    if (text !== null) page.values.set(SAVED_WORKSPACES_KEY, text);
    expect(readSavedWorkspaces()).toEqual([]);
    if (warning) expect(console.warn).toHaveBeenCalledWith(warning);
  });

  it("sorts by last use, else save time, keeping stored order on ties, and skips malformed items", () => {
    seed([
      item("old", "old", "2026-01-01T00:00:00.000Z"),
      { id: "bad" },
      item("used", "used", "2026-01-01T00:00:00.000Z", { lastUsedAt: "2026-03-01T00:00:00.000Z" }),
      item("tie1", "tie1", "2026-02-01T00:00:00.000Z"),
      item("tie2", "tie2", "2026-02-01T00:00:00.000Z"),
    ]);
    expect(readSavedWorkspaces().map((i) => i.id)).toEqual(["used", "tie1", "tie2", "old"]);
    expect(console.warn).toHaveBeenCalledWith("[savedWorkspaces] dropped 1 malformed entries during load");
  });

  it("overwrites a name that differs in case, keeping id and stored name; a malformed item is gone after the write", () => {
    seed([item("keep", "dev", "2026-01-01T00:00:00.000Z"), { id: "bad", name: "x" }]);
    expect(appendSavedWorkspace(" Dev ", snap(2, hs(leafSlot(0), leafSlot(1))))).toBe("conflict");
    expect(page.events).toEqual([]);
    expect(appendSavedWorkspace("Dev", snap(2, hs(leafSlot(0), leafSlot(1))), { overwrite: true })).toBe("overwritten");
    const list = stored();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: "keep", name: "dev", snapshot: { tabPanes: [{}, {}] } });
    expect(list[0].savedAt).toBe(list[0].lastUsedAt);
    expect(list[0].savedAt).not.toBe("2026-01-01T00:00:00.000Z");
    expect(page.events).toEqual([SAVED_WORKSPACES_CHANGED_EVENT]);
  });

  it("creates trimmed names at the end and writes nothing for a blank one", () => {
    expect(appendSavedWorkspace("   ", snap(1))).toBe("created");
    expect(page.values.has(SAVED_WORKSPACES_KEY)).toBe(false);
    expect(appendSavedWorkspace("  prod ", snap(1))).toBe("created");
    expect(stored()[0]).toMatchObject({ name: "prod", savedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT.*\.\d{3}Z$/) });
  });

  it("a refused write answers failed, keeps the previous list and sends no event", () => {
    seed([item("a", "dev", "2026-01-01T00:00:00.000Z")]);
    const before = page.values.get(SAVED_WORKSPACES_KEY);
    page.storage!.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    expect(appendSavedWorkspace("other", snap(1))).toBe("failed");
    expect(appendSavedWorkspace("dev", snap(2, hs(leafSlot(0), leafSlot(1))), { overwrite: true })).toBe("failed");
    expect(updateSavedWorkspace("a", { name: "x" })).toBe(false);
    expect(page.values.get(SAVED_WORKSPACES_KEY)).toBe(before);
    expect(page.events).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("[savedWorkspaces] write failed", expect.any(Error));
  });

  it("updates name and snapshot without clash checks and touches only lastUsedAt", () => {
    seed([item("a", "dev", "2026-01-01T00:00:00.000Z"), item("b", "prod", "2026-01-02T00:00:00.000Z")]);
    updateSavedWorkspace("a", { name: "  prod  " });
    expect(readSavedWorkspaces().map((i) => i.name)).toEqual(["prod", "prod"]);
    updateSavedWorkspace("a", { name: " ", snapshot: snap(2, hs(leafSlot(0), leafSlot(1))) });
    const a = readSavedWorkspaces().find((i) => i.id === "a")!;
    expect(a).toMatchObject({ name: "prod", snapshot: { tabPanes: [{}, {}] } });
    expect(a.lastUsedAt).toBeUndefined();
    touchSavedWorkspace("b");
    const b = readSavedWorkspaces().find((i) => i.id === "b")!;
    expect(b.savedAt).toBe("2026-01-02T00:00:00.000Z");
    expect(b.lastUsedAt).toMatch(/Z$/);
  });
});
