// The terminal preference record: its defaults and the rules that read a stored copy back field by field, so
// one bad field falls back alone and an unreadable record falls back as a whole.

import {
  TERMINAL_THEME_PRESETS,
  isBuiltinTerminalThemeId,
  isCustomTerminalThemeId,
  normaliseColour,
  normaliseColourList,
  type TerminalThemeId,
} from "./themes";
import type { PageStorage } from "../pageStorage";

export type TerminalCursorStyle = "block" | "underline" | "bar";
export type TerminalBackgroundMode = "solid" | "glass" | "image";
export type TerminalEmulationType = "xterm" | "xterm-256color" | "xterm-color";
export type BackspaceKey = "del" | "bs";

export interface TerminalPreferences {
  themeId: TerminalThemeId;
  cursorStyle: TerminalCursorStyle;
  backgroundMode: TerminalBackgroundMode;
  backgroundImageUrl: string;
  fontFamily: string;
  fontSize: number;
  antialiasText: boolean;
  useBoldFonts: boolean;
  allowBlinkingText: boolean;
  displayAnsiColors: boolean;
  useBrightColorsForBoldText: boolean;
  dynamicForegroundColors: boolean;
  cursorBlink: boolean;
  backgroundColor: string;
  textColor: string;
  boldTextColor: string;
  selectionColor: string;
  cursorColor: string;
  ansiNormal: string[];
  ansiBright: string[];
  scrollbackLines: number;
  copyOnSelect: boolean;
  rightClickPaste: boolean;
  bellSound: boolean;
  terminalEmulationType: TerminalEmulationType;
  sshKeepaliveInterval: number;
  localShellPath: string;
  autoreconnect: boolean;
  backspaceKey: BackspaceKey;
}

export const TERMINAL_PREFS_STORAGE_KEY = "tesmoro.v2.terminalPrefs";

const THEME = TERMINAL_THEME_PRESETS[0];

export const DEFAULT_TERMINAL_PREFS: Readonly<TerminalPreferences> = Object.freeze({
  themeId: "tesmoro",
  cursorStyle: "block",
  backgroundMode: "solid",
  backgroundImageUrl: "",
  fontFamily: "'SF Mono', 'JetBrains Mono', Menlo, monospace",
  fontSize: 13,
  antialiasText: true,
  useBoldFonts: true,
  allowBlinkingText: true,
  displayAnsiColors: true,
  useBrightColorsForBoldText: true,
  dynamicForegroundColors: true,
  cursorBlink: true,
  backgroundColor: THEME.background,
  textColor: THEME.foreground,
  boldTextColor: THEME.boldTextColor,
  selectionColor: THEME.selectionBackground,
  cursorColor: THEME.cursor,
  ansiNormal: [...THEME.normal],
  ansiBright: [...THEME.bright],
  scrollbackLines: 5000,
  copyOnSelect: false,
  rightClickPaste: false,
  bellSound: false,
  terminalEmulationType: "xterm-256color",
  sshKeepaliveInterval: 10,
  localShellPath: "",
  autoreconnect: false,
  backspaceKey: "del",
} satisfies TerminalPreferences);

export const FONT_SIZE_RANGE = { min: 10, max: 24 } as const;
export const SCROLLBACK_RANGE = { min: 0, max: 100_000 } as const;
export const KEEPALIVE_RANGE = { min: 0, max: 120 } as const;

const clamp = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

// Only a stored boolean counts: a text such as "false" would otherwise switch the option on.
function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

