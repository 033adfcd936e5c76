import { describe, expect, it } from "vitest";
import { terminalKeyAction } from "./keys";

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
});
