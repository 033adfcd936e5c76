// Pure rules of the plugin panels and sidebar widgets: namespaces, clamping, stored positions and dismissals,
// placement, diff titles and widget counts. Plugin data comes from outside code, so every reader here takes
// unknown values and falls back instead of throwing.

import type { PluginActionIcon, PluginSidebarWidgetItem } from "../../types/plugins";

export const PANEL_POSITIONS_KEY = "tesmoro.pluginActionPanel.positions";
export const PANEL_DISMISSED_KEY = "tesmoro.pluginActionPanel.dismissed";

const PANEL_MARGIN = 12; // px, kept free at the window's edges
const PANEL_SPACING = 336; // px between undragged panels, lined up from the right edge
const PANEL_FIRST_OFFSET = 340; // px from the right edge to the first panel's left side
const PANEL_GRAB_WIDTH = 280; // px of a panel that must stay inside the window on the right
const PANEL_GRAB_HEIGHT = 64; // px of a panel (its header) that must stay inside the window at the bottom
const PANEL_TOP = 20; // px

export const DEFAULT_WIDGET_ACCENT = "#38d9ec";
const DEFAULT_GLOW = "rgba(56, 217, 236, 0.15)";

import type { Point, Size } from "../../types/geometry";

export type { Point, Size };

/** The text before the first ":" of a panel id (the whole id without one). */
export function panelNamespace(panelId: string): string {
  const i = panelId.indexOf(":");
  return i < 0 ? panelId : panelId.slice(0, i);
}

/** A progress value clamped to 0..100, or null when it is not a finite number. */
export function clampProgress(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return Math.min(100, Math.max(0, value));
}

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Stored panel positions: entries without finite numeric x and y are dropped; unreadable text is {}. */
export function parsePositions(text: string | null): Record<string, Point> {
  const value = parseJson(text);
  const out: Record<string, Point> = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const [ns, pos] of Object.entries(value as Record<string, unknown>)) {
    if (!pos || typeof pos !== "object") continue;
    const { x, y } = pos as { x?: unknown; y?: unknown };
    if (typeof x === "number" && Number.isFinite(x) && typeof y === "number" && Number.isFinite(y)) out[ns] = { x, y };
  }
  return out;
}

/** Stored dismissed rows ("<panel id>:<row id>"): non-strings dropped; unreadable text is []. */
export function parseDismissed(text: string | null): string[] {
  const value = parseJson(text);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export const dismissKey = (panelId: string, rowId: string) => `${panelId}:${rowId}`;

/** Keeps a panel's header reachable: x in [12, max(12, w - 280)], y in [12, max(12, h - 64)]. */
export function clampPanelPosition(pos: Point, win: Size): Point {
  const clamp = (v: number, hi: number) => Math.min(Math.max(PANEL_MARGIN, hi), Math.max(PANEL_MARGIN, v));
  return { x: clamp(pos.x, win.width - PANEL_GRAB_WIDTH), y: clamp(pos.y, win.height - PANEL_GRAB_HEIGHT) };
}

/** Where the index-th visible panel sits when the user never dragged it. */
export function defaultPanelPosition(index: number, win: Size): Point {
  return { x: Math.max(PANEL_MARGIN, win.width - PANEL_FIRST_OFFSET - index * PANEL_SPACING), y: PANEL_TOP };
}

/** A panel's place: its stored position clamped into the window (the window may have shrunk), else the default. */
export function panelPosition(stored: Point | undefined, index: number, win: Size): Point {
  return stored ? clampPanelPosition(stored, win) : defaultPanelPosition(index, win);
}

/** The part of a path after its last "/". */
export function diffFileName(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? path : path.slice(i + 1);
}

/** A diff column head: ".../" plus the last two parts when the path has more than two (one trailing "/" removed). */
export function shortDiffPath(path: string): string {
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  const parts = trimmed.split("/");
  return parts.length > 2 ? `.../${parts.slice(-2).join("/")}` : trimmed;
}

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** The widget's accent; a value that is not "#RRGGBB" falls back to the default. */
export function widgetAccent(color: unknown): string {
  return typeof color === "string" && HEX_COLOUR.test(color) ? color : DEFAULT_WIDGET_ACCENT;
}

/** The accent at 15% opacity for the widget's glow. */
export function widgetGlow(color: unknown): string {
  if (typeof color !== "string" || !HEX_COLOUR.test(color)) return DEFAULT_GLOW;
  const n = parseInt(color.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, 0.15)`;
}

/** Whether the widget's items are to-dos (any item carries a boolean `done`). */
export function widgetHasTodos(items: readonly PluginSidebarWidgetItem[]): boolean {
  return items.some((item) => typeof item.done === "boolean");
}

/** The header count: "done/total" for to-do widgets, else the number of items; null without items. */
export function widgetCount(items: readonly PluginSidebarWidgetItem[]): string | null {
  if (items.length === 0) return null;
  if (!widgetHasTodos(items)) return String(items.length);
  return `${items.filter((item) => item.done === true).length}/${items.length}`;
}

const PANEL_ICONS: ReadonlySet<string> = new Set([
  "cpu", "memory", "disk", "activity", "gauge", "clock", "list", "shield", "key", "file", "alert", "database", "check",
  "bolt",
]);
const WIDGET_ICONS: ReadonlySet<string> = new Set(["pencil", "checklist", "check", "list", "bolt", "file"]);

/** The icon a panel or tile draws; null means the neutral dot (pencil, checklist and unknown names). */
export function panelIcon(name: unknown): PluginActionIcon | null {
  return typeof name === "string" && PANEL_ICONS.has(name) ? (name as PluginActionIcon) : null;
}

/** The icon a sidebar widget draws; null means the neutral dot. */
export function widgetIcon(name: unknown): PluginActionIcon | null {
  return typeof name === "string" && WIDGET_ICONS.has(name) ? (name as PluginActionIcon) : null;
}

/**
 * Whether a panel shows a diff tile that still waits for its data (id "diff-…", no modal, not "in sync"); the
 * layer then asks the plugins to rescan once.
 */
export function hasStaleDiffTile(panels: readonly { tiles?: readonly { id: string; value: string; modal?: unknown }[] }[]): boolean {
  return panels.some((p) => (p.tiles ?? []).some((t) => t.id.startsWith("diff-") && !t.modal && t.value !== "in sync"));
}
