// Saved workspaces: named snapshots of a workspace's panes and split layout, kept as one JSON list in the
// page's storage. Every operation reads the list afresh, so no cache can go stale, and every change goes out
// through writeSavedWorkspaceList, the one place a later account sync hooks into.

import { randomId } from "../randomId";
import { browserPageHost, type PageHost } from "../pageStorage";
import type { PaneRuntime, SplitTree, WorkspaceSplitLayout } from "../../types/workspace";
import { isSavedPaneKind, PANE_KINDS, type SavedPaneKind } from "./paneKinds";

export const SAVED_WORKSPACES_KEY = "tesmoro.savedWorkspaces.v1";
export const SAVED_WORKSPACES_CHANGED_EVENT = "tesmoro-saved-workspaces-changed";
export const MAX_SNAPSHOT_SLOTS = 10;
export const MAX_OPENABLE_SLOTS = 4;

export type { SavedPaneKind } from "./paneKinds";

// A pane as a saved workspace keeps it: what reopens it, nothing of its connection.
export type SerializedPaneSlot = Pick<
  PaneRuntime,
  | "hostId"
  | "browserUrl"
  | "workspacePath"
  | "editorPath"
  | "editorTabs"
  | "editorSecondaryPath"
  | "editorSplitDirection"
  | "sessionTitle"
> & { kind: SavedPaneKind };

export type SerializedLayout = SplitTree<{ type: "leaf"; slot: number }>;

export interface WorkspaceSnapshot {
  version: 1;
  tabPanes: SerializedPaneSlot[];
  workspaceLayout: SerializedLayout;
}

export interface SavedWorkspaceItem {
  id: string;
  name: string;
  savedAt: string;
  lastUsedAt?: string;
  snapshot: WorkspaceSnapshot;
}

export type SaveOutcome = "created" | "overwritten" | "conflict" | "failed";

// ---- validation: each reader returns the cleaned value (unknown fields dropped) or a text problem ----

type Checked<T> = { ok: true; value: T } | { ok: false; problem: string };
const fail = (problem: string): { ok: false; problem: string } => ({ ok: false, problem });
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isFilled = (v: unknown): v is string => typeof v === "string" && v !== "";

function optionalText(o: Record<string, unknown>, key: string): Checked<string | null | undefined> {
  const v = o[key];
  if (v === undefined || v === null || isText(v)) return { ok: true, value: v as string | null | undefined };
  return fail(`${key} must be text or null`);
}

function checkSlot(raw: unknown, index: number): Checked<SerializedPaneSlot> {
  if (!isObject(raw)) return fail(`pane ${index} is not an object`);
  if (!(raw.hostId === null || isText(raw.hostId))) return fail(`pane ${index} hostId must be text or null`);
  if (!isSavedPaneKind(raw.kind)) return fail(`pane ${index} has an unknown kind`);
  const slot: SerializedPaneSlot = { hostId: raw.hostId, kind: raw.kind };
  for (const key of ["browserUrl", "workspacePath", "editorPath", "editorSecondaryPath", "sessionTitle"] as const) {
    const r = optionalText(raw, key);
    if (!r.ok) return fail(`pane ${index} ${r.problem}`);
    if (r.value !== undefined) slot[key] = r.value;
  }
  const tabs = raw.editorTabs;
  if (tabs !== undefined && tabs !== null && !(Array.isArray(tabs) && tabs.every(isText))) {
    return fail(`pane ${index} editorTabs must be a list of texts or null`);
  }
  if (tabs !== undefined) slot.editorTabs = tabs === null ? null : [...(tabs as string[])];
  const dir = raw.editorSplitDirection;
  if (dir !== undefined && dir !== null && dir !== "horizontal" && dir !== "vertical") {
    return fail(`pane ${index} editorSplitDirection must be horizontal, vertical or null`);
  }
  if (dir !== undefined) slot.editorSplitDirection = dir as SerializedPaneSlot["editorSplitDirection"];
  return { ok: true, value: slot };
}

