import { describe, expect, it } from "vitest";
import { defaultTerminalPreferences } from "./preferences";
import { paletteFromPrefs, themeApplyFields } from "./themeApply";
import { lookupTerminalTheme } from "./themes";

describe("applying a theme", () => {
  it("writes the id, five colours and both lists, but not the cursor accent", () => {
    const dracula = lookupTerminalTheme("dracula", []);
    const fields = themeApplyFields("dracula", dracula);
    expect(fields).toEqual({
      themeId: "dracula",
      backgroundColor: "#282a36",
      textColor: "#f8f8f2",
      boldTextColor: "#ffffff",
      selectionColor: "rgba(248, 248, 242, 0.2)",
      cursorColor: "#f8f8f2",
      ansiNormal: dracula.normal,
      ansiBright: dracula.bright,
    });
    fields.ansiNormal[0] = "#000000";
    expect(dracula.normal[0]).toBe("#21222c");
  });

  it("saving takes the record's colours and the current theme's accent; an empty background its background", () => {
    const prefs = { ...defaultTerminalPreferences(), backgroundColor: "", textColor: "#111111", cursorColor: "#222222" };
    const nord = lookupTerminalTheme("nord", []);
    const palette = paletteFromPrefs(prefs, nord);
    expect(palette).toMatchObject({ background: "#2e3440", foreground: "#111111", cursor: "#222222", cursorAccent: nord.cursorAccent });
    expect(palette.normal).toEqual(prefs.ansiNormal);
    expect(themeApplyFields("custom:x", palette)).toMatchObject({ themeId: "custom:x", backgroundColor: "#2e3440", textColor: "#111111" });
  });
});
