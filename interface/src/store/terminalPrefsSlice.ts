// The terminal preferences: read from storage once when the store is made, written back whole on each change.

import type { StateCreator } from "zustand";
import type { TerminalPreferences } from "../lib/terminal/preferences";
import { readTerminalPreferences, writeTerminalPreferences } from "../services/terminal/terminalPreferences";
import type { AppState } from "./useAppStore";

export interface TerminalPrefsSlice {
  terminalPrefs: TerminalPreferences;
  // Throws when storage refuses the write; the state then keeps the previous record.
  setTerminalPrefs(partial: Partial<TerminalPreferences>): void;
}

export const createTerminalPrefsSlice: StateCreator<AppState, [], [], TerminalPrefsSlice> = (set, get) => ({
  terminalPrefs: readTerminalPreferences(),
  setTerminalPrefs: (partial) => {
    const merged = { ...get().terminalPrefs, ...partial };
    writeTerminalPreferences(merged);
    set({ terminalPrefs: merged });
  },
});