function checkLayout(raw: unknown, depth = 0): Checked<SerializedLayout> {
  if (depth > 32) return fail("layout is nested too deeply");
  if (!isObject(raw)) return fail("layout node is not an object");
  if (raw.type === "leaf") {
    if (typeof raw.slot !== "number" || !Number.isInteger(raw.slot) || raw.slot < 0) {
      return fail("layout leaf slot must be a whole number, 0 or more");
    }
    return { ok: true, value: { type: "leaf", slot: raw.slot } };
  }
  const sides = raw.type === "horizontal" ? (["left", "right"] as const) : raw.type === "vertical" ? (["top", "bottom"] as const) : null;
  if (!sides) return fail("layout node has an unknown type");
  const a = checkLayout(raw[sides[0]], depth + 1);
  if (!a.ok) return a;
  const b = checkLayout(raw[sides[1]], depth + 1);
  if (!b.ok) return b;
  return {
    ok: true,
    value: raw.type === "horizontal"
      ? { type: "horizontal", left: a.value, right: b.value }
      : { type: "vertical", top: a.value, bottom: b.value },
  };
}

export function checkSnapshot(raw: unknown): Checked<WorkspaceSnapshot> {
  if (!isObject(raw)) return fail("snapshot is not an object");
  if (raw.version !== 1) return fail("version must be 1");
  const panes = raw.tabPanes;
  if (!Array.isArray(panes) || panes.length < 1 || panes.length > MAX_SNAPSHOT_SLOTS) {
    return fail(`tabPanes must list 1 to ${MAX_SNAPSHOT_SLOTS} panes`);
  }
  const tabPanes: SerializedPaneSlot[] = [];
  for (let i = 0; i < panes.length; i++) {
    const r = checkSlot(panes[i], i);
    if (!r.ok) return r;
    tabPanes.push(r.value);
  }
  const layout = checkLayout(raw.workspaceLayout);
  if (!layout.ok) return layout;
  return { ok: true, value: { version: 1, tabPanes, workspaceLayout: layout.value } };
}

export function checkSavedItem(raw: unknown): Checked<SavedWorkspaceItem> {
  if (!isObject(raw)) return fail("item is not an object");
  if (!isFilled(raw.id)) return fail("id must be non-empty text");
  if (!isFilled(raw.name)) return fail("name must be non-empty text");
  if (!isFilled(raw.savedAt)) return fail("savedAt must be non-empty text");
  if (raw.lastUsedAt !== undefined && !isText(raw.lastUsedAt)) return fail("lastUsedAt must be text");
  const snapshot = checkSnapshot(raw.snapshot);
  if (!snapshot.ok) return snapshot;
  const item: SavedWorkspaceItem = { id: raw.id, name: raw.name, savedAt: raw.savedAt, snapshot: snapshot.value };
  if (raw.lastUsedAt !== undefined) item.lastUsedAt = raw.lastUsedAt;
  return { ok: true, value: item };
}

// ---- snapshots ----

export function layoutSlots(layout: SerializedLayout): number[] {
  if (layout.type === "leaf") return [layout.slot];
  if (layout.type === "horizontal") return [...layoutSlots(layout.left), ...layoutSlots(layout.right)];
  return [...layoutSlots(layout.top), ...layoutSlots(layout.bottom)];
}

export function captureWorkspaceSnapshot(
  panes: Record<string, PaneRuntime>,
  order: string[],
  layout: WorkspaceSplitLayout,
): WorkspaceSnapshot {
  const kept = order.filter((id) => !panes[id] || PANE_KINDS[panes[id].kind]?.saved !== null);
  const tabPanes = kept.map((id): SerializedPaneSlot => {
    const p = panes[id];
    if (!p) return { hostId: null, kind: "terminal", sessionTitle: null };
    return {
      hostId: p.hostId ?? null,
      kind: p.kind as SavedPaneKind,
      browserUrl: p.browserUrl ?? null,
      workspacePath: p.workspacePath ?? null,
      editorPath: p.editorPath ?? null,
      editorTabs: p.editorTabs ? [...p.editorTabs] : null,
      editorSecondaryPath: p.editorSecondaryPath ?? null,
      editorSplitDirection: p.editorSplitDirection ?? null,
      sessionTitle: p.sessionTitle ?? null,
    };
  });
  const walk = (node: WorkspaceSplitLayout): SerializedLayout => {
    if (node.type === "leaf") {
      const slot = kept.indexOf(node.paneId);
      if (slot < 0) throw new Error("Workspace layout references a pane not in tab order");
      return { type: "leaf", slot };
    }
    if (node.type === "horizontal") return { type: "horizontal", left: walk(node.left), right: walk(node.right) };
    return { type: "vertical", top: walk(node.top), bottom: walk(node.bottom) };
  };
  return { version: 1, tabPanes, workspaceLayout: walk(layout) };
}

