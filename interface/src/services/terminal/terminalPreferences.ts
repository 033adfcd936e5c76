// The stored terminal preferences and the user's own terminal themes, and what a live terminal takes from
// them. Storage failures on reading fall back to defaults; a failing write is left to reach the caller.

import { liveTerminalOptions, type LiveTerminalOptions } from "../../lib/terminal/appearance";
import type { TerminalPreferences } from "../../lib/terminal/preferences";
import {
  DEFAULT_CUSTOM_THEME_NAME,
  lookupTerminalTheme,
  normalisePalette,
  parseCustomTerminalThemes,
  type CustomTerminalTheme,
  type TerminalThemePalette,
} from "../../lib/terminal/themes";

export const CUSTOM_TERMINAL_THEMES_STORAGE_KEY = "tesmoro.v2.customTerminalThemes";

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Not cached: each lookup reads the stored list again.
export function readCustomTerminalThemes(): CustomTerminalTheme[] {
  return parseCustomTerminalThemes(readStored(CUSTOM_TERMINAL_THEMES_STORAGE_KEY));
}

function writeCustomTerminalThemes(themes: CustomTerminalTheme[]): void {
  window.localStorage.setItem(CUSTOM_TERMINAL_THEMES_STORAGE_KEY, JSON.stringify(themes));
}

export function terminalThemePreset(id: string): TerminalThemePalette {
  return lookupTerminalTheme(id, id.startsWith("custom:") ? readCustomTerminalThemes() : []);
}

export function saveCustomTerminalTheme(name: string, palette: TerminalThemePalette): CustomTerminalTheme {
  const theme: CustomTerminalTheme = {
    id: `custom:${crypto.randomUUID()}`,
    name: name.trim() || DEFAULT_CUSTOM_THEME_NAME,
    palette: normalisePalette(palette),
  };
  writeCustomTerminalThemes([...readCustomTerminalThemes(), theme]);
  return theme;
}

export function renameCustomTerminalTheme(id: string, name: string): boolean {
  const trimmed = name.trim();
  const themes = readCustomTerminalThemes();
  const theme = themes.find((t) => t.id === id);
  if (!trimmed || !theme) return false;
  theme.name = trimmed;
  writeCustomTerminalThemes(themes);
  return true;
}

// Deleting the theme in use is the caller's to follow with applying the default theme.
export function deleteCustomTerminalTheme(id: string): boolean {
  const themes = readCustomTerminalThemes();
  if (!themes.some((t) => t.id === id)) return false;
  writeCustomTerminalThemes(themes.filter((t) => t.id !== id));
  return true;
}

// The options the record sets, in its theme: those a new terminal is made with and a live one takes on.
export function terminalOptionsFor(prefs: TerminalPreferences): LiveTerminalOptions {
  return liveTerminalOptions(prefs, terminalThemePreset(prefs.themeId));
}

// Applies every option a live terminal takes without being rebuilt.
export function applyTerminalOptions(terminal: { options: object }, prefs: TerminalPreferences): void {
  Object.assign(terminal.options, terminalOptionsFor(prefs));
}

export { terminalBackgroundStyle } from "../../lib/terminal/appearance";
