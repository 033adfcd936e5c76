import { describe, expect, it } from "vitest";
import { terminalKeyAction } from "./keys";
import { contextMenuPosition } from "./TerminalContextMenu";

const press = (key: string, mods = "") => ({
  key,
  ctrlKey: mods.includes("c"),
  shiftKey: mods.includes("s"),
  altKey: mods.includes("a"),
  metaKey: mods.includes("m"),
});

describe("terminal keys", () => {
  const pc = { mac: false, backspaceBs: true, hasSelection: true };
  it.each([
    [press("Backspace"), pc, "backspace-bs"],
    [press("Backspace", "s"), pc, null],
    [press("Backspace"), { ...pc, backspaceBs: false }, null],
    [press("P", "cs"), pc, "pass-to-app"],
    [press("C", "cs"), pc, "copy"],
    [press("C", "cs"), { ...pc, hasSelection: false }, null],
    [press("c", "c"), pc, null],
    [press("v", "c"), pc, null],
    [press("V", "cs"), pc, "paste"],
    [press("V", "csa"), pc, null],
    [press("f", "c"), pc, "find"],
    [press("f", "m"), pc, "find"],
    [press("f", "cs"), pc, null],
    [press("c", "m"), { ...pc, mac: true }, "copy"],
    [press("v", "m"), { ...pc, mac: true }, "paste"],
    [press("C", "cs"), { ...pc, mac: true }, null],
  ])("%j with %j gives %s", (e, o, action) => expect(terminalKeyAction(e, o)).toBe(action));

  it("keeps the right-click menu inside the panel", () => {
    const panel = { left: 100, top: 50, width: 600, height: 400 };
    expect(contextMenuPosition({ x: 695, y: 445 }, panel)).toEqual({ x: 396, y: 284 });
    expect(contextMenuPosition({ x: 101, y: 51 }, panel)).toEqual({ x: 4, y: 4 });
    expect(contextMenuPosition({ x: 300, y: 100 }, { ...panel, width: 150, height: 90 })).toEqual({ x: 4, y: 4 });
  });
});
