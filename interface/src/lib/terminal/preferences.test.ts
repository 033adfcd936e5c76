import { describe, expect, it } from "vitest";
import { DEFAULT_TERMINAL_PREFS, parseTerminalPreferences } from "./preferences";
import { lookupTerminalTheme, normaliseColour, parseCustomTerminalThemes, TERMINAL_THEME_PRESETS } from "./themes";

const read = (record: unknown) => parseTerminalPreferences(JSON.stringify(record));

describe("reading stored terminal preferences", () => {
  it("clamps numbers field by field and leaves every other field at its default", () => {
    const prefs = read({ fontSize: 40, scrollbackLines: -5, sshKeepaliveInterval: 300.6 });
    expect(prefs).toEqual({ ...DEFAULT_TERMINAL_PREFS, fontSize: 24, scrollbackLines: 0, sshKeepaliveInterval: 120 });
  });

  it.each([
    [{ fontSize: 12.5 }, "fontSize", 12.5],
    [{ fontSize: 3 }, "fontSize", 10],
    [{ fontSize: "14" }, "fontSize", 13],
    [{ scrollbackLines: 1234.5 }, "scrollbackLines", 1235],
    [{ scrollbackLines: 1e9 }, "scrollbackLines", 100000],
    [{ sshKeepaliveInterval: 0 }, "sshKeepaliveInterval", 0],
    [{ sshKeepaliveInterval: null }, "sshKeepaliveInterval", 10],
    [{ cursorStyle: "beam" }, "cursorStyle", "block"],
    [{ backgroundMode: "image" }, "backgroundMode", "image"],
    [{ terminalEmulationType: "vt100" }, "terminalEmulationType", "xterm-256color"],
    [{ backspaceKey: "bs" }, "backspaceKey", "bs"],
    [{ backspaceKey: "BS" }, "backspaceKey", "del"],
    [{ fontFamily: "   " }, "fontFamily", DEFAULT_TERMINAL_PREFS.fontFamily],
    [{ fontFamily: " Fira Code " }, "fontFamily", " Fira Code "],
    [{ themeId: "custom:gone" }, "themeId", "custom:gone"],
    [{ themeId: "solarized" }, "themeId", "tesmoro"],
    [{ copyOnSelect: true }, "copyOnSelect", true],
    [{ copyOnSelect: "false" }, "copyOnSelect", false],
    [{ cursorBlink: false }, "cursorBlink", false],
    [{ localShellPath: 7 }, "localShellPath", ""],
    [{ textColor: "#abc" }, "textColor", "#b9f3fb"],
    [{ textColor: "red" }, "textColor", "#b9f3fb"],
    [{ textColor: "  #A1b2C3 " }, "textColor", "#A1b2C3"],
    [{ selectionColor: "rgba(nonsense" }, "selectionColor", "rgba(nonsense"],
  ])("%j gives %s = %j", (record, field, value) => {
    expect(read(record)[field as keyof typeof DEFAULT_TERMINAL_PREFS]).toEqual(value);
  });

  it("keeps a full colour list entry by entry and replaces a wrong-length one whole", () => {
    const normal = DEFAULT_TERMINAL_PREFS.ansiNormal;
    const seven = read({ ansiNormal: normal.slice(0, 7).map(() => "#111111") });
    expect(seven.ansiNormal).toEqual(normal);
    const oneBad = read({ ansiNormal: ["#111111", "#222222", "blue", "#444444", "#555555", "#666666", "#777777", "#888888"] });
    expect(oneBad.ansiNormal).toEqual(["#111111", "#222222", normal[2], "#444444", "#555555", "#666666", "#777777", "#888888"]);
  });

  it.each([null, "", "{broken", "[1,2]", "42", "null"])("falls back to the whole default record for %j", (stored) => {
    expect(parseTerminalPreferences(stored)).toEqual(DEFAULT_TERMINAL_PREFS);
  });
});

describe("terminal themes", () => {
  it("colour rule", () => {
    expect(normaliseColour(0x112233, "#000000")).toBe("#000000");
    expect(normaliseColour("rgb(1,2,3)", "#000000")).toBe("rgb(1,2,3)");
  });

  it("a deleted custom theme falls back to the default preset", () => {
    expect(lookupTerminalTheme("custom:gone", []).background).toBe(TERMINAL_THEME_PRESETS[0].background);
    expect(lookupTerminalTheme("nord", []).background).toBe("#2e3440");
  });

  it("reads saved themes: drops entries without a custom id, names blanks, fills colours from the preset", () => {
    const tesmoro = TERMINAL_THEME_PRESETS[0];
    const themes = parseCustomTerminalThemes(
      JSON.stringify([
        { id: "nord", name: "x", palette: {} },
        { id: "custom:a", name: "  Mine  ", palette: { background: "#101010", normal: ["#010101", "bad"], bright: "no" } },
        { id: "custom:b", name: "   ", palette: null },
      ]),
    );
    expect(themes.map((t) => [t.id, t.name])).toEqual([
      ["custom:a", "Mine"],
      ["custom:b", "Custom Theme"],
    ]);
    const p = themes[0].palette;
    expect(p.background).toBe("#101010");
    expect(p.normal).toEqual(["#010101", tesmoro.normal[1], ...tesmoro.normal.slice(2)]);
    expect(p.bright).toEqual(tesmoro.bright);
    expect(p.boldTextColor).toBe(tesmoro.bright[7]);
    expect(parseCustomTerminalThemes("{")).toEqual([]);
    expect(parseCustomTerminalThemes('{"id":"custom:x"}')).toEqual([]);
  });
});
