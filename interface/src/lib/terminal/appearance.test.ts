import { describe, expect, it } from "vitest";
import { coloursFromPrefs, liveTerminalOptions, terminalBackgroundStyle } from "./appearance";
import { jetbrainsMonoLigatureJoiner, LIGATURE_SEQUENCE_COUNT } from "./ligatures";
import { defaultTerminalPreferences } from "./preferences";
import { lookupTerminalTheme } from "./themes";

const nord = lookupTerminalTheme("nord", []);

describe("terminal appearance", () => {
  it("draws ANSI colours in the theme's foreground and bold text colour when they are off", () => {
    const prefs = { ...defaultTerminalPreferences(), themeId: "nord" as const, displayAnsiColors: false, boldTextColor: "#123456" };
    const colours = coloursFromPrefs(prefs, nord);
    expect(colours.red).toBe(nord.foreground);
    expect(colours.brightRed).toBe("#123456");
    expect(colours.cursorAccent).toBe(nord.cursorAccent);
    expect(colours.background).toBe(prefs.backgroundColor);
    expect(coloursFromPrefs({ ...prefs, backgroundMode: "glass" }, nord).background).toBe("rgba(0,0,0,0)");
  });

  it("maps the record onto terminal options", () => {
    const prefs = { ...defaultTerminalPreferences(), cursorBlink: true, allowBlinkingText: false, useBoldFonts: false, dynamicForegroundColors: false, cursorStyle: "bar" as const };
    const o = liveTerminalOptions(prefs, nord);
    expect([o.cursorBlink, o.fontWeightBold, o.minimumContrastRatio, o.cursorInactiveStyle, o.allowTransparency]).toEqual([false, "400", 1, "bar", false]);
    expect(liveTerminalOptions(defaultTerminalPreferences(), nord).cursorInactiveStyle).toBe("outline");
  });

  it("styles the host element per background mode", () => {
    const prefs = defaultTerminalPreferences();
    expect(terminalBackgroundStyle({ ...prefs, backgroundMode: "image", backgroundImageUrl: "  " })).toEqual({
      backgroundColor: "#090a0c",
      "--terminal-bg": "#090a0c",
      "--terminal-viewport-bg": "#090a0c",
    });
    const image = terminalBackgroundStyle({ ...prefs, backgroundMode: "image", backgroundImageUrl: 'https://x/a"b.png' });
    expect(image.backgroundImage).toBe('url("https://x/a\\22 b.png")');
    expect(image["--terminal-viewport-bg"]).toBe("transparent");
    expect(terminalBackgroundStyle({ ...prefs, backgroundMode: "glass" }).backdropFilter).toBe("blur(10px)");
  });
});

describe("ligature joiner", () => {
  it.each([
    ["a=>b===c!==d", [[1, 3], [4, 7], [8, 11]]],
    ["<~>", [[0, 3]]],
    ["-->>", [[0, 3]]],
    ["plain text", []],
    ["x ||| y", [[2, 5]]],
  ])("%s", (row, ranges) => {
    expect(jetbrainsMonoLigatureJoiner(row)).toEqual(ranges);
  });

  it("knows all 75 sequences", () => expect(LIGATURE_SEQUENCE_COUNT).toBe(75));
});
