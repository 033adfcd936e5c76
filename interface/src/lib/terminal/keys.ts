// What the terminal does with a key press before xterm.js sees it.

export type TerminalKeyAction = "backspace-bs" | "pass-to-app" | "copy" | "paste" | "find" | null;

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// null: the terminal handles the key itself, so plain Ctrl+C and Ctrl+V reach the shell.
export function terminalKeyAction(
  e: KeyPress,
  o: { mac: boolean; backspaceBs: boolean; hasSelection: boolean },
): TerminalKeyAction {
  const key = e.key.toLowerCase();
  const primary = o.mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (key === "backspace" && o.backspaceBs && !e.altKey && !e.metaKey && !e.ctrlKey && !e.shiftKey) return "backspace-bs";
  if (primary && e.shiftKey && !e.altKey && key === "p") return "pass-to-app";
  const macCombo = (k: string) => o.mac && key === k && e.metaKey && !e.ctrlKey && !e.altKey && !e.shiftKey;
  const ctrlShift = (k: string) => !o.mac && key === k && e.ctrlKey && e.shiftKey && !e.metaKey && !e.altKey;
  if ((ctrlShift("c") || macCombo("c")) && o.hasSelection) return "copy";
  if (ctrlShift("v") || macCombo("v")) return "paste";
  if ((e.ctrlKey || e.metaKey) && key === "f" && !e.altKey && !e.shiftKey) return "find";
  return null;
}
