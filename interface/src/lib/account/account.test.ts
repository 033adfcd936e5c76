import { describe, expect, it } from "vitest";
import { passwordStrength } from "./credentialsRules";
import { isEmptyWorkspaceList, mergeSavedWorkspaces } from "./savedWorkspaceMerge";

describe("passwordStrength", () => {
  it.each([
    ["", 0, "Too short"],
    ["abcdefg", 0, "Too short"],
    ["abcdefgh", 1, "Weak"],
    ["abcdefgh1", 1, "Weak"],
    ["Abcdefgh1", 2, "Fair"],
    ["Abcdefg1!x", 3, "Strong"],
    ["abcdefghijkl1", 2, "Fair"],
  ])("%j scores %i (%s)", (password, score, label) => {
    expect(passwordStrength(password)).toEqual({ score, label });
  });
});

describe("mergeSavedWorkspaces", () => {
  const a10 = { id: "A", name: "local A", savedAt: "2026-01-01T10:00:00Z" };
  const b = { id: "B", name: "B", savedAt: "2026-01-01T09:00:00Z" };
  const a11 = { id: "A", name: "pulled A", savedAt: "2026-01-01T08:00:00Z", lastUsedAt: "2026-01-01T11:00:00Z" };
  const c = { id: "C", name: "C", savedAt: "2026-01-01T07:00:00Z" };

  it("keeps the more recent of one id, pulled entries first, then the local-only ones", () => {
    expect(JSON.parse(mergeSavedWorkspaces(JSON.stringify([a10, b]), JSON.stringify([a11, c])))).toEqual([a11, c, b]);
    // A newer local entry wins over the pulled one; on a tie the pulled one stays.
    const newer = { ...a10, lastUsedAt: "2026-01-01T12:00:00Z" };
    expect(JSON.parse(mergeSavedWorkspaces(JSON.stringify([newer]), JSON.stringify([a11])))).toEqual([newer]);
    const tie = { ...a11, name: "local tie" };
    expect(JSON.parse(mergeSavedWorkspaces(JSON.stringify([tie]), JSON.stringify([a11])))).toEqual([a11]);
  });

  it("takes the pulled text exactly over an empty or unreadable local list, and drops entries without an id", () => {
    const pulled = '[ {"id":"X"} ]';
    for (const local of [null, "", "[]", "not json", '{"id":"A"}']) expect(mergeSavedWorkspaces(local, pulled)).toBe(pulled);
    expect(JSON.parse(mergeSavedWorkspaces(JSON.stringify([b, { name: "no id" }, { id: "" }]), "nonsense"))).toEqual([b]);
  });

  it("knows an empty list", () => {
    for (const text of [null, undefined, "", "[]", "{"]) expect(isEmptyWorkspaceList(text)).toBe(true);
    for (const text of ["[1]", "{}", '"x"']) expect(isEmptyWorkspaceList(text)).toBe(false);
  });
});