function fromRecord(raw: Record<string, unknown>): TerminalPreferences {
  const d = DEFAULT_TERMINAL_PREFS;
  const themeId = isBuiltinTerminalThemeId(raw.themeId) || isCustomTerminalThemeId(raw.themeId) ? raw.themeId : d.themeId;
  return {
    themeId,
    cursorStyle: oneOf(raw.cursorStyle, ["block", "underline", "bar"], d.cursorStyle),
    backgroundMode: oneOf(raw.backgroundMode, ["solid", "glass", "image"], d.backgroundMode),
    backgroundImageUrl: text(raw.backgroundImageUrl, d.backgroundImageUrl),
    fontFamily: typeof raw.fontFamily === "string" && raw.fontFamily.trim() !== "" ? raw.fontFamily : d.fontFamily,
    fontSize: isNumber(raw.fontSize) ? clamp(raw.fontSize, FONT_SIZE_RANGE.min, FONT_SIZE_RANGE.max) : d.fontSize,
    antialiasText: flag(raw.antialiasText, d.antialiasText),
    useBoldFonts: flag(raw.useBoldFonts, d.useBoldFonts),
    allowBlinkingText: flag(raw.allowBlinkingText, d.allowBlinkingText),
    displayAnsiColors: flag(raw.displayAnsiColors, d.displayAnsiColors),
    useBrightColorsForBoldText: flag(raw.useBrightColorsForBoldText, d.useBrightColorsForBoldText),
    dynamicForegroundColors: flag(raw.dynamicForegroundColors, d.dynamicForegroundColors),
    cursorBlink: flag(raw.cursorBlink, d.cursorBlink),
    backgroundColor: normaliseColour(raw.backgroundColor, d.backgroundColor),
    textColor: normaliseColour(raw.textColor, d.textColor),
    boldTextColor: normaliseColour(raw.boldTextColor, d.boldTextColor),
    selectionColor: normaliseColour(raw.selectionColor, d.selectionColor),
    cursorColor: normaliseColour(raw.cursorColor, d.cursorColor),
    ansiNormal: normaliseColourList(raw.ansiNormal, d.ansiNormal),
    ansiBright: normaliseColourList(raw.ansiBright, d.ansiBright),
    scrollbackLines: isNumber(raw.scrollbackLines)
      ? clamp(Math.round(raw.scrollbackLines), SCROLLBACK_RANGE.min, SCROLLBACK_RANGE.max)
      : d.scrollbackLines,
    copyOnSelect: flag(raw.copyOnSelect, d.copyOnSelect),
    rightClickPaste: flag(raw.rightClickPaste, d.rightClickPaste),
    bellSound: flag(raw.bellSound, d.bellSound),
    terminalEmulationType: oneOf(raw.terminalEmulationType, ["xterm", "xterm-256color", "xterm-color"], d.terminalEmulationType),
    sshKeepaliveInterval: isNumber(raw.sshKeepaliveInterval)
      ? clamp(Math.round(raw.sshKeepaliveInterval), KEEPALIVE_RANGE.min, KEEPALIVE_RANGE.max)
      : d.sshKeepaliveInterval,
    localShellPath: text(raw.localShellPath, d.localShellPath),
    autoreconnect: flag(raw.autoreconnect, d.autoreconnect),
    backspaceKey: raw.backspaceKey === "bs" ? "bs" : "del",
  };
}

export function defaultTerminalPreferences(): TerminalPreferences {
  return { ...DEFAULT_TERMINAL_PREFS, ansiNormal: [...DEFAULT_TERMINAL_PREFS.ansiNormal], ansiBright: [...DEFAULT_TERMINAL_PREFS.ansiBright] };
}

// The stored text (null when nothing is stored) read back as a whole record.
export function parseTerminalPreferences(stored: string | null): TerminalPreferences {
  if (stored === null) return defaultTerminalPreferences();
  try {
    const parsed: unknown = JSON.parse(stored);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return defaultTerminalPreferences();
    return fromRecord(parsed as Record<string, unknown>);
  } catch {
    return defaultTerminalPreferences();
  }
}

/** The stored preferences; defaults where the storage is missing, refuses the read or holds nothing usable. */
export function readTerminalPreferences(storage: PageStorage | null): TerminalPreferences {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(TERMINAL_PREFS_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  return parseTerminalPreferences(stored);
}

/** Throws when there is no storage or it refuses the write. */
export function writeTerminalPreferences(storage: PageStorage | null, prefs: TerminalPreferences): void {
  if (!storage) throw new Error("The page has no storage");
  storage.setItem(TERMINAL_PREFS_STORAGE_KEY, JSON.stringify(prefs));
}
