// Between a theme and the preference record: the fields one theme card writes, and the palette "Save Theme"
// takes from the current record.

import type { TerminalPreferences } from "./preferences";
import type { TerminalThemeId, TerminalThemePalette } from "./themes";

export type ThemeFields = Pick<
  TerminalPreferences,
  "themeId" | "backgroundColor" | "textColor" | "boldTextColor" | "selectionColor" | "cursorColor" | "ansiNormal" | "ansiBright"
>;

// One write: the id, five colours and both ANSI lists. The cursor accent is not copied; it always comes
// from the theme itself.
export function themeApplyFields(id: TerminalThemeId, palette: TerminalThemePalette): ThemeFields {
  return {
    themeId: id,
    backgroundColor: palette.background,
    textColor: palette.foreground,
    boldTextColor: palette.boldTextColor,
    selectionColor: palette.selectionBackground,
    cursorColor: palette.cursor,
    ansiNormal: [...palette.normal],
    ansiBright: [...palette.bright],
  };
}

// `current` is the palette of the theme in use, which supplies the cursor accent and an empty background.
export function paletteFromPrefs(prefs: TerminalPreferences, current: TerminalThemePalette): TerminalThemePalette {
  return {
    background: prefs.backgroundColor || current.background,
    foreground: prefs.textColor,
    boldTextColor: prefs.boldTextColor,
    cursor: prefs.cursorColor,
    cursorAccent: current.cursorAccent,
    selectionBackground: prefs.selectionColor,
    normal: [...prefs.ansiNormal],
    bright: [...prefs.ansiBright],
  };
}
