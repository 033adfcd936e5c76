// What the preference record means to a live terminal: its colours, its options and the style of the element
// that holds it.

import type { TerminalCursorStyle, TerminalPreferences } from "./preferences";
import type { TerminalThemePalette } from "./themes";

export interface TerminalColours {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

const NORMAL_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;
const BRIGHT_NAMES = [
  "brightBlack",
  "brightRed",
  "brightGreen",
  "brightYellow",
  "brightBlue",
  "brightMagenta",
  "brightCyan",
  "brightWhite",
] as const;

// `theme` is the palette of the record's themeId (its cursor accent, and the foreground used for every normal
// colour when ANSI colours are off).
export function coloursFromPrefs(prefs: TerminalPreferences, theme: TerminalThemePalette): TerminalColours {
  const colours: Record<string, string> = {
    background: prefs.backgroundMode === "solid" ? prefs.backgroundColor : "rgba(0,0,0,0)",
    foreground: prefs.textColor,
    cursor: prefs.cursorColor,
    cursorAccent: theme.cursorAccent,
    selectionBackground: prefs.selectionColor,
  };
  NORMAL_NAMES.forEach((name, i) => {
    colours[name] = prefs.displayAnsiColors ? prefs.ansiNormal[i] : theme.foreground;
  });
  BRIGHT_NAMES.forEach((name, i) => {
    colours[name] = prefs.displayAnsiColors ? prefs.ansiBright[i] : prefs.boldTextColor;
  });
  return colours as unknown as TerminalColours;
}

export function inactiveCursorStyleFor(style: TerminalCursorStyle): "outline" | "underline" | "bar" {
  return style === "block" ? "outline" : style;
}

// The options a live terminal takes without being rebuilt.
export interface LiveTerminalOptions {
  theme: TerminalColours;
  fontFamily: string;
  fontSize: number;
  cursorBlink: boolean;
  cursorStyle: TerminalCursorStyle;
  cursorInactiveStyle: "outline" | "underline" | "bar";
  drawBoldTextInBrightColors: boolean;
  fontWeightBold: "700" | "400";
  minimumContrastRatio: number;
  allowTransparency: boolean;
}

export function liveTerminalOptions(prefs: TerminalPreferences, theme: TerminalThemePalette): LiveTerminalOptions {
  return {
    theme: coloursFromPrefs(prefs, theme),
    fontFamily: prefs.fontFamily,
    fontSize: prefs.fontSize,
    cursorBlink: prefs.cursorBlink && prefs.allowBlinkingText,
    cursorStyle: prefs.cursorStyle,
    cursorInactiveStyle: inactiveCursorStyleFor(prefs.cursorStyle),
    drawBoldTextInBrightColors: prefs.useBrightColorsForBoldText,
    fontWeightBold: prefs.useBoldFonts ? "700" : "400",
    minimumContrastRatio: prefs.dynamicForegroundColors ? 4.5 : 1.0,
    allowTransparency: prefs.backgroundMode !== "solid",
  };
}

export type TerminalHostStyle = Record<string, string>;

const GLASS_BACKGROUND =
  "radial-gradient(1200px 600px at -10% -20%, rgba(0,180,255,0.18), rgba(0,0,0,0)), " +
  "radial-gradient(900px 500px at 120% 10%, rgba(255,255,255,0.12), rgba(0,0,0,0)), #0b0d10";

// The host element's style, in React's property names, with the two custom properties the panel's style
// sheet reads.
export function terminalBackgroundStyle(prefs: TerminalPreferences): TerminalHostStyle {
  const bg = prefs.backgroundColor;
  if (prefs.backgroundMode === "image" && prefs.backgroundImageUrl.trim() !== "") {
    return {
      // The URL stays one CSS string: a quote or backslash in it cannot close the url() early.
      backgroundImage: `url("${cssStringBody(prefs.backgroundImageUrl)}")`,
      backgroundSize: "cover",
      backgroundPosition: "center",
      backgroundColor: bg,
      "--terminal-bg": bg,
      "--terminal-viewport-bg": "transparent",
    };
  }
  if (prefs.backgroundMode === "glass") {
    return {
      background: GLASS_BACKGROUND,
      backdropFilter: "blur(10px)",
      backgroundColor: bg,
      "--terminal-bg": bg,
      "--terminal-viewport-bg": "transparent",
    };
  }
  return { backgroundColor: bg, "--terminal-bg": bg, "--terminal-viewport-bg": bg };
}

function cssStringBody(value: string): string {
  return value.replace(/[\\"\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
}
