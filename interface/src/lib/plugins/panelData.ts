// Plugin panel and widget data arrive from plugin code: these readers keep what has the documented shape and
// drop the rest, so a missing array or a mistyped member never breaks the drawing.

import type {
  PluginActionPanelData,
  PluginActionPanelGroup,
  PluginActionPanelItem,
  PluginActionPanelTile,
  PluginCopy,
  PluginDiffModal,
  PluginDiffModalRow,
  PluginSidebarWidgetData,
  PluginSidebarWidgetItem,
} from "../../types/plugins";

type Loose = Record<string, unknown>;

const isObject = (v: unknown): v is Loose => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const textOr = (v: unknown, fallback: string): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const TONES = new Set(["critical", "high", "medium", "info"]);
const tone = (v: unknown) => (typeof v === "string" && TONES.has(v) ? (v as PluginActionPanelTile["tone"]) : undefined);

function copyOf(v: unknown): PluginCopy | undefined {
  if (!isObject(v) || typeof v.text !== "string") return undefined;
  return { label: textOr(v.label, "Copy"), text: v.text };
}

function modalOf(v: unknown): PluginDiffModal | undefined {
  if (!isObject(v) || v.type !== "diff") return undefined;
  const rows: PluginDiffModalRow[] = [];
  for (const r of list(v.rows)) {
    if (!isObject(r) || (r.kind !== "only-left" && r.kind !== "only-right" && r.kind !== "shared")) continue;
    rows.push({ left: text(r.left), right: text(r.right), kind: r.kind });
  }
  return { type: "diff", titleLeft: textOr(v.titleLeft, ""), titleRight: textOr(v.titleRight, ""), rows };
}

function groupOf(v: unknown): PluginActionPanelGroup | null {
  if (!isObject(v)) return null;
  return { label: textOr(v.label, ""), items: list(v.items).filter((i): i is string => typeof i === "string") };
}

function tileOf(v: unknown, index: number): PluginActionPanelTile | null {
  if (!isObject(v)) return null;
  return {
    id: textOr(v.id, `tile-${index}`),
    label: textOr(v.label, ""),
    value: textOr(v.value, ""),
    caption: text(v.caption),
    icon: text(v.icon) as PluginActionPanelTile["icon"],
    progress: typeof v.progress === "number" ? v.progress : undefined,
    tone: tone(v.tone),
    copy: copyOf(v.copy),
    modal: modalOf(v.modal),
    wide: v.wide === true,
  };
}

function itemOf(v: unknown, index: number): PluginActionPanelItem | null {
  if (!isObject(v)) return null;
  const badge = isObject(v.badge) && typeof v.badge.text === "string" ? { text: v.badge.text, tone: tone(v.badge.tone) } : undefined;
  return {
    id: textOr(v.id, `row-${index}`),
    title: textOr(v.title, ""),
    subtitle: text(v.subtitle),
    detail: text(v.detail),
    badge,
    progress: typeof v.progress === "number" ? v.progress : undefined,
    copy: copyOf(v.copy),
    dismissible: v.dismissible === true,
  };
}

const present = <T>(v: T | null): v is T => v !== null;

/** A panel as drawn, or null when the data has no text `panelId`. */
export function readPanelData(v: unknown): PluginActionPanelData | null {
  if (!isObject(v) || typeof v.panelId !== "string") return null;
  return {
    panelId: v.panelId,
    title: textOr(v.title, v.panelId),
    subtitle: text(v.subtitle),
    groups: list(v.groups).map(groupOf).filter(present),
    tiles: list(v.tiles).map(tileOf).filter(present),
    items: list(v.items).map(itemOf).filter(present),
    copy: copyOf(v.copy),
    emptyText: text(v.emptyText),
    refreshable: v.refreshable === true,
    icon: text(v.icon) as PluginActionPanelData["icon"],
  };
}

/** A sidebar widget as drawn, or null when the data has no text `pluginId`. */
export function readWidgetData(v: unknown): PluginSidebarWidgetData | null {
  if (!isObject(v) || typeof v.pluginId !== "string") return null;
  const items: PluginSidebarWidgetItem[] = [];
  list(v.items).forEach((i, index) => {
    if (!isObject(i)) return;
    items.push({
      id: textOr(i.id, `item-${index}`),
      text: textOr(i.text, ""),
      done: typeof i.done === "boolean" ? i.done : undefined,
      meta: text(i.meta),
    });
  });
  return {
    pluginId: v.pluginId,
    title: textOr(v.title, v.pluginId),
    icon: text(v.icon) as PluginSidebarWidgetData["icon"],
    accentColor: text(v.accentColor),
    items,
    inputPlaceholder: text(v.inputPlaceholder),
    emptyText: text(v.emptyText),
  };
}
