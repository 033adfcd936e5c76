// Which application shortcut a key press is, as a pure function of the key event's fields.

export interface KeyFields {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type MainShortcut =
  | "openNewTabPicker"
  | "toggleSidebar"
  | "toggleSplitOrientation"
  | "openSettingsTab"
  | "openPluginsSettings"
  | "toggleAiPanel"
  | "toggleCollabPanel";

// Ctrl everywhere, Cmd on a Mac; the other of the two must not be pressed.
export function primaryPressed(e: KeyFields, mac: boolean): boolean {
  return mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
}

export function isCloseTab(e: KeyFields, mac: boolean): boolean {
  return primaryPressed(e, mac) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "w";
}

const is = (e: KeyFields, letter: string) => e.key.toLowerCase() === letter;

// Rows in the order they are tested; at most one matches.
export function mainShortcut(e: KeyFields, mac: boolean): MainShortcut | null {
  if (!primaryPressed(e, mac)) return null;
  if (!e.altKey && !e.shiftKey && is(e, "t")) return "openNewTabPicker";
  if (!e.altKey && (e.code === "Slash" || e.key === "/" || e.key === "?")) return "toggleSidebar";
  if (e.altKey && is(e, "r")) return "toggleSplitOrientation";
  if (!e.altKey && !e.shiftKey && e.key === ",") return "openSettingsTab";
  if (!e.altKey && e.shiftKey && is(e, "p")) return "openPluginsSettings";
  if (e.altKey && is(e, "a")) return "toggleAiPanel";
  if (e.altKey && is(e, "c")) return "toggleCollabPanel";
  return null;
}

// Ctrl+Tab and Ctrl+Shift+Tab use the literal Ctrl key on every platform.
export function cycleDirection(e: KeyFields): "next" | "prev" | null {
  if (!e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key !== "Tab" && e.code !== "Tab") return null;
  return e.shiftKey ? "prev" : "next";
}
