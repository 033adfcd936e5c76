// The terminal preferences: read from storage once when the store is made, written back whole on each change.

import type { StateCreator } from "zustand";
import { readTerminalPrefs, TERMINAL_PREFS_KEY, type TerminalPreferences } from "../lib/terminalPrefs";
import type { AppState } from "./useAppStore";

export interface TerminalPrefsSlice {
  terminalPrefs: TerminalPreferences;
  // Throws when storage refuses the write; the state then keeps the previous record.
  setTerminalPrefs(partial: Partial<TerminalPreferences>): void;
}

function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export const createTerminalPrefsSlice: StateCreator<AppState, [], [], TerminalPrefsSlice> = (set, get) => ({
  terminalPrefs: readTerminalPrefs(pageStorage()),
  setTerminalPrefs: (partial) => {
    const merged = { ...get().terminalPrefs, ...partial } as TerminalPreferences;
    pageStorage()?.setItem(TERMINAL_PREFS_KEY, JSON.stringify(merged));
    set({ terminalPrefs: merged });
  },
});