export interface DeserializedWorkspace {
  tabOrder: string[];
  panes: Record<string, PaneRuntime>;
  workspaceLayout: WorkspaceSplitLayout;
  focusedPaneId: string;
}

export function deserializeWorkspaceSnapshot(snapshot: unknown, newId: () => string = randomId): DeserializedWorkspace {
  const checked = checkSnapshot(snapshot);
  if (!checked.ok) throw new Error(`Invalid workspace snapshot: ${checked.problem}`);
  const { tabPanes, workspaceLayout } = checked.value;
  if (tabPanes.length > MAX_OPENABLE_SLOTS) throw new Error("Workspace snapshot has too many panes");
  const tabOrder = tabPanes.map(() => newId());
  const panes: Record<string, PaneRuntime> = {};
  tabPanes.forEach((slot, i) => {
    panes[tabOrder[i]] = {
      hostId: slot.hostId,
      kind: slot.kind,
      browserUrl: slot.browserUrl ?? null,
      workspacePath: slot.workspacePath ?? null,
      editorPath: slot.editorPath ?? null,
      editorTabs: slot.editorTabs ?? null,
      editorSecondaryPath: slot.editorSecondaryPath ?? null,
      editorSplitDirection: slot.editorSplitDirection ?? null,
      editorSplitGroup: null,
      sessionId: null,
      status: "idle",
      sessionTitle: slot.sessionTitle ?? null,
    };
  });
  const build = (node: SerializedLayout): WorkspaceSplitLayout => {
    if (node.type === "leaf") {
      const paneId = tabOrder[node.slot];
      if (paneId === undefined) throw new Error(`Invalid workspace snapshot: missing pane for slot ${node.slot}`);
      return { type: "leaf", paneId };
    }
    if (node.type === "horizontal") return { type: "horizontal", left: build(node.left), right: build(node.right) };
    return { type: "vertical", top: build(node.top), bottom: build(node.bottom) };
  };
  const layout = build(workspaceLayout);
  const first = layout.type === "leaf" ? layout.paneId : firstLeaf(layout);
  return { tabOrder, panes, workspaceLayout: layout, focusedPaneId: first };
}

function firstLeaf(node: WorkspaceSplitLayout): string {
  if (node.type === "leaf") return node.paneId;
  return firstLeaf(node.type === "horizontal" ? node.left : node.top);
}

export function removePaneFromWorkspaceSnapshot(snapshot: WorkspaceSnapshot, slotIndex: number): WorkspaceSnapshot {
  if (!Number.isInteger(slotIndex) || slotIndex < 0 || slotIndex >= snapshot.tabPanes.length) {
    throw new Error(`Invalid pane index: ${slotIndex}`);
  }
  if (snapshot.tabPanes.length <= 1) throw new Error("Workspace must keep at least one pane");
  const prune = (node: SerializedLayout): SerializedLayout | null => {
    if (node.type === "leaf") {
      if (node.slot === slotIndex) return null;
      return { type: "leaf", slot: node.slot > slotIndex ? node.slot - 1 : node.slot };
    }
    const [a, b] = node.type === "horizontal" ? [node.left, node.right] : [node.top, node.bottom];
    const pa = prune(a);
    const pb = prune(b);
    if (!pa) return pb;
    if (!pb) return pa;
    return node.type === "horizontal" ? { type: "horizontal", left: pa, right: pb } : { type: "vertical", top: pa, bottom: pb };
  };
  const layout = prune(snapshot.workspaceLayout);
  if (!layout) throw new Error("Workspace layout became empty");
  return { version: 1, tabPanes: snapshot.tabPanes.filter((_, i) => i !== slotIndex), workspaceLayout: layout };
}

