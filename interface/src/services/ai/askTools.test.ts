import { describe, expect, it } from "vitest";
import { isAskModeWrite } from "./askTools";

describe("ask mode's read-only commands", () => {
  it("refuses removals, moves, copies, sudo and output into files; lets reads and descriptor redirects run", () => {
    const refused = ["cat a > b; ls", "ls; rm x", "sudo ls", "find . -delete", "echo x >> log", "MV a b", "ls && tee f"];
    const allowed = ["ls -la /var/log", "grep x f 2>/dev/null", "ls 2>&1 | head", "cat a | wc -l", "echo '>'"];
    expect(refused.filter((c) => !isAskModeWrite(c))).toEqual([]);
    expect(allowed.filter((c) => isAskModeWrite(c))).toEqual([]);
  });
});
