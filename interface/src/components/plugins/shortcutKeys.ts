// The plugin shortcuts, matched by the character (any case) or the physical key, so layouts and Shift agree.

const isKey = (e: KeyboardEvent, letter: string) =>
  e.key.toLowerCase() === letter || e.code === `Key${letter.toUpperCase()}`;

/** Ctrl/Cmd+Shift+L without Alt: hide or show the plugin panels. */
export const isPanelsShortcut = (e: KeyboardEvent) =>
  (e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && isKey(e, "l");

/** Ctrl/Cmd+P without Alt or Shift: open or close the plugin switchboard. */
export const isSwitchboardShortcut = (e: KeyboardEvent) =>
  (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && isKey(e, "p");