// ---- the stored list ----

let pageHost: PageHost | null = null;
const host = (): PageHost => pageHost ?? browserPageHost();

// Tests give the list an in-memory page; null returns to the running page's storage.
export function setSavedWorkspacesHost(next: PageHost | null): void {
  pageHost = next;
}

const recency = (item: SavedWorkspaceItem) => item.lastUsedAt || item.savedAt;

function readStoredList(): SavedWorkspaceItem[] {
  let text: string | null = null;
  try {
    text = host().storage?.getItem(SAVED_WORKSPACES_KEY) ?? null;
  } catch {
    return [];
  }
  if (text === null) return [];
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    console.warn("[savedWorkspaces] root JSON.parse failed; keeping empty list");
    return [];
  }
  if (!Array.isArray(root)) {
    console.warn("[savedWorkspaces] root is not an array; keeping empty list");
    return [];
  }
  const items: SavedWorkspaceItem[] = [];
  let dropped = 0;
  for (const raw of root) {
    const r = checkSavedItem(raw);
    if (r.ok) items.push(r.value);
    else dropped += 1;
  }
  if (dropped > 0) console.warn(`[savedWorkspaces] dropped ${dropped} malformed entries during load`);
  return items;
}

// Most recently used first; equal keys keep their stored order (Array.prototype.sort is stable).
export function readSavedWorkspaces(): SavedWorkspaceItem[] {
  return readStoredList().sort((a, b) => (recency(a) < recency(b) ? 1 : recency(a) > recency(b) ? -1 : 0));
}

// The one write of the list. False when the page could not store it: the previous list then stays and no
// change event goes out.
export function writeSavedWorkspaceList(items: SavedWorkspaceItem[]): boolean {
  const page = host();
  try {
    if (!page.storage) throw new Error("no storage");
    page.storage.setItem(SAVED_WORKSPACES_KEY, JSON.stringify(items));
  } catch (error) {
    console.warn("[savedWorkspaces] write failed", error);
    return false;
  }
  page.notify(SAVED_WORKSPACES_CHANGED_EVENT);
  return true;
}

const nowIso = () => new Date().toISOString();
const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function appendSavedWorkspace(name: string, snapshot: WorkspaceSnapshot, options: { overwrite?: boolean } = {}): SaveOutcome {
  const trimmed = name.trim();
  if (!trimmed) return "created";
  const list = readSavedWorkspaces();
  const clash = list.find((item) => sameName(item.name, trimmed));
  if (clash && !options.overwrite) return "conflict";
  const now = nowIso();
  if (clash) {
    const next = list.map((item) => (item === clash ? { ...item, snapshot, savedAt: now, lastUsedAt: now } : item));
    return writeSavedWorkspaceList(next) ? "overwritten" : "failed";
  }
  const created: SavedWorkspaceItem = { id: randomId(), name: trimmed, savedAt: now, lastUsedAt: now, snapshot };
  return writeSavedWorkspaceList([...list, created]) ? "created" : "failed";
}

export function removeSavedWorkspace(id: string): boolean {
  return writeSavedWorkspaceList(readSavedWorkspaces().filter((item) => item.id !== id));
}

export function updateSavedWorkspace(id: string, patch: { name?: string; snapshot?: WorkspaceSnapshot }): boolean {
  const now = nowIso();
  const next = readSavedWorkspaces().map((item) => {
    if (item.id !== id) return item;
    const changed = { ...item };
    if (patch.name !== undefined && patch.name.trim()) changed.name = patch.name.trim();
    if (patch.snapshot) {
      changed.snapshot = patch.snapshot;
      changed.savedAt = now;
    }
    return changed;
  });
  return writeSavedWorkspaceList(next);
}

export function touchSavedWorkspace(id: string): boolean {
  const now = nowIso();
  return writeSavedWorkspaceList(readSavedWorkspaces().map((item) => (item.id === id ? { ...item, lastUsedAt: now } : item)));
}

export function paneCountLabel(item: SavedWorkspaceItem): string {
  const n = item.snapshot.tabPanes.length;
  return n === 1 ? "1 pane" : `${n} panes`;
}
