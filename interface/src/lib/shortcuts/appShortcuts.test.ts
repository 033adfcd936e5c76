import { describe, expect, it } from "vitest";
import { cycleDirection, isCloseTab, mainShortcut, type KeyFields } from "./appShortcuts";

const key = (k: string, mods: string, code?: string): KeyFields => ({
  key: k,
  code,
  ctrlKey: mods.includes("c"),
  metaKey: mods.includes("m"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
});

describe("application shortcuts", () => {
  it.each([
    ["t", "c", false, "openNewTabPicker"],
    ["T", "c", false, "openNewTabPicker"],
    ["t", "cm", false, null], // Meta with Ctrl off a Mac
    ["t", "m", true, "openNewTabPicker"],
    ["t", "cm", true, null],
    ["t", "cs", false, null],
    ["/", "c", false, "toggleSidebar"],
    ["?", "cs", false, "toggleSidebar"],
    ["x", "c", false, null],
    ["7", "c", false, "toggleSidebar", "Slash"],
    ["r", "ca", false, "toggleSplitOrientation"],
    ["R", "cas", false, "toggleSplitOrientation"],
    ["r", "c", false, null],
    [",", "c", false, "openSettingsTab"],
    ["P", "cs", false, "openPluginsSettings"],
    ["p", "c", false, null], // the plugins' own key
    ["a", "ca", false, "toggleAiPanel"],
    ["c", "ca", false, "toggleCollabPanel"],
    ["c", "c", false, null],
  ] as const)("%s with %s (mac %s) is %s", (k, mods, mac, action, code?: string) => {
    expect(mainShortcut(key(k, mods, code), mac)).toBe(action);
  });

  it.each([
    ["w", "c", false, true],
    ["W", "c", false, true],
    ["w", "cs", false, false],
    ["w", "ca", false, false],
    ["w", "m", true, true],
    ["w", "m", false, false],
  ] as const)("close tab: %s with %s (mac %s) is %s", (k, mods, mac, yes) => {
    expect(isCloseTab(key(k, mods), mac)).toBe(yes);
  });

  it.each([
    ["Tab", "c", "next"],
    ["Tab", "cs", "prev"],
    ["Tab", "m", null], // Cmd is not Ctrl, even on a Mac
    ["Tab", "cm", null],
    ["Tab", "ca", null],
    ["Tab", "", null],
  ] as const)("cycle: %s with %s is %s", (k, mods, dir) => {
    expect(cycleDirection(key(k, mods, "Tab"))).toBe(dir);
  });
});
